# Fuzz build: the sanitizer build gains libFuzzer's coverage instrumentation, so one clang build serves both
# the ASan+UBSan unit tests and the fuzz targets in tests/fuzz. Included before the source folders so the
# libraries are instrumented too.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QD_FUZZ needs clang (libFuzzer); configure with CC=clang-19 CXX=clang++-19")
endif()
if(NOT QD_SANITIZE STREQUAL "address")
  message(FATAL_ERROR "QD_FUZZ needs QD_SANITIZE=address (the fuzz targets run under ASan+UBSan)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
