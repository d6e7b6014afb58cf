#!/usr/bin/env bash
# Installation of a 200 MiB archive without manifest into a game folder, the launcher's way (extraction
# into the game folder's "_dravik", then into the game's tree: bench_Install) against `7zz x -o GAME -y`,
# side by side, REPEAT times each; the best time counts. Prints times, peak memory and the ratio.
#
# Usage: bench/install.sh
# Environment: BUILD_DIR (default: build), REPEAT (default: 5), TMPDIR, RESULTS (see bench/lib.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repeat=${REPEAT:-5}
bin=$build/bin
source "$root/bench/lib.sh"
require_programs bench_Install
require_tools 7zz /usr/bin/time python3
enter_work_folder

echo "== Installation of a 200 MiB archive without manifest"
mkdir -p tree/data tree/sounds
for index in $(seq 10); do
    make_data "tree/data/part$index.bin" 20 "$index"
done
make_data tree/sounds/music.bin 30 99
7zz a -t7z -bd -m0=LZMA2 -mx=1 update.7z tree >/dev/null
echo "archive: $(($(stat -c %s update.7z) >> 20)) MiB, content: $(du -sm tree | cut -f1) MiB"
rm -rf tree

mkdir -p ours peer
"$bin/bench_Install" update.7z ours >/dev/null 2>&1
7zz x -bd -y -opeer update.7z >/dev/null
rmdir ours/_dravik 2>/dev/null || true
diff -r ours peer >/dev/null || { echo "installed trees differ" >&2; exit 1; }
for _ in $(seq "$repeat"); do
    rm -rf ours peer && mkdir -p ours peer && sync
    measure install.ours "$bin/bench_Install" update.7z ours
    measure install.peer 7zz x -bd -y -opeer update.7z
done
report "Installation of 200 MiB vs 7zz x -o" install.ours install.peer 1.1
