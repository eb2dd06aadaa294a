#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each for the given number of seconds over its corpus:
#   fuzz.sh [seconds] [target...]     (no target: every one under fuzz/)
#
# A reader of outside bytes must stay small however the bytes lie, so each run
# has a memory limit well below what a runaway reader reaches: an input whose
# run takes more than NRV_FUZZ_RSS_MB of memory, or asks for that much in one
# allocation, is a finding like a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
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
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNRV_FUZZ=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
for cm in "${targets[@]}"; do
  name=$(basename "$(dirname "$cm")")
  bin=$(find build-fuzz/fuzz/"$name" -maxdepth 1 -type f -perm -u+x | head -n1)
  if [[ -z "$bin" ]]; then
    echo "fuzz target for $name was not built" >&2
    exit 1
  fi
  corpus=fuzz/$name/corpus
  work=$(mktemp -d)
  [[ -d $corpus ]] && cp -r "$corpus"/. "$work"/
  dict=()
  for d in fuzz/"$name"/*.dict; do dict=(-dict="$d"); done
  echo "fuzzing $name for ${seconds}s"
  log=$(mktemp)
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss_mb" -malloc_limit_mb="$rss_mb" \
    "${dict[@]}" "$work" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $name found a fault" >&2
    exit 1
  fi
  tail -n 2 "$log"
  rm -f "$log"
  rm -rf "$work"
done
