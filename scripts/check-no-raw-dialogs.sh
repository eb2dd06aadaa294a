#!/usr/bin/env bash
# Message boxes and file dialogs belong to the prompts seam only, so that
# every question the program asks can be answered by a test.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
hits=$(grep -rnE 'QMessageBox|QFileDialog' "$root/src" --include='*.cpp' --include='*.h' \
        | grep -v "^$root/src/app/QtPrompts\." || true)
if [[ -n "$hits" ]]; then
  echo "QMessageBox/QFileDialog used outside the prompts seam:"
  echo "$hits"
  exit 1
fi
echo "no raw dialogs outside the prompts seam"
