#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [cmake options...]
# The tests are built unless the options say -DBUILD_TESTING=OFF, also in a
# folder that scripts/run.sh or scripts/package.sh configured without them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -G Ninja -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
