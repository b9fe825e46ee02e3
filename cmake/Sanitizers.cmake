# Sanitizers apply to everything we build, so libraries and tests agree on the runtime.
if(BRUME62_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(BRUME62_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT BRUME62_SANITIZE STREQUAL "")
  message(FATAL_ERROR "BRUME62_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Host programs we did not build (jalv, Ardour, lv2bench) load the plugin in the tests. Under
# AddressSanitizer its runtime must come first in such a process: the tests preload it there
# (BRUME62_ASAN_RUNTIME). ThreadSanitizer cannot serve a program that was not built with it,
# so those tests skip in its build.
set(BRUME62_ASAN_RUNTIME "")
if(BRUME62_SANITIZE STREQUAL "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE BRUME62_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Fuzz builds instrument every library for coverage, so the fuzzers see into the code under
# test, and check it with the address and undefined behaviour sanitizers (unless another
# sanitizer was asked for); the fuzz targets themselves link libFuzzer (tests/fuzz). Undefined
# behaviour stops the run, so a fuzzer reports it as a crash with its input.
if(BRUME62_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  if(BRUME62_SANITIZE STREQUAL "")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
