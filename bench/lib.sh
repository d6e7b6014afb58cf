# shellcheck shell=bash
# Shared by the benchmark scripts: timing side by side and one line of results per comparison.
# measure NAME COMMAND... runs the command, keeps the best time and the largest peak memory of NAME.
# report WHAT OURS PEER TARGET prints the comparison and, when RESULTS names a file, appends
# "WHAT|ours s|peer s|ratio|target|ours KiB|peer KiB" to it for bench/all.sh.
# require_programs and require_tools stop the benchmark before any work when something is missing;
# enter_work_folder moves into a scratch folder removed at exit; make_data writes game-like data.
# The sourcing script sets bin (the built programs' folder).
declare -A best peak

require_programs() {
    local program
    : "${bin:?the sourcing script sets bin}"
    for program in "$@"; do
        [ -x "$bin/$program" ] || { echo "missing $bin/$program: build first" >&2; exit 1; }
    done
}

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
    done
}

enter_work_folder() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cd "$work" || exit 1
}

# make_data FILE MEBIBYTES SEED: text that compresses (base64) and blocks that do not (random), the same
# bytes for the same seed.
make_data() {
    local file=$1 mebibytes=$2 seed=$3
    python3 - "$file" "$mebibytes" "$seed" <<'PY'
import base64, random, sys
path, size, seed = sys.argv[1], int(sys.argv[2]) << 20, int(sys.argv[3])
generator = random.Random(seed)
with open(path, "wb") as out:
    written = 0
    while written < size:
        raw = generator.randbytes(1 << 20)
        piece = raw if generator.random() < 0.4 else base64.b64encode(raw)[: 1 << 20]
        piece = piece[: size - written]
        out.write(piece)
        written += len(piece)
PY
}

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
