#!/usr/bin/env bash
# Builds the AddressSanitizer+UndefinedBehaviorSanitizer flavour (clang, build-asan, which also holds the
# fuzz targets of scripts/fuzz.sh) and the ThreadSanitizer flavour (clang, build-tsan) and runs the suite
# under each. Any report fails the run. Works on a fresh machine: installs what is missing first.
#   scripts/sanitize.sh                      both flavours, whole suite (but the player journeys)
#   scripts/sanitize.sh tsan                 one flavour
#   scripts/sanitize.sh asan -- -R Log       extra arguments after "--" go to ctest
#   scripts/sanitize.sh --build-only asan    build without running the suite (--test-only: the reverse)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

flavours=()
steps="build test"
while [ $# -gt 0 ]; do
    case "$1" in
    asan | tsan) flavours+=("$1") ;;
    --build-only) steps="build" ;;
    --test-only) steps="test" ;;
    --) shift; break ;;
    *) echo "unknown argument: $1 (asan, tsan, --build-only, --test-only, -- ctest arguments)" >&2; exit 2 ;;
    esac
    shift
done
[ ${#flavours[@]} -gt 0 ] || flavours=(asan tsan)

scripts/install-deps.sh

# The compiler cache when there is one (CI runs with it empty or off: CCACHE_DISABLE=1).
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
jobs=$(nproc)
supp=$root/cmake/sanitizers

# Reports stop the process at once with a stack; a non-zero exit fails the test that met it. Processes
# the tests start (launchers, tools) inherit these.
common="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="$common:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="$common:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

status=0
for flavour in "${flavours[@]}"; do
    build=${DRAVIK_SANITIZE_BUILD_DIR:-build-$flavour}
    start=$SECONDS
    result=passed
    if [[ $steps == *build* ]]; then
        echo "== $flavour: building $build"
        cmake -C "cmake/instrumented-$flavour.cmake" -S . -B "$build" >/dev/null
        nice cmake --build "$build" -j "$jobs" || { result=FAILED; status=1; }
    fi
    built=$SECONDS
    if [[ $steps == *test* && $result == passed ]]; then
        # The plain build's test times, when there are any, let ctest start the longest tests first.
        costs=Testing/Temporary/CTestCostData.txt
        if [ ! -f "$build/$costs" ] && [ -f "${DRAVIK_BUILD_DIR:-build}/$costs" ]; then
            mkdir -p "$build/Testing/Temporary"
            cp "${DRAVIK_BUILD_DIR:-build}/$costs" "$build/$costs"
        fi
        echo "== $flavour: running the suite"
        # The player journeys (label journey) stay out: they drive the same launcher code that the window
        # and crash tests already run under the sanitizers, and would only add minutes.
        if ! (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
            ctest --output-on-failure -j "$jobs" --timeout 1800 -LE journey "$@"); then
            result=FAILED
            status=1
        fi
    fi
    echo "== $flavour: $result (build $((built - start)) s, suite $((SECONDS - built)) s)"
done
exit $status
