#!/usr/bin/env bash
# Runs every benchmark (bench/patch.sh, bench/install.sh, bench/download.sh) and prints one table of the
# ratios and peak memories (GNU time's maximum resident size; for downloads the clients' own).
# Times are the best of REPEAT runs (default 5), speeds the median of DOWNLOAD_RUNS (default 3).
# Usage: bench/all.sh      Environment: BUILD_DIR (default: build), REPEAT, DOWNLOAD_RUNS, TMPDIR.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
results=$(mktemp "${TMPDIR:-/tmp}/dravik-bench-results-XXXXXX")
trap 'rm -f "$results"' EXIT
export RESULTS=$results

load_before=$(cut -d' ' -f1 /proc/loadavg)
"$root/bench/patch.sh" crc extract delta
"$root/bench/digest.sh"
"$root/bench/install.sh"
"$root/bench/download.sh" "$BUILD_DIR" "${DOWNLOAD_RUNS:-3}"
load_after=$(cut -d' ' -f1 /proc/loadavg)

echo
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) processors, load average $load_before before," \
    "$load_after after."
awk -F'|' 'BEGIN {
    print "| work | Dravik | peer | ratio | goal | peak memory Dravik / peer (MiB) | memory ratio |"
    print "|---|---|---|---|---|---|---|"
}
{
    split($5, goal, " ")
    met = goal[1] == ">=" ? $4 >= goal[2] : $4 <= goal[2]
    unit = $1 ~ /MiB\/s/ ? "" : " s"
    memory = $7 > 0 ? $6 / $7 : 0
    printf "| %s | %s%s | %s%s | %s | %s %s | %.1f / %.1f | %.2f%s |\n", $1, $2, unit, $3, unit, $4, $5,
        met ? "(met)" : "(NOT met)", $6 / 1024, $7 / 1024, memory, memory <= 1.2 ? "" : " (over 1.2)"
}' "$results"
