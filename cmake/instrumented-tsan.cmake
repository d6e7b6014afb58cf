# Initial cache of the ThreadSanitizer build (cmake -C, scripts/sanitize.sh).
include(${CMAKE_CURRENT_LIST_DIR}/instrumented-common.cmake)
set(DRAVIK_TSAN ON CACHE BOOL "" FORCE)
