#!/usr/bin/env bash
# Builds the AddressSanitizer+UndefinedBehaviorSanitizer and the ThreadSanitizer flavours and runs the whole
# suite under each. Any report fails the run.
#   scripts/sanitize.sh            both flavours
#   scripts/sanitize.sh tsan       one flavour
#   scripts/sanitize.sh asan -- -R Log    extra arguments after "--" go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

flavours=()
while [ $# -gt 0 ]; do
    case "$1" in
    asan | tsan) flavours+=("$1") ;;
    --) shift; break ;;
    *) echo "unknown flavour: $1 (asan, tsan)" >&2; exit 2 ;;
    esac
    shift
done
[ ${#flavours[@]} -gt 0 ] || flavours=(asan tsan)

scripts/install-deps.sh

export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
jobs=$(nproc)
supp=$root/cmake/sanitizers

# Reports stop the process at once with a stack; a non-zero exit fails the test that met it.
common="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="$common:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="$common:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

status=0
for flavour in "${flavours[@]}"; do
    build=build-$flavour
    option=DRAVIK_$(echo "$flavour" | tr a-z A-Z)
    start=$SECONDS
    echo "== $flavour: building $build"
    # -O1 keeps stacks readable and the instrumented suite fast enough; benchmarks are left out.
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -D"$option"=ON -DDRAVIK_BUILD_BENCH=OFF >/dev/null
    nice cmake --build "$build" -j "$jobs"
    built=$SECONDS
    echo "== $flavour: running the suite"
    if (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --output-on-failure -j "$jobs" --timeout 1800 "$@"); then
        result=passed
    else
        result=FAILED
        status=1
    fi
    echo "== $flavour: $result (build $((built - start)) s, suite $((SECONDS - built)) s)"
done
exit $status
