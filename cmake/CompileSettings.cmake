# One INTERFACE target carries the compile settings of every library,
# executable and test of the project.
add_library(nrv_compile_settings INTERFACE)
target_compile_features(nrv_compile_settings INTERFACE cxx_std_20)
target_compile_options(nrv_compile_settings INTERFACE -Wall -Wextra -Werror -Wno-unused-parameter
  -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast)
# GCC 12 reports std::optional<QString> moves as maybe-uninitialized; a known
# false positive that would otherwise fail -Werror builds at -O2.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(nrv_compile_settings INTERFACE -Wno-maybe-uninitialized)
endif()
target_compile_definitions(nrv_compile_settings INTERFACE
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH)

# The fuzz targets live in the sanitizer build: one clang build serves the
# sanitizer test run and the fuzzers, whose libraries carry libFuzzer's
# coverage hooks (which cost the tests little and are never called there).
if(NRV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NRV_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(NRV_SANITIZE ON)
endif()

if(NRV_SANITIZE)
  set(nrv_sanitizers address,undefined)
  if(NRV_FUZZ)
    set(nrv_sanitizers fuzzer-no-link,${nrv_sanitizers})
  endif()
  target_compile_options(nrv_compile_settings INTERFACE -fsanitize=${nrv_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(nrv_compile_settings INTERFACE -fsanitize=address,undefined)
endif()

# The program's own libraries and programs never turn a char* or a
# QByteArray into a QString, or back, without saying in which encoding:
# nrv_add_library gives this to every library, src/app to the program.
# (Tests compare with plain literals and are left out.)
function(nrv_strict_strings target)
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_USE_QSTRINGBUILDER)
endfunction()
