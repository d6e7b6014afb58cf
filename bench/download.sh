#!/usr/bin/env bash
# Downloads a 1 GiB file from nginx on loopback with HttpFtpClient::get and with `curl -o`, alternately,
# then two 1 GiB files at once with the download manager and with two `curl` processes at once, and
# prints the throughputs (median of the runs), their ratios and the peak resident sizes.
# Usage: bench/download.sh [build folder] [runs]      Environment: RESULTS (see bench/lib.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
runs=${2:-3}
program="$(realpath "$build")/bin/bench_DownloadBenchmark"
parallel="$(realpath "$build")/bin/bench_ParallelDownload"
[ -x "$program" ] && [ -x "$parallel" ] || { echo "build $program and $parallel first" >&2; exit 1; }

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
# Warm the page cache so neither tool pays for the first read.
cat "$work/www/big.bin" "$work/www/other.bin" > /dev/null

ours=()
theirs=()
both=()
bothCurl=()
peak=0
bothPeak=0
curlPeak=0
bothCurlPeak=0
for _ in $(seq "$runs"); do
    # Run inside the scratch folder: the client writes its log into the current folder.
    read -r speed rss < <(cd "$work" && "$program" "$url" "$work/out/ours.bin")
    ours+=("$speed")
    [ "$rss" -gt "$peak" ] && peak=$rss
    rm -f "$work/out/ours.bin"
    speed=$(/usr/bin/time -f "%M" -o "$work/curl-time.txt" curl -s -o "$work/out/curl.bin" -w '%{speed_download}' "$url")
    theirs+=("$speed")
    rss=$(cat "$work/curl-time.txt")
    [ "$rss" -gt "$curlPeak" ] && curlPeak=$rss
    rm -f "$work/out/curl.bin"

    read -r speed rss < <(cd "$work" && "$parallel" "$url" "$work/out/a.bin" "http://127.0.0.1:$port/other.bin" \
        "$work/out/b.bin")
    both+=("$speed")
    [ "$rss" -gt "$bothPeak" ] && bothPeak=$rss
    rm -f "$work/out/a.bin" "$work/out/b.bin"
    # Two curl processes at once: both files' bytes over the time until the second ends; the peak is
    # that of the larger process.
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/curl-a.txt" curl -s -o "$work/out/a.bin" "$url" &
    /usr/bin/time -f "%M" -o "$work/curl-b.txt" curl -s -o "$work/out/b.bin" "http://127.0.0.1:$port/other.bin" &
    wait
    end=$(date +%s.%N)
    bothCurl+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", 2 * 1073741824 / (e - s) }')")
    for file in "$work/curl-a.txt" "$work/curl-b.txt"; do
        rss=$(cat "$file")
        [ "$rss" -gt "$bothCurlPeak" ] && bothCurlPeak=$rss
    done
    rm -f "$work/out/a.bin" "$work/out/b.bin"
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
echo "== Downloads from nginx on loopback, MiB/s, median of $runs runs each"
report_values "Download 1 GiB, MiB/s vs curl -o" "$(mib "$(median "${ours[@]}")")" \
    "$(mib "$(median "${theirs[@]}")")" "$peak" "$curlPeak" 0.95 higher
report_values "Two 1 GiB downloads at once, MiB/s vs two curl" "$(mib "$(median "${both[@]}")")" \
    "$(mib "$(median "${bothCurl[@]}")")" "$bothPeak" "$bothCurlPeak" 0.95 higher
for value in "$peak" "$bothPeak"; do
    [ "$value" -le $((32 * 1024)) ] || echo "peak memory $(($value / 1024)) MiB: NOT within 32 MiB"
done
