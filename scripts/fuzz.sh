#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each for the given number of seconds over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shopt -s nullglob
targets=(fuzz/*/CMakeLists.txt)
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
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${dict[@]}" "$work" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $name found a fault" >&2
    exit 1
  fi
  tail -n 2 "$log"
  rm -f "$log"
  rm -rf "$work"
done
