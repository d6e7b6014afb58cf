#!/usr/bin/env bash
# Measures the check a launcher with the publisher's key makes of each archive, side by side with the peer
# tool, in one run: CRC-32 and SHA-256 of a cached 1 GiB file in one read (bench_Digest) against
# `sha256sum`, which computes the SHA-256 alone. Both must agree on the hash. Each side runs REPEAT times,
# alternating; the best time counts. Prints times, peak memory and the ratio (ours / peer: below 1 means
# faster).
#
# Usage: bench/digest.sh      Environment: BUILD_DIR (default: build), REPEAT (default: 5), TMPDIR.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repeat=${REPEAT:-5}
bin=$build/bin
source "$root/bench/lib.sh"
require_programs bench_Digest
require_tools sha256sum /usr/bin/time
enter_work_folder

echo "== CRC-32 and SHA-256 of a 1 GiB file"
head -c 1G /dev/urandom >digest.bin
ours=$("$bin/bench_Digest" digest.bin 2>/dev/null | cut -d' ' -f1)
peer=$(sha256sum digest.bin | cut -d' ' -f1)
[ "$ours" = "$peer" ] || { echo "SHA-256 mismatch: ours $ours, sha256sum $peer" >&2; exit 1; }
for _ in $(seq "$repeat"); do
    measure digest.ours "$bin/bench_Digest" digest.bin
    measure digest.peer sha256sum digest.bin
done
report "CRC-32 + SHA-256 of 1 GiB vs sha256sum" digest.ours digest.peer 1.0
