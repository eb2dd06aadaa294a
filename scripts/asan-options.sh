#!/usr/bin/env bash
# The CMake options of the sanitizer build (build-asan, with clang), shared by
# scripts/test.sh and scripts/fuzz.sh so that both configure it the same way.
echo -DCMAKE_BUILD_TYPE=Debug -DNRV_SANITIZE=ON -DNRV_FUZZ=ON -DNRV_BENCH=OFF
