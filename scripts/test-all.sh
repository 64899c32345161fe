#!/usr/bin/env bash
# Builds both drivers and runs the whole suite: natively for
# libVadrelTesting.so, under 32-bit Wine for VadrelTesting.dll, and under
# 64-bit Wine for the 64-bit Windows check build (which exercises the Windows
# platform layer and the MSXML back end where 32-bit Wine cannot run).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
status=0
for preset in linux windows windows64-check; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
scripts/test-reliability.sh || status=1
exit $status
