#!/usr/bin/env bash
# Downloads a 1 GiB file from nginx on loopback with HttpFtpClient::get, with `curl -o` and with the bare
# loop of bench_BareDownload (socket into a 1 MiB buffer into the file: the limit of this machine), then
# two 1 GiB files at once with the download manager, with two `curl` processes and with two bare loops,
# alternately, and prints the throughputs (the best of the runs: load only ever slows a run down), their
# ratios and the peak resident sizes.
# Usage: bench/download.sh [build folder] [runs]      Environment: RESULTS (see bench/lib.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
runs=${2:-5}
program="$(realpath "$build")/bin/bench_DownloadBenchmark"
parallel="$(realpath "$build")/bin/bench_ParallelDownload"
bare_program="$(realpath "$build")/bin/bench_BareDownload"
for file in "$program" "$parallel" "$bare_program"; do
    [ -x "$file" ] || { echo "build $file first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/dravik-bench-XXXXXX)
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out" "$work/tmp"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/www/big.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/www/other.bin"
source "$root/bench/lib.sh"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break || sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"
other="http://127.0.0.1:$port/other.bin"
# Written out and in the page cache: neither tool pays for the first read, nor for the writing back of
# the generated files.
sync
cat "$work/www/big.bin" "$work/www/other.bin" > /dev/null

ours=()
theirs=()
bare=()
both=()
bothCurl=()
bothBare=()
clientPeak=0
bothPeak=0
curlPeak=0
bothCurlPeak=0
barePeak=0
# One download by curl or by the bare loop, its peak resident size into TIMEFILE: start_one KIND URL OUT TIMEFILE
start_one() {
    case $1 in
    curl) /usr/bin/time -f "%M" -o "$4" curl -s -o "$3" "$2" ;;
    bare) /usr/bin/time -f "%M" -o "$4" "$bare_program" "$2" "$3" >/dev/null ;;
    esac
}
# Two downloads at once, one of each file: both files' bytes over the time until the second one ends.
# Waits for these two only: nginx runs in the background of this shell too.
run_two() {
    local kind=$1 start end first second
    start=$(date +%s.%N)
    start_one "$kind" "$url" "$work/out/a.bin" "$work/$kind-a.txt" &
    first=$!
    start_one "$kind" "$other" "$work/out/b.bin" "$work/$kind-b.txt" &
    second=$!
    wait "$first" "$second"
    end=$(date +%s.%N)
    rm -f "$work/out/a.bin" "$work/out/b.bin"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", 2 * 1073741824 / (e - s) }'
}
# The larger of a peak and those written in the files.
larger_peak() {
    local value=$1 file
    shift
    for file in "$@"; do
        [ "$(cat "$file")" -gt "$value" ] && value=$(cat "$file")
    done
    echo "$value"
}
for _ in $(seq "$runs"); do
    # Run inside the scratch folder: the client writes its log into the current folder.
    read -r speed rss < <(cd "$work" && "$program" "$url" "$work/out/ours.bin")
    ours+=("$speed")
    [ "$rss" -gt "$clientPeak" ] && clientPeak=$rss
    rm -f "$work/out/ours.bin"
    speed=$(/usr/bin/time -f "%M" -o "$work/curl-time.txt" curl -s -o "$work/out/curl.bin" -w '%{speed_download}' "$url")
    theirs+=("$speed")
    rss=$(cat "$work/curl-time.txt")
    [ "$rss" -gt "$curlPeak" ] && curlPeak=$rss
    rm -f "$work/out/curl.bin"
    read -r speed rss < <("$bare_program" "$url" "$work/out/bare.bin")
    bare+=("$speed")
    [ "$rss" -gt "$barePeak" ] && barePeak=$rss
    rm -f "$work/out/bare.bin"

    read -r speed rss < <(cd "$work" && "$parallel" "$url" "$work/out/a.bin" "$other" "$work/out/b.bin")
    both+=("$speed")
    [ "$rss" -gt "$bothPeak" ] && bothPeak=$rss
    rm -f "$work/out/a.bin" "$work/out/b.bin"
    # The peak of two processes is that of the larger one.
    bothCurl+=("$(run_two curl)")
    bothCurlPeak=$(larger_peak "$bothCurlPeak" "$work/curl-a.txt" "$work/curl-b.txt")
    bothBare+=("$(run_two bare)")
done

best_of() { printf '%s\n' "$@" | sort -n | tail -1; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
echo "== Downloads from nginx on loopback, MiB/s, best of $runs runs each"
report_values "Download 1 GiB, MiB/s vs curl -o" "$(mib "$(best_of "${ours[@]}")")" \
    "$(mib "$(best_of "${theirs[@]}")")" "$clientPeak" "$curlPeak" 0.95 higher
report_values "Download 1 GiB, MiB/s vs the limit (bare socket loop)" "$(mib "$(best_of "${ours[@]}")")" \
    "$(mib "$(best_of "${bare[@]}")")" "$clientPeak" "$barePeak" 0.9 higher
report_values "Two 1 GiB downloads at once, MiB/s vs two curl" "$(mib "$(best_of "${both[@]}")")" \
    "$(mib "$(best_of "${bothCurl[@]}")")" "$bothPeak" "$bothCurlPeak" 1.0 higher
# For the record, outside the table (its goal is two curl processes): two bare loops at once.
awk -v o="$(mib "$(best_of "${both[@]}")")" -v p="$(mib "$(best_of "${bothBare[@]}")")" 'BEGIN {
    printf "Two 1 GiB downloads at once, MiB/s, against two bare loops: ours %.2f, bare %.2f, ratio %.2f\n", o, p, o / p
}'
for value in "$clientPeak" "$bothPeak"; do
    [ "$value" -le $((32 * 1024)) ] || echo "peak memory $(($value / 1024)) MiB: NOT within 32 MiB"
done
