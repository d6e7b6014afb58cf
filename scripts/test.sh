#!/usr/bin/env bash
# Installs the dependencies, builds, runs every test and the style check. Exits non-zero if either fails.
# Extra arguments go to ctest, for example: scripts/test.sh -R Log
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${DRAVIK_BUILD_DIR:-build}
# The test build makes a root key of its own (never one from the repository) and trusts it.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIK_TEST_KEYS=ON
cmake --build "$build" -j "$(nproc)"

# GUI tests need an X server; every test runs under one so they all see the same environment. -noreset:
# otherwise the server resets whenever its last client leaves, and a test starting just then finds no display.
status=0
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@") || status=1
# The house rules (include layers, formatting), after the tests so a style slip never hides their results.
scripts/check-style.sh || status=1
exit "$status"
