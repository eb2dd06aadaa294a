#!/usr/bin/env bash
# The program's own sources follow its naming conventions (.clang-tidy):
# classes and enums CamelCase, functions, parameters and variables
# camelBack, private members with a trailing underscore, constants kName.
#
#   check-naming.sh ROOT BUILD_DIR [JOBS]
#   check-naming.sh --self-test ROOT
#
# --self-test runs the check on a small tree of its own, one file with a
# function named in PascalCase and one named as it should be, and fails
# unless exactly the first is reported: a check that finds nothing proves
# nothing.
#
# BUILD_DIR holds the compile_commands.json of a configured build; with a
# clang build its precompiled headers are used, which keeps the check cheap.
set -euo pipefail

if [[ ${1:-} == --self-test ]]; then
  root=$(realpath "${2:?source tree}")
  trial=$(mktemp -d)
  trap 'rm -rf "$trial"' EXIT
  mkdir -p "$trial/src" "$trial/build"
  cp "$root/.clang-tidy" "$trial/"
  printf 'namespace nrv {\nint countRows(int rowCount) { return rowCount; }\n}\n' >"$trial/src/good.cpp"
  printf 'namespace nrv {\nint CountRows(int RowCount) { return RowCount; }\n}\n' >"$trial/src/bad.cpp"
  printf '[{"directory":"%s","file":"%s","command":"clang++ -std=c++20 -c %s"},\n {"directory":"%s","file":"%s","command":"clang++ -std=c++20 -c %s"}]\n' \
    "$trial/build" "$trial/src/good.cpp" "$trial/src/good.cpp" \
    "$trial/build" "$trial/src/bad.cpp" "$trial/src/bad.cpp" >"$trial/build/compile_commands.json"
  if out=$("$0" "$trial" "$trial/build" 1 2>&1); then
    echo "the naming check passed a function named CountRows:" >&2
    echo "$out" >&2
    exit 1
  fi
  if ! grep -q "src/bad.cpp:2:.*function 'CountRows'" <<<"$out" ||
    ! grep -q "src/bad.cpp:2:.*parameter 'RowCount'" <<<"$out" || grep -q "good.cpp" <<<"$out"; then
    echo "the naming check did not report exactly the badly named function and parameter:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "the naming check reports CountRows and RowCount and passes countRows"
  exit 0
fi

root=$(realpath "${1:?source tree}")
build=$(realpath "${2:?build folder with compile_commands.json}")
jobs=${3:-$(nproc)}
cd "$root"
if ! command -v clang-tidy >/dev/null; then
  echo "clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [[ ! -f $build/compile_commands.json ]]; then
  echo "no compile_commands.json in $build" >&2
  exit 1
fi
mapfile -t files < <(find "$root/src" -type f -name '*.cpp' | sort)
if ((${#files[@]} == 0)); then
  echo "no C++ files found under $root/src" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# One file a process; a file's headers are checked with it (HeaderFilterRegex).
# -Wno-unknown-warning-option: the compile commands may carry GCC's own options.
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 4 -P "$jobs" clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$log" 2>/dev/null || status=$?
# Each header's finding is reported by every file that includes it.
findings=$(grep -E '^/.*: (error|warning): .*\[readability-identifier-naming' "$log" | sort -u || true)
if [[ -n $findings ]]; then
  printf '%s\n' "$findings" | sed "s#^$root/##"
  echo "$(printf '%s\n' "$findings" | wc -l) names above break the naming conventions (.clang-tidy)" >&2
  exit 1
fi
if ((status != 0)); then
  # A file clang-tidy could not read is a failure too, not a pass.
  grep -E 'error:' "$log" | sort -u | head -20 >&2 || true
  echo "clang-tidy failed (exit status $status) without a naming finding" >&2
  exit 1
fi
echo "${#files[@]} source files follow the naming conventions"
