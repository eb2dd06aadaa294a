#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
# - the program as it ships (GCC, build/, without the tests), with the checks
#   of its Debian package, its installation and its manual page;
# - every test, built with clang, AddressSanitizer and UndefinedBehavior-
#   Sanitizer (build-asan/, which holds the fuzz targets too);
# - a short run of each fuzz target.
# The tests run once, under the sanitizers: they find what the plain build's
# run would, and more.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh

# A real Firebird server on 127.0.0.1 for the host/port tests.
if [[ -x scripts/firebird-server.sh ]]; then
  if scripts/firebird-server.sh start; then
    trap '"$root"/scripts/firebird-server.sh stop || true' EXIT
    export NRV_FB_HOST=127.0.0.1
    # Read in a subshell so that ISC_PASSWORD itself is not exported to the
    # tests (the program reads it as its default administrator password).
    NRV_FB_PASSWORD=$(. /etc/firebird/3.0/SYSDBA.password && echo "$ISC_PASSWORD")
    export NRV_FB_PASSWORD
  else
    echo "warning: the Firebird server could not be started; host/port tests will say so" >&2
  fi
fi

jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

# The checks of the program as it ships run while the sanitizer build
# compiles, at a lower priority. Their own process group, so that a failure
# elsewhere stops all of it.
release_log=$(mktemp)
export root
setsid nice -n 10 bash -c '
  set -e
  "$root"/scripts/check-install.sh "$root"/build "$(command -v desktop-file-validate)"
  "$root"/scripts/check-manual.sh "$root"/build/norvaneconfig "$root"/contrib/norvaneconfig.1 \
    "$root"/contrib/bash-completion/norvaneconfig "$root"/src
  "$root"/scripts/check-package.sh "$root"/build
' >"$release_log" 2>&1 &
release=$!
stop_release() {
  kill -- "-$release" 2>/dev/null || true
  wait "$release" 2>/dev/null || true
}

if ! CC=clang CXX=clang++ scripts/build.sh build-asan $(scripts/asan-options.sh); then
  stop_release
  exit 1
fi

# intercept_tls_get_addr=0: LeakSanitizer keeps its own list of the threads'
# dynamic TLS blocks, filled by intercepting __tls_get_addr. In the processes
# that load the Firebird engine that list came to hold a block with a bogus
# range, and the exit-time scan then crashed in its tracer ("Tracer caught
# signal 11", with "DTLS ... at 0x3bd-0x28000014bf" in its verbose log) after
# the tests had passed, depending on the binary's layout. Without the
# interception dynamic TLS is not scanned; what only it points to belongs to
# the engine libraries, which lsan.supp already names.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Most tests wait (on the engine's disk writes, the stand-in servers, their
# own timers) far longer than they compute: twice as many at a time as
# there are cores keeps the cores busy.
if ! ctest --test-dir build-asan --output-on-failure -j$((2 * jobs)) --timeout 900; then
  stop_release
  exit 1
fi
if ! wait "$release"; then
  cat "$release_log"
  echo "the checks of the program as it ships failed" >&2
  exit 1
fi
rm -f "$release_log"

scripts/fuzz.sh "${NRV_FUZZ_SECONDS:-10}"
echo "All tests passed: the program as it ships and its package, every test under the sanitizers, and the fuzz runs."
