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
[ -x "$bin/bench_Install" ] || { echo "missing $bin/bench_Install: build first" >&2; exit 1; }
for tool in 7zz /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
source "$root/bench/lib.sh"

echo "== Installation of a 200 MiB archive without manifest"
mkdir -p tree/data tree/sounds
python3 - <<'PY'
# Game-like data: text that compresses (base64) and blocks that do not (random).
import base64, random
def make(path, mebibytes, seed):
    generator = random.Random(seed)
    with open(path, "wb") as out:
        for _ in range(mebibytes):
            raw = generator.randbytes(1 << 20)
            out.write(raw if generator.random() < 0.4 else base64.b64encode(raw)[: 1 << 20])
for index in range(1, 11):
    make(f"tree/data/part{index}.bin", 20, index)
make("tree/sounds/music.bin", 30, 99)
PY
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
