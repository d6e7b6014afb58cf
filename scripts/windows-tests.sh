#!/usr/bin/env bash
# Cross-builds the Windows platform layer and its unit tests with mingw-w64 and runs them under Wine, in
# a private Wine prefix made for this run and removed after it. Installs what is missing (Debian 12).
# Extra arguments go to ctest, for example: scripts/windows-tests.sh -R windows_unit_system
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

packages=(cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest libboost-dev wine64)
missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

build=${DRAVIK_WINDOWS_BUILD_DIR:-build-windows}
cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/MingwW64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDRAVIK_TEST_KEYS=ON -DDRAVIK_WINE64="$wine" >/dev/null
cmake --build "$build" -j "$(nproc)"

# Wine without a display, a desktop or the installers it would offer (.NET, HTML engine), quiet.
prefix_root=$(mktemp -d "${TMPDIR:-/tmp}/dravik-wine.XXXXXX")
export WINEPREFIX="$prefix_root/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$prefix_root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The prefix is made once, by a server that stays up for every test program of the run. The system's own
# background processes start here, away from ctest: one started by a test would keep that test's output
# open, and ctest would wait for it to the time-out.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init </dev/null >/dev/null 2>&1

# What the machine says of itself, for the hardware tests to compare with what Windows reports.
export DRAVIK_HOST_PROCESSORS=$(nproc)
export DRAVIK_HOST_MEMORY_KIB=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)

status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@") || status=$?
echo "==== Windows tests took $((SECONDS - start)) s"
exit $status
