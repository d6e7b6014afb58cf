#!/usr/bin/env bash
# Renders the launcher's window in its states (the everyday start with the game current, starting,
# downloading, checking with the pulse, up to date with the countdown, the news, the message boxes, the
# options pages, the game folder, certificate and statistics questions, the update check's waits and the
# ends of an update, the first-install offer), in English, French and German, into
# build/screenshots/*.png.
# Usage: scripts/screenshots.sh   (DRAVIK_BUILD_DIR chooses another build folder; on a fresh machine it
# installs what is missing and configures the build first)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${DRAVIK_BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIK_TEST_KEYS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target dravik_screenshots
output="$build/screenshots"
mkdir -p "$output"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tool=$(realpath "$build/bin/dravik_screenshots")
output=$(realpath "$output")
# The toolkit translates its stock buttons through the C library's locale: a machine without the French
# locale would show them in English, unlike a player's French desktop. Compile the locales privately.
mkdir -p "$scratch/locales"
for locale in en_US fr_FR de_DE; do
    localedef -i "$locale" -f UTF-8 "$scratch/locales/$locale.UTF-8" 2>/dev/null || true
done
export LOCPATH="$scratch/locales"
for language in en_US:en fr_FR:fr de_DE:de; do
    locale=${language%%:*}
    suffix=${language##*:}
    # Each run gets an empty folder for the log it writes.
    mkdir -p "$scratch/$suffix"
    for mode in current "" ways; do
        (cd "$scratch/$suffix" &&
            LC_ALL="$locale.UTF-8" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$tool" "$output" "$suffix" \
                $mode)
    done
done
ls -1 "$output"/*.png
