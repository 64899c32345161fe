#!/usr/bin/env bash
# Builds the benchmarks and prints the figures of the README's performance
# section: each entry point beside its floor (and the fiscal call beside its
# floor in alternating chunks), the counters save by file size,
# the counters file at 1 to 100,000 devices beside its floors, the memory a
# registration adds to it, resident memory over a million fiscal calls, the
# paper tape's slips per second and peak memory, the live panel's way from a
# block in the log to 10 connected pages and its memory and first answers over
# a 200 MB log, its first slip and an older page over a 1 GB log and its memory
# with giant receipts and 8 pages, the entity scan of a request
# beside the request's whole load, and the counters save beside a host's
# private-profile writes under Wine (32-bit where it runs, else 64-bit), also
# in a file of 10,000 devices, and the fiscal call beside a simple Windows
# host's floor under the same Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVADREL_BUILD_BENCH=ON -DVADREL_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$jobs"

echo "=== entry points and their floors (medians of 5)"
build/bench/bench/driver_bench/driver_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.5 --benchmark_color=false

echo "=== the fiscal call and its floor side by side (fastest of alternating chunks)"
build/bench/bench/fiscal_side_by_side/fiscal_side_by_side 10 100

echo "=== the entity scan of a request, beside the whole load of the request (medians of 5)"
build/bench/bench/entity_scan_bench/entity_scan_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.5 --benchmark_color=false

echo "=== the counters file at 1 to 100,000 devices, beside its floors (medians of 3)"
build/bench/bench/counters_bench/counters_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 --benchmark_color=false

echo "=== resident memory added by a registration, against the counters file's size"
for devices in 1000 10000 100000; do
  build/bench/bench/counters_memory/counters_memory "$devices"
done

echo "=== resident memory over fiscal calls"
build/bench/bench/memory_check/memory_check "${VADREL_MEMORY_CALLS:-1000000}"

echo "=== the paper tape: slips per second (10-item receipts, text and JSON)"
build/bench/bench/tape_bench/tape_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=1 --benchmark_color=false

echo "=== the paper tape: peak resident memory over a ${VADREL_TAPE_MEGABYTES:-200} MB log"
build/bench/bench/tape_memory/tape_memory "${VADREL_TAPE_MEGABYTES:-200}" text
build/bench/bench/tape_memory/tape_memory "${VADREL_TAPE_MEGABYTES:-200}" json

echo "=== the live panel: a block's last byte in the log to its slip in 10 connected event streams"
build/bench/bench/panel_bench/panel_bench build/bench/tools/vadrel-host/vadrel-host latency 10 40

echo "=== the live panel over a ${VADREL_TAPE_MEGABYTES:-200} MB log: first answers and peak resident memory"
build/bench/bench/panel_bench/panel_bench build/bench/tools/vadrel-host/vadrel-host memory "${VADREL_TAPE_MEGABYTES:-200}"

echo "=== the live panel over a ${VADREL_PANEL_MEGABYTES:-1024} MB log: the first slip, an older page, the count"
build/bench/bench/panel_bench/panel_bench build/bench/tools/vadrel-host/vadrel-host scale "${VADREL_PANEL_MEGABYTES:-1024}"

echo "=== the live panel with 40 receipts of 5,000 items and 8 pages: peak resident memory, pages kept"
build/bench/bench/panel_bench/panel_bench build/bench/tools/vadrel-host/vadrel-host giant 40 5000 8

# The counters save beside a host's five private-profile writes, measured on
# the shipped 32-bit DLL's build (same toolchain, release flags) under 32-bit
# Wine; where cmake/wine-run.sh cannot run 32-bit Wine here, on the 64-bit
# DLL's build under 64-bit Wine. The line before the figures says which.
save_compare() {  # save_compare BUILD-DIR TOOLCHAIN
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVADREL_BUILD_BENCH=ON -DVADREL_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$2" >/dev/null
  cmake --build "$1" -j "$jobs" --target save_compare fiscal_side_by_side
}
rounds=200
save_status=77
if command -v i686-w64-mingw32-g++-posix >/dev/null; then
  save_compare build/bench-win32 mingw-i686.cmake
  echo "=== counters save beside five private-profile writes: 32-bit build under 32-bit Wine"
  save_status=0
  cmake/wine-run.sh build/bench-win32/bench/save_compare/save_compare.exe "$rounds" 10000 || save_status=$?
  if [ "$save_status" -eq 0 ]; then
    echo "=== the fiscal call beside a simple Windows host's floor: 32-bit build under 32-bit Wine"
    cmake/wine-run.sh build/bench-win32/bench/fiscal_side_by_side/fiscal_side_by_side.exe
  fi
fi
if [ "$save_status" -eq 77 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "=== 32-bit Wine does not run here; the comparison runs on the 64-bit build under 64-bit Wine instead"
  save_compare build/bench-win64 mingw-x86_64.cmake
  echo "=== counters save beside five private-profile writes: 64-bit build under 64-bit Wine"
  save_status=0
  cmake/wine64-run.sh build/bench-win64/bench/save_compare/save_compare.exe "$rounds" 10000 || save_status=$?
  [ "$save_status" -eq 77 ] && echo "=== 64-bit Wine does not run here either: no counters save comparison"
  if [ "$save_status" -eq 0 ]; then
    echo "=== the fiscal call beside a simple Windows host's floor: 64-bit build under 64-bit Wine"
    cmake/wine64-run.sh build/bench-win64/bench/fiscal_side_by_side/fiscal_side_by_side.exe
  fi
fi
[ "$save_status" -eq 0 ] || [ "$save_status" -eq 77 ]
