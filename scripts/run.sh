#!/usr/bin/env bash
# Installs what is missing, builds the program, and starts norvaneconfig from
# the build folder. Without a display the program runs on a virtual one (Xvfb)
# and a screenshot of its window is saved instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The program alone: a new build folder is configured without the tests, and
# one that has them (scripts/test.sh) keeps them but builds only the program.
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target norvaneconfig
program=$PWD/build/norvaneconfig

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

shot=${NRV_SCREENSHOT:-$PWD/build/norvaneconfig-screenshot.png}
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  [[ -e /tmp/.X11-unix/X${display#:} ]] && break
  sleep 0.1
done
DISPLAY=$display "$program" "$@" &
app=$!
# The configuration loads 600 ms after the window is shown.
sleep "${NRV_SCREENSHOT_DELAY:-3}"
if ! kill -0 "$app" 2>/dev/null; then
  echo "norvaneconfig exited before its window could be captured" >&2
  exit 1
fi
DISPLAY=$display import -window root "$shot"
echo "No display: norvaneconfig ran on a virtual display; screenshot saved to $shot"
