# The fuzz tree (-DDC_FUZZ=ON): the libFuzzer targets of fuzz/, built with
# clang.  Every library they use is instrumented for coverage and checked by
# AddressSanitizer and UndefinedBehaviorSanitizer; only those libraries are
# built (the platform folders are configured but left out of "all").
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "DC_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++-14")
endif()
if(SANITIZE OR DC_BUILD_TESTS OR BUILD_BENCH OR QT_FREE_ONLY)
  message(FATAL_ERROR "DC_FUZZ makes a tree of its own: leave SANITIZE, DC_BUILD_TESTS, BUILD_BENCH and QT_FREE_ONLY off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_subdirectory(compat EXCLUDE_FROM_ALL)
add_subdirectory(codec EXCLUDE_FROM_ALL)
add_subdirectory(memo EXCLUDE_FROM_ALL)
add_subdirectory(commands/core EXCLUDE_FROM_ALL)
add_subdirectory(transfer/core EXCLUDE_FROM_ALL)
add_subdirectory(fuzz)
