#!/usr/bin/env bash
# Downloads a 1 GiB file from nginx on loopback with HttpFtpClient::get and with `curl -o`, alternately,
# and prints both throughputs (median of the runs), their ratio and the client's peak resident size.
# Usage: bench/download.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
program="$(realpath "$build")/bin/bench_DownloadBenchmark"
[ -x "$program" ] || { echo "build $program first" >&2; exit 1; }

work=$(mktemp -d /tmp/dravik-bench-XXXXXX)
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out" "$work/tmp"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/www/big.bin"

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
cat "$work/www/big.bin" > /dev/null

ours=()
theirs=()
peak=0
for _ in $(seq "$runs"); do
    # Run inside the scratch folder: the client writes its log into the current folder.
    read -r speed rss < <(cd "$work" && "$program" "$url" "$work/out/ours.bin")
    ours+=("$speed")
    [ "$rss" -gt "$peak" ] && peak=$rss
    rm -f "$work/out/ours.bin"
    theirs+=("$(curl -s -o "$work/out/curl.bin" -w '%{speed_download}' "$url")")
    rm -f "$work/out/curl.bin"
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours_median=$(median "${ours[@]}")
curl_median=$(median "${theirs[@]}")
awk -v o="$ours_median" -v c="$curl_median" -v p="$peak" -v n="$runs" 'BEGIN {
    printf "1 GiB from nginx on loopback, median of %d runs each\n", n
    printf "HttpFtpClient::get : %8.1f MiB/s\n", o / 1048576
    printf "curl -o            : %8.1f MiB/s\n", c / 1048576
    printf "ratio (ours/curl)  : %8.3f (target >= 0.95)\n", o / c
    printf "peak resident size : %8.1f MiB (target < 32 MiB)\n", p / 1024
}'
