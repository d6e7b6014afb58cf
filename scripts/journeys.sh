#!/usr/bin/env bash
# Runs the player journeys (the real launcher driven as a player drives it, each in a desktop of its own)
# and puts their screenshots side by side in build/journeys/contact-sheet.png to look at.
# Usage: scripts/journeys.sh [ctest arguments, e.g. -R french]   (DRAVIK_BUILD_DIR chooses another build)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${DRAVIK_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target Dravik dravik-publish dravik_signed_launcher

output="$build/journeys"
mkdir -p "$output"
status=0
(cd "$build" && ctest -L journey --output-on-failure "$@") || status=$?

shots=("$output"/[0-9][0-9]-*.png)
if [ -e "${shots[0]}" ]; then
    montage -label '%t' -font DejaVu-Sans -pointsize 13 "${shots[@]}" -tile 3x -geometry '560x420>+8+8' \
        -background '#d8d8d8' "$output/contact-sheet.png"
    echo "contact sheet: $output/contact-sheet.png (${#shots[@]} screenshots)"
fi
exit "$status"
