#!/usr/bin/env bash
# Takes the README's picture of the live panel again (docs/panel.png):
# examples/till-1, copied, served by the console, with a fault set, the
# example scenario installed and a line with a mistake checked, in headless
# Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
[ -f build/linux/build.ninja ] || cmake --preset linux >/dev/null
cmake --build build/linux --target vadrel-host
node tests/panel/panel_screenshot.js build/linux/tools/vadrel-host/vadrel-host examples/till-1 docs/panel.png
