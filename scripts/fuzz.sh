#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for the
# given number of seconds, starting from the seeds in fuzz/corpus/<target>/. Prints executions per target;
# fails when any target finds a crash, a leak, a hang or a memory blow-up (the input is kept in
# <build>/artifacts/). Works on a fresh machine: installs what is missing first.
# The targets live in the AddressSanitizer build of scripts/sanitize.sh (build-asan): after it, only the
# targets themselves are compiled.
#   scripts/fuzz.sh 60                  every target for 60 s, one after the other
#   FUZZ_JOBS=2 scripts/fuzz.sh 600 feed archive     two targets at a time
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
shift || true
all=(games_file patch_config signed_documents manifest options_file feed news_item command_line proxy_text crc_text password
     archive archive_header)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
jobs=${FUZZ_JOBS:-1}

scripts/install-deps.sh

if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
# Absolute paths: the targets work in a temporary folder of their own.
build=$(realpath -m "${DRAVIK_FUZZ_BUILD_DIR:-build-asan}")
start=$SECONDS
cmake -C cmake/instrumented-asan.cmake -S . -B "$build" >/dev/null
nice cmake --build "$build" -j "$(nproc)" --target fuzzers
echo "== fuzzers built in $((SECONDS - start)) s"

# A system library that cannot get memory must say so (the archive's "can not allocate memory"), not kill
# the run: allocations past 1 GiB fail like a real shortage; more than 2 GiB resident is a finding.
asan_options="allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1:handle_abort=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# The header reader promises bounded memory whatever the bytes: no allocation over 64 MiB, and no more than
# 64 MiB resident beyond the 60 MiB or so that libFuzzer and the sanitizer runtime hold at rest. Freed
# blocks wait in a small quarantine so that what stays resident is the reader's own.
limits_of() {
    case $1 in
    archive_header) echo "-rss_limit_mb=128 -malloc_limit_mb=64" ;;
    *) echo "-rss_limit_mb=2048 -malloc_limit_mb=4096" ;;
    esac
}
asan_options_of() {
    case $1 in
    archive_header) echo "$asan_options:quarantine_size_mb=8" ;;
    *) echo "$asan_options" ;;
    esac
}

mkdir -p "$build/artifacts" "$build/corpus" "$build/logs"
run_one() {
    local name=$1
    local work=$build/corpus/$name
    mkdir -p "$work"
    local log=$build/logs/$name.log
    # The growing corpus stays in the build folder; the committed seeds are read only.
    # shellcheck disable=SC2046
    if ASAN_OPTIONS=$(asan_options_of "$name") nice "$build/bin/fuzz_$name" "$work" "$root/fuzz/corpus/$name" \
        -max_total_time="$seconds" $(limits_of "$name") -timeout=20 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$name-" >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
    fi
    local executions
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    printf '%-15s %-7s %12s executions in %s s (%s a second)\n' "$name" "$result" "${executions:-?}" "$seconds" \
        "$(( ${executions:-0} / (seconds > 0 ? seconds : 1) ))"
    [ "$result" = ok ] || { grep -m1 -A25 -E '^==[0-9]+==ERROR|property violated|SUMMARY' "$log" || tail -30 "$log"; }
    [ "$result" = ok ]
}

status=0
pids=()
for name in "${targets[@]}"; do
    if [ ! -x "$build/bin/fuzz_$name" ]; then
        echo "unknown fuzz target: $name" >&2
        exit 2
    fi
    run_one "$name" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
echo "== fuzzing done in $((SECONDS - start)) s"
exit $status
