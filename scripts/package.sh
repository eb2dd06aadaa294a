#!/usr/bin/env bash
# Builds the Debian package of the program from a CMake build (debian/ with
# debhelper; the build is configured, without the tests, and the program
# built first when the folder holds none) and prints the package's path as
# its last line.
#
#   package.sh [BUILD_DIR [OUT_DIR]]     (default: build, BUILD_DIR/deb)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build}
out=${2:-$build/deb}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
build=$(cd "$build" && pwd)
cmake --build "$build" --target norvaneconfig >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
packaged=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
if [[ $packaged != "$version" ]]; then
  echo "debian/changelog is at $packaged, the program at $version: add an entry" >&2
  exit 1
fi

# debhelper works in debian/ and writes the package beside the tree, so it
# gets a tree of its own: the sources stay as they are, and runs side by
# side do not meet.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/norvaneconfig-$version
mkdir -p "$tree"
cp -r "$source/debian" "$tree/"
log=$work/build.log
if ! (cd "$tree" && NRV_PREBUILT=1 NRV_BUILD_DIR="$build" NRV_SOURCE_DIR="$source" \
  dpkg-buildpackage -b -uc -us >"$log" 2>&1); then
  cat "$log" >&2
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi

mkdir -p "$out"
deb=$(cd "$work" && ls norvaneconfig_"$version"_*.deb)
mv "$work/$deb" "$out/$deb"
echo "$(cd "$out" && pwd)/$deb"
