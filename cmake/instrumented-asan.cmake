# Initial cache of the AddressSanitizer+UndefinedBehaviorSanitizer build (cmake -C, scripts/sanitize.sh and
# scripts/fuzz.sh). One clang build serves the suite under the sanitizers and the fuzz targets.
include(${CMAKE_CURRENT_LIST_DIR}/instrumented-common.cmake)
set(DRAVIK_FUZZ ON CACHE BOOL "" FORCE)
