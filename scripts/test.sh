#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short run of each fuzz target.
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
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The sanitizer build (clang; it holds the fuzz targets too) compiles while the tests of the normal build
# run, at a lower priority: the tests mostly wait on the engine, the stand-in
# servers and their own timers, and keep the processor whenever they need it.
# Its own process group, so that a failure here stops all of it.
later_log=$(mktemp)
setsid nice -n 10 bash -c '
  set -e
  CC=clang CXX=clang++ scripts/build.sh build-asan $(scripts/asan-options.sh)
' >"$later_log" 2>&1 &
later=$!
if ! ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600; then
  kill -- "-$later" 2>/dev/null || true
  wait "$later" 2>/dev/null || true
  exit 1
fi
if ! wait "$later"; then
  tail -n 60 "$later_log"
  echo "the sanitizer build failed" >&2
  exit 1
fi
rm -f "$later_log"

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
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

scripts/fuzz.sh "${NRV_FUZZ_SECONDS:-30}"
echo "All tests passed: normal build, sanitizer build and fuzz runs."
