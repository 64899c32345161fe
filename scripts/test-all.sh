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
  # A failing test prints its own output, so a CI log says why it failed.
  ctest --preset "$preset" -j "$jobs" --output-on-failure || status=1
done
echo "=== packages"
if scripts/package.sh; then
  tests/package/check-packages.sh || status=1
else
  status=1
fi
scripts/test-reliability.sh || status=1

# CTest lists a skipped suite only among its tests: say it in one plain line,
# last, with the reason the runner gives.
not_run=()
if reason=$(cmake/wine-run.sh --check 2>&1); then
  :
elif [ $? -eq 77 ]; then
  reason=${reason#wine-run.sh: }
  not_run+=("32-bit Windows suite NOT RUN: ${reason%%;*}")
fi
if ! [ -x /usr/lib/wine/wine64 ] && ! command -v wine64 >/dev/null 2>&1; then
  not_run+=("64-bit Windows suite NOT RUN: 64-bit Wine is not installed")
fi
if [ ${#not_run[@]} -eq 0 ]; then
  echo "every suite ran: Linux, 32-bit Windows, 64-bit Windows"
else
  (IFS=';'; echo "${not_run[*]}" | sed 's/;/; /g')
fi
exit $status
