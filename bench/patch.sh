#!/usr/bin/env bash
# Measures the installation routines side by side with the peer tools, in one run, on inputs generated in
# a temporary folder (removed at the end): CRC-32 of a 1 GiB file against `7zz h -scrcCRC32`, extraction
# of 200 MiB of game files packed four ways (7zz's defaults at -mx=1, two solid blocks, one solid block,
# and as dravik-publish packs them) against `7zz x` (one thread for the single block), a delta rebuilding
# a 200 MiB file against `xdelta3 -d`.
# Each side runs REPEAT times, alternating; the best time counts. Prints times, peak memory and ratios
# (ours / peer: below 1 means faster).
#
# Usage: bench/patch.sh [crc] [extract] [delta]      (all three by default)
# Environment: BUILD_DIR (default: build), REPEAT (default: 5), TMPDIR.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repeat=${REPEAT:-5}
bin=$build/bin
source "$root/bench/lib.sh"
require_programs bench_Crc bench_Extract bench_Delta dravik-publish
require_tools 7zz xdelta3 /usr/bin/time python3
enter_work_folder

run_crc() {
    echo "== CRC-32 of a 1 GiB file"
    head -c 1G /dev/urandom >crc.bin
    local ours peer
    ours=$("$bin/bench_Crc" crc.bin 2>/dev/null)
    peer=$(7zz h -scrcCRC32 crc.bin | awk '/CRC32  for data/ {print $NF}')
    [ "$ours" = "$peer" ] || { echo "CRC mismatch: ours $ours, 7zz $peer" >&2; exit 1; }
    for _ in $(seq "$repeat"); do
        measure crc.ours "$bin/bench_Crc" crc.bin
        measure crc.peer 7zz h -scrcCRC32 crc.bin
    done
    report "CRC-32 of 1 GiB vs 7zz h" crc.ours crc.peer 0.4
    rm -f crc.bin
}

# extract_one NAME TARGET PEER-OPTIONS...: extracts NAME.7z with both, checks the trees, reports.
extract_one() {
    local name=$1 what=$2 target=$3
    shift 3
    mkdir -p ours peer
    "$bin/bench_Extract" "$name.7z" ours >/dev/null 2>&1
    7zz x -bd -y -opeer "$@" "$name.7z" >/dev/null
    diff -r ours peer >/dev/null || { echo "extracted trees differ" >&2; exit 1; }
    for _ in $(seq "$repeat"); do
        rm -rf ours peer && mkdir -p ours peer && sync
        measure "$name.ours" "$bin/bench_Extract" "$name.7z" ours
        measure "$name.peer" 7zz x -bd -y -opeer "$@" "$name.7z"
    done
    report "$what" "$name.ours" "$name.peer" "$target"
    rm -rf ours peer
}

run_extract() {
    echo "== Extraction of 200 MiB of game files"
    mkdir -p tree/data tree/sounds
    for index in $(seq 1 10); do
        make_data "tree/data/part$index.bin" 20 "$index"
    done
    make_data tree/sounds/music.bin 30 99
    # The publisher's tool takes a game folder: its "games.xml" names the version.
    printf '<?xml version="1.0"?>\n<GamesConfigurations version="1">\n  <kelto>\n    <version>1.0</version>\n    <path>.</path>\n  </kelto>\n</GamesConfigurations>\n' \
        >tree/games.xml
    "$bin/dravik-publish" full tree -o published.7z >/dev/null
    7zz a -t7z -bd -m0=LZMA2 -mx=1 default.7z tree >/dev/null
    7zz a -t7z -bd -m0=LZMA2 -mx=1 -ms=120m two.7z tree >/dev/null
    7zz a -t7z -bd -m0=LZMA2 -mx=1 -ms=4g one.7z tree >/dev/null
    for name in published default two one; do
        echo "$name.7z: $(($(stat -c %s $name.7z) >> 20)) MiB, $(7zz l -slt $name.7z | grep -c '^Block = [0-9]') items in" \
            "$(7zz l -slt $name.7z | awk -F' = ' '/^Blocks = / { print $2 }') solid blocks"
    done
    echo "content: $(du -sm tree | cut -f1) MiB"
    rm -rf tree
    extract_one default "Extraction, 7zz -mx=1 archive vs 7zz x" 1.0
    extract_one two "Extraction, two solid blocks vs 7zz x" 1.0
    extract_one one "Extraction, one solid block vs 7zz x -mmt1" 1.1 -mmt1
    extract_one published "Extraction, dravik-publish archive vs 7zz x" 1.0
    rm -f published.7z default.7z two.7z one.7z
}

run_delta() {
    echo "== Delta rebuilding a 200 MiB file"
    make_data old.bin 200 7
    python3 - <<'PY'
# The new version: the old one with changed, inserted and removed stretches all along.
import random
generator = random.Random(8)
data = bytearray(open("old.bin", "rb").read())
for _ in range(200):
    at = generator.randrange(len(data) - 70000)
    action = generator.random()
    if action < 0.4:
        data[at:at + 4096] = generator.randbytes(4096)
    elif action < 0.7:
        data[at:at] = generator.randbytes(generator.randrange(1, 65536))
    else:
        del data[at:at + generator.randrange(1, 65536)]
open("new.bin", "wb").write(data)
PY
    xdelta3 -e -f -s old.bin new.bin patch.vcdiff
    echo "delta: $(($(stat -c %s patch.vcdiff) >> 20)) MiB"
    "$bin/bench_Delta" old.bin patch.vcdiff ours.bin 2>/dev/null
    cmp -s ours.bin new.bin || { echo "rebuilt file differs" >&2; exit 1; }
    for _ in $(seq "$repeat"); do
        rm -f ours.bin peer.bin
        measure delta.ours "$bin/bench_Delta" old.bin patch.vcdiff ours.bin
        measure delta.peer xdelta3 -d -f -s old.bin patch.vcdiff peer.bin
    done
    report "Delta rebuilding 200 MiB vs xdelta3 -d" delta.ours delta.peer 1.05
    rm -f old.bin new.bin patch.vcdiff ours.bin peer.bin
}

selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=(crc extract delta)
for name in "${selected[@]}"; do
    case $name in
    crc) run_crc ;;
    extract) run_extract ;;
    delta) run_delta ;;
    *) echo "unknown benchmark: $name" >&2; exit 2 ;;
    esac
done
