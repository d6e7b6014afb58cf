# Initial cache of the AddressSanitizer+UndefinedBehaviorSanitizer build (cmake -C, scripts/sanitize.sh and
# scripts/fuzz.sh). One clang build serves the suite under the sanitizers and the fuzz targets.
# -O1 keeps stacks readable and the instrumented suite quick; line tables are all a report needs and cost
# far less to compile and link than full debug information.
set(CMAKE_C_COMPILER clang CACHE STRING "" FORCE)
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "" FORCE)
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "" FORCE)
set(DRAVIK_FUZZ ON CACHE BOOL "" FORCE)
set(DRAVIK_BUILD_BENCH OFF CACHE BOOL "" FORCE)
