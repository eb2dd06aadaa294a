#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer) in the sanitizer build folder, build-asan, and runs each for the given number of seconds over its corpus:
#   fuzz.sh [seconds] [target...]     (no target: every one under fuzz/)
#
# A reader of outside bytes must stay small however the bytes lie, so each run
# has a memory limit well below what a runaway reader reaches: an input whose
# run takes more than NRV_FUZZ_RSS_MB of memory, or asks for that much in one
# allocation, is a finding like a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
rss_mb=${NRV_FUZZ_RSS_MB:-512}
shopt -s nullglob
if (($# > 0)); then
  targets=()
  for name in "$@"; do
    if [[ ! -f fuzz/$name/CMakeLists.txt ]]; then
      echo "no fuzz target $name" >&2
      exit 1
    fi
    targets+=("fuzz/$name/CMakeLists.txt")
  done
else
  targets=(fuzz/*/CMakeLists.txt)
fi
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets"
  exit 0
fi
# The same configuration as the sanitizer build of scripts/test.sh, so that
# after that build this one has nothing left to do.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja $(scripts/asan-options.sh) >/dev/null
cmake --build build-asan -j"$(nproc)" --target nrv_fuzzers
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1

# One fuzzer uses one core: run as many at a time as there are cores, each
# for its full time, and report them in the order of the targets.
run_one() {
  local name=$1 bin=$2 log=$3
  local corpus=fuzz/$name/corpus work
  work=$(mktemp -d)
  [[ -d $corpus ]] && cp -r "$corpus"/. "$work"/
  local dict=() d
  for d in fuzz/"$name"/*.dict; do dict=(-dict="$d"); done
  local rc=0
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss_mb" -malloc_limit_mb="$rss_mb" \
    "${dict[@]}" "$work" >"$log" 2>&1 || rc=$?
  rm -rf "$work"
  echo "$rc" >"$log.rc"
}

names=()
bins=()
for cm in "${targets[@]}"; do
  name=$(basename "$(dirname "$cm")")
  bin=$(find build-asan/fuzz/"$name" -maxdepth 1 -type f -perm -u+x | head -n1)
  if [[ -z "$bin" ]]; then
    echo "fuzz target for $name was not built" >&2
    exit 1
  fi
  names+=("$name")
  bins+=("$bin")
done

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
slots=$(nproc)
failed=()
for i in "${!names[@]}"; do
  # Wait for a free core before starting the next target.
  while (($(jobs -rp | wc -l) >= slots)); do sleep 0.2; done
  echo "fuzzing ${names[$i]} for ${seconds}s"
  run_one "${names[$i]}" "${bins[$i]}" "$logs/$i.log" &
done
wait
for i in "${!names[@]}"; do
  if [[ $(cat "$logs/$i.log.rc" 2>/dev/null) == 0 ]]; then
    echo "${names[$i]}:"
    tail -n 2 "$logs/$i.log"
  else
    tail -n 40 "$logs/$i.log"
    echo "fuzz target ${names[$i]} found a fault" >&2
    failed+=("${names[$i]}")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz targets with faults: ${failed[*]}" >&2
  exit 1
fi
