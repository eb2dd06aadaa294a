#!/usr/bin/env bash
# Every C++ file of the tree is in the checked-in .clang-format style.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -d '' files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if ((${#files[@]} == 0)); then
  echo "no C++ files found under $PWD" >&2
  exit 1
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "files above are not formatted; run: clang-format -i <file>" >&2
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
