#!/usr/bin/env bash
# The README's first command: installs what the Linux build is missing (and
# nothing that only the tests or the other builds need), builds the Linux
# driver and the host console in build/sample, and runs the sample shift
# through the console.
# Exits with the console's status: 0 when every expectation of the shift held.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-build-deps.sh

# A build of its own, unoptimised and without debug information: the console
# (its live panel's web server above all) then compiles in half the time, and
# a first look needs no speed. The tests build build/linux as it is.
jobs=$(nproc)
cmake -S . -B build/sample -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" \
  -DVADREL_BUILD_TESTS=OFF >/dev/null
cmake --build build/sample -j "$jobs" --target vadrel-host

status=0
build/sample/tools/vadrel-host/vadrel-host "$@" examples/shift.vadrel || status=$?
exit $status
