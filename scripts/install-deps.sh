#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: only packages that are missing are installed.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-server firebird3.0-utils
  libcurl4-openssl-dev curl nlohmann-json3-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl libbenchmark-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core
  dbus
  desktop-file-utils appstream systemd
  dpkg-dev debhelper lintian file man-db bash-completion
  binutils-mingw-w64-x86-64 zlib1g-dev libzstd-dev zstd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo -E); fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
