#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Quick when everything is already there.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config
    # the system's libraries
    libwxgtk3.2-dev libcurl4-openssl-dev libssl-dev libboost-regex-dev libboost-dev
    libtinyxml2-dev zlib1g-dev libdeflate-dev libarchive-dev liblzma-dev libicu-dev
    # screens for the hardware statistics, read without the GUI toolkit
    libx11-dev libxrandr-dev
    # programs the launcher runs
    xdelta3
    # tests: servers, archive maker, X server, screenshots
    libgtest-dev libgmock-dev nginx squid microsocks 7zip xvfb xauth x11-utils imagemagick python3 openssl
    apache2-utils procps curl
    # tests: a decimal-comma locale (compiled by the tests when not generated)
    locales
    # benchmarks: elapsed time and peak memory of each side; probes on the launcher's functions and a
    # network of its own for the whole update
    time linux-perf iproute2
    # fuzzing (libFuzzer and its symbolizer) and the sanitizer builds
    clang llvm
    # clang's libFuzzer and sanitizer runtimes: only recommended by clang, so not installed with it here
    libclang-rt-14-dev
    # the compiler cache the build scripts put in front of the compilers
    ccache
    # player journeys: a desktop of their own (window manager, session and accessibility buses), the
    # accessibility tree from python, synthetic input
    openbox dbus dbus-bin at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0 xdotool
    # the style check
    clang-format
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
# Servers are started by the tests themselves; keep the packages from starting system copies.
printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
$sudo chmod +x /usr/sbin/policy-rc.d
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
$sudo rm -f /usr/sbin/policy-rc.d
