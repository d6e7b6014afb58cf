# Shared by the benchmark scripts: timing side by side and one line of results per comparison.
# measure NAME COMMAND... runs the command, keeps the best time and the largest peak memory of NAME.
# report WHAT OURS PEER TARGET prints the comparison and, when RESULTS names a file, appends
# "WHAT|ours s|peer s|ratio|target|ours KiB|peer KiB" to it for bench/all.sh.
declare -A best peak

measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        echo "failed: $*" >&2
        cat "$work/stderr.txt" >&2
        exit 1
    }
    local seconds kilobytes
    read -r seconds kilobytes <"$work/time.txt"
    if [ -z "${best[$name]:-}" ] || awk -v a="$seconds" -v b="${best[$name]}" 'BEGIN { exit !(a < b) }'; then
        best[$name]=$seconds
    fi
    if [ -z "${peak[$name]:-}" ] || [ "$kilobytes" -gt "${peak[$name]}" ]; then
        peak[$name]=$kilobytes
    fi
}

report() {
    local what=$1 ours=$2 peer=$3 target=$4
    report_values "$what" "${best[$ours]}" "${best[$peer]}" "${peak[$ours]}" "${peak[$peer]}" "$target"
}

# report_values WHAT OURS_SECONDS PEER_SECONDS OURS_KIB PEER_KIB TARGET [lower|higher]
# The target bounds the ratio ours/peer from above (times), or from below with "higher" (speeds).
report_values() {
    local what=$1 ours=$2 peer=$3 ourPeak=$4 peerPeak=$5 target=$6 sense=${7:-lower}
    awk -v what="$what" -v o="$ours" -v p="$peer" -v om="$ourPeak" -v pm="$peerPeak" -v t="$target" \
        -v sense="$sense" -v results="${RESULTS:-}" 'BEGIN {
        ratio = o / (p > 0 ? p : 1e-9)
        met = sense == "higher" ? ratio >= t : ratio <= t
        printf "%s: ours %.2f, peer %.2f, ratio %.2f (target %s %s: %s); peak memory ours %.1f MiB, peer %.1f MiB\n",
            what, o, p, ratio, sense == "higher" ? ">=" : "<=", t, met ? "met" : "NOT met", om / 1024, pm / 1024
        if (results != "")
            printf "%s|%.2f|%.2f|%.2f|%s %s|%d|%d\n", what, o, p, ratio, sense == "higher" ? ">=" : "<=", t, om,
                pm >> results
    }'
}
