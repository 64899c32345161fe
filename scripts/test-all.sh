#!/usr/bin/env bash
# Builds the three drivers and runs the whole suite: natively for
# libVadrelTesting.so, under 32-bit Wine for the 32-bit VadrelTesting.dll, and
# under 64-bit Wine for the 64-bit one (which also exercises the Windows
# platform layer and the MSXML back end where 32-bit Wine cannot run). Then
# makes the packages from those builds and checks them, and runs the
# reliability checks.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
status=0
for preset in linux windows windows64; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
echo "=== packages"
if scripts/package.sh; then
  tests/package/check-packages.sh || status=1
else
  status=1
fi
scripts/test-reliability.sh || status=1
exit $status
