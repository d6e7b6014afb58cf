# What the sanitizer builds share (included by cmake/instrumented-asan.cmake and -tsan.cmake): clang,
# -O1 so that stacks stay readable and the instrumented suite quick, and line tables, all a report needs
# and far cheaper to compile and link than full debug information. No benchmarks.
set(CMAKE_C_COMPILER clang CACHE STRING "" FORCE)
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "" FORCE)
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "" FORCE)
set(DRAVIK_BUILD_BENCH OFF CACHE BOOL "" FORCE)
# Their launchers trust a root key of the build's own, which the tests sign with.
set(DRAVIK_TEST_KEYS ON CACHE BOOL "" FORCE)
