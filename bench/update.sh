#!/usr/bin/env bash
# The whole update, timed end to end: four versions of a stand-in game of about 300 MiB (1.0 to 1.1 a
# whole-folder archive, then two patches with deltas, new files and a removal) published by dravik-publish
# and served by nginx on 127.0.0.1:8741 (the build's update server), installed by the real launcher
# (Dravik.exe under Xvfb) from 1.0 to 1.3, from the first byte of the configuration to the start of the
# game. Against it, the peer pipeline does the same work with the peer tools one after the other: curl for
# each file, 7zz x, xdelta3 -d, cp (bench/update.py peer). REPEAT runs each, alternating; the best counts.
#
# One line per stage. With perf and root, probes on the launcher's own functions split its installation
# into checks (CRC-32), extraction, patching and copies; without, it shows as one installation line. The
# launcher's fixed waits (each download's start timer, the pause before each extraction) and the
# countdown before the game starts are shown on lines of their own and left out of the ratio.
#
# As root it runs in a network namespace of its own, so that no other program using 127.0.0.1:8741 (a
# test of another build, say) meets its server or its launcher.
#
# Usage: bench/update.sh      Environment: BUILD_DIR (default: build), REPEAT (default: 3), UPDATE_MIB
# (size of the game, default 300), TMPDIR, RESULTS (see bench/lib.sh), KEEP_WORK=1 (keeps the scratch
# folder: versions, server, game folders, nginx log, probes).
set -euo pipefail

if [ "${1:-}" = "--isolated" ]; then
    ip link set lo up
elif [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    exec unshare --net -- "$0" --isolated
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repeat=${REPEAT:-3}
size=${UPDATE_MIB:-300}
bin=$build/bin
port=8741
url="http://127.0.0.1:$port"
source "$root/bench/lib.sh"
require_programs Dravik.exe dravik-publish
require_tools nginx curl 7zz xdelta3 xvfb-run python3 /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-bench-update-XXXXXX")
chmod 755 "$work"
nginx_pid=""
probes=""
cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    [ -z "$probes" ] || perf probe -q -d "$probes:*" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The launcher can only reach the build's address; a test of another build may hold it for a while.
for _ in $(seq 150); do
    curl -s -o /dev/null --max-time 1 "$url/" || break
    sleep 2
done
if curl -s -o /dev/null --max-time 1 "$url/"; then
    echo "something answers on 127.0.0.1:$port for 5 minutes now; stop it and run again" >&2
    exit 1
fi

echo "== The whole update, 1.0 to 1.3, of a ${size} MiB stand-in game"
python3 "$root/bench/update.py" versions "$work/versions" "$size"
# Signed as a publisher signs, so the launcher checks what it installs as players' launchers do: the build's
# own root key (a test build's, DRAVIK_TEST_KEYS) signs the key list naming a signing key made here.
root_key=$build/keys/root.pem
[ -f "$root_key" ] || { echo "missing $root_key: build with -DDRAVIK_TEST_KEYS=ON (scripts/test.sh does)" >&2; exit 1; }
"$bin/dravik-publish" keygen -o "$work/publisher.pem" >/dev/null
"$bin/dravik-publish" keylist -o "$work/keys.xml" --sign "$root_key" --config "$work/publisher.pem.pub" \
    --launcher "$work/publisher.pem.pub" --freshness "$work/publisher.pem.pub" >/dev/null
"$bin/dravik-publish" release "$work/versions" -o "$work/server" --url "$url" --full 1.1 \
    --key "$work/publisher.pem" --keys "$work/keys.xml" >/dev/null
for language in en fr de es it nl pt; do
    mkdir -p "$work/server/$language/rss"
    printf '<?xml version="1.0"?>\n<rss version="2.0"><channel><title>Kelto</title></channel></rss>\n' \
        >"$work/server/$language/rss/news.xml"
done
archives=$(cd "$work/server/games/kelto/updater/windows/files" && for file in *.7z; do
    printf '%s %s MiB, ' "$file" $(($(stat -c %s "$file") >> 20))
done)
echo "versions: $(du -sm "$work/versions/1.0" | cut -f1) MiB each; archives: ${archives%, }"

mkdir -p "$work/nginx" "$work/run"
chmod 700 "$work/run"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  # When each request ended (seconds since 1970) and how long it took.
  log_format timing '\$msec \$request_time \$status \$uri';
  access_log $work/nginx/access.log timing;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $work/server;
    location /misc/ { return 200 "ok"; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "$url/en/rss/news.xml" && break || sleep 0.1; done

# The launcher runs from a file of its own: probes belong to one file, and every game folder links it.
cp "$bin/Dravik.exe" "$work/Dravik.exe"
# Probes on the launcher's own functions (entry and return): name, then the function's signature.
probe_list=(
    "crc Dravik::fileCrc32("
    "delta Dravik::applyDelta("
    "extract Dravik::ArchiveManager::extract("
    "retries Dravik::Core::extractWithRetries("
    "copy Dravik::replaceFileWithCopy("
    "move Dravik::replaceFileWithMove("
    "folder Dravik::copyFolder(std::filesystem::__cxx11::path const&, std::filesystem::__cxx11::path const&, std::function"
    "remove Dravik::Core::removeInsideDownloadFolder("
    "get Dravik::HttpFtpClient::get("
    "add Dravik::Downloader::addDownload("
)
if command -v perf >/dev/null && [ "$(id -u)" = 0 ]; then
    probes=probe_dravik_bench
    symbols=$(nm -C --defined-only "$work/Dravik.exe")
    for entry in "${probe_list[@]}"; do
        name=${entry%% *}
        signature=${entry#* }
        address=$(awk -v s="$signature" '$2 == "T" && index($0, s) { print $1; exit }' <<<"$symbols")
        if [ -z "$address" ] ||
            ! perf probe -q -x "$work/Dravik.exe" -a "$probes:$name=0x$address" 2>/dev/null ||
            ! perf probe -q -x "$work/Dravik.exe" -a "$probes:$name=0x$address%return" 2>/dev/null; then
            echo "(no probe on $signature: the installation shows as one line)"
            perf probe -q -d "$probes:*" 2>/dev/null || true
            probes=""
            break
        fi
    done
else
    echo "(perf as root is needed to split the installation into its stages: it shows as one line)"
fi

# run_ours N: the launcher updates a fresh game folder of 1.0; its stages go to ours-N.json.
run_ours() {
    local run=$1 game=$work/game-ours log_start
    rm -rf "$game"
    cp -a "$work/versions/1.0" "$game"
    ln "$work/Dravik.exe" "$game/Dravik.exe"
    sync
    log_start=$(($(stat -c %s "$work/nginx/access.log") + 1))
    local launcher=(xvfb-run -a -s "-screen 0 1024x768x24" env XDG_RUNTIME_DIR="$work/run"
        /usr/bin/time -f "%M" -o "$work/ours.kib" ./Dravik.exe)
    if [ -n "$probes" ]; then
        # Probe times are on the monotonic clock; nginx's and the game's are since 1970.
        python3 -c 'import time; print(time.time() - time.clock_gettime(time.CLOCK_MONOTONIC))' \
            >"$work/clock-offset.txt"
        (cd "$game" && perf record -q -k monotonic -e "$probes:*" -o "$work/perf.data" -- \
            "${launcher[@]}" >/dev/null 2>&1)
        perf script -i "$work/perf.data" -F comm,tid,time,event >"$work/probes.txt" 2>/dev/null
    else
        (cd "$game" && "${launcher[@]}" >/dev/null 2>&1)
    fi
    for _ in $(seq 100); do [ -s "$game/kelto-started" ] && break || sleep 0.1; done
    [ -s "$game/kelto-started" ] || { echo "the launcher did not start the game:" >&2; tail -20 "$game/logs.log" >&2; exit 1; }
    diff -r -q -x Dravik.exe -x logs.log -x dravik.xml -x kelto-started -x _dravik "$game" "$work/versions/1.3" \
        >&2 || { echo "the launcher's game folder is not version 1.3" >&2; exit 1; }
    tail -c "+$log_start" "$work/nginx/access.log" >"$work/access-run.log"
    local calls=- offset=0
    [ -z "$probes" ] || { calls=$work/probes.txt; offset=$(cat "$work/clock-offset.txt"); }
    python3 "$root/bench/update.py" stages "$work/access-run.log" "$calls" "$offset" "$game/kelto-started" \
        >"$work/ours-$run.json"
}

# run_peer N: the peer pipeline on a fresh game folder of 1.0; its stages go to peer-N.json.
run_peer() {
    local run=$1 game=$work/game-peer
    rm -rf "$game"
    cp -a "$work/versions/1.0" "$game"
    sync
    /usr/bin/time -f "%M" -o "$work/peer.kib" python3 "$root/bench/update.py" peer "$game" "$url" \
        >"$work/peer-$run.json"
    diff -r -q -x kelto-started "$game" "$work/versions/1.3" >&2 ||
        { echo "the peer pipeline's game folder is not version 1.3" >&2; exit 1; }
}

ours_peak=0
peer_peak=0
for run in $(seq "$repeat"); do
    run_ours "$run"
    run_peer "$run"
    [ "$(cat "$work/ours.kib")" -gt "$ours_peak" ] && ours_peak=$(cat "$work/ours.kib")
    [ "$(cat "$work/peer.kib")" -gt "$peer_peak" ] && peer_peak=$(cat "$work/peer.kib")
done

# The best run of each side, by the time that counts (the launcher's without its waits and countdown).
python3 - "$work" "$repeat" >"$work/summary.txt" <<'PY'
import json, sys
work, runs = sys.argv[1], int(sys.argv[2])
def load(side):
    return [json.load(open(f"{work}/{side}-{run}.json")) for run in range(1, runs + 1)]
def counted(result):
    stages = result["stages"]
    return result["total"] - stages.get("waits", 0.0) - stages.get("countdown", 0.0)
ours = min(load("ours"), key=counted)
peer = min(load("peer"), key=lambda result: result["total"])
rows = [("download", "download (configurations and archives)"), ("checks", "checks (CRC-32)"),
        ("extraction", "extraction"), ("patching", "patching (deltas)"),
        ("copies", "copies (into the game, removal of the extracted files)"),
        ("installation", "installation (all of it: no probes)"), ("launch", "starting the game"),
        ("other", "other (sequence, news, events)")]
for key, label in rows:
    if key in ours["stages"] or key in peer["stages"]:
        mine = ours["stages"].get(key)
        print(f"  {label:<58} ours {'%7.2f s' % mine if mine is not None else '      -  '}"
              f"   peer {peer['stages'].get(key, 0.0):7.2f} s")
print(f"  {'fixed waits (start timers, pauses before extraction)':<58} ours "
      f"{ours['stages'].get('waits', 0.0):7.2f} s   (left out)")
print(f"  {'countdown before the game starts':<58} ours "
      f"{ours['stages'].get('countdown', 0.0):7.2f} s   (left out)")
print(f"  {'whole update as the player waits for it':<58} ours {ours['total']:7.2f} s   "
      f"peer {peer['total']:7.2f} s")
print(f"RESULT {counted(ours):.3f} {peer['total']:.3f}")
PY
grep -v '^RESULT' "$work/summary.txt"
read -r _ ours_time peer_time < <(grep '^RESULT' "$work/summary.txt")
report_values "Whole update 1.0 to 1.3 (${size} MiB) vs curl, 7zz x, xdelta3 -d, cp" "$ours_time" "$peer_time" \
    "$ours_peak" "$peer_peak" 1.0
