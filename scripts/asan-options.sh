#!/usr/bin/env bash
# The CMake options of the sanitizer build (build-asan, with clang), shared by
# scripts/test.sh and scripts/fuzz.sh so that both configure it the same way.
# Line tables are all the debug information a sanitizer's report needs (file
# and line of each frame); full debug information made the build a third
# slower.
echo -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DNRV_SANITIZE=ON -DNRV_FUZZ=ON -DNRV_BENCH=OFF
