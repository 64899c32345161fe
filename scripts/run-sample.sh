#!/usr/bin/env bash
# The README's first command: installs what the Linux build is missing (and
# nothing that only the tests or the other builds need), builds the Linux
# driver and the host console, and runs the sample shift through the console.
# Exits with the console's status: 0 when every expectation of the shift held.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-build-deps.sh

jobs=$(nproc)
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs" --target vadrel-host

status=0
build/linux/tools/vadrel-host/vadrel-host "$@" examples/shift.vadrel || status=$?
exit $status
