# Instruments the whole build for the fuzz targets: every library gets
# libFuzzer's coverage hooks and the address and undefined-behaviour
# sanitizers, so a fault inside a library is caught where it happens.
# Needs clang (CC=clang CXX=clang++).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QUELT_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
if(QUELT_SANITIZE)
  message(FATAL_ERROR "QUELT_FUZZ brings its own sanitizers: leave QUELT_SANITIZE off")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined)
# The libraries are shared objects linked with --no-undefined: the shared
# sanitizer runtime resolves their sanitizer and coverage references, where
# clang's default static runtime would exist in executables only.
add_link_options(-fsanitize=address,undefined -shared-libsan)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
  OUTPUT_VARIABLE QUELT_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
add_link_options(-Wl,-rpath,${QUELT_SANITIZER_RUNTIME_DIR})
