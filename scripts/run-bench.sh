#!/usr/bin/env bash
# Builds the benchmarks and prints the figures of the README's performance
# section: each entry point beside its floor, the counters save by file size,
# the counters file at 1 to 100,000 devices beside its floors, the memory a
# registration adds to it, resident memory over a million fiscal calls, the
# paper tape's slips per second and peak memory, and (where 64-bit Wine runs)
# the counters save beside a host's private-profile writes and in a file of
# 10,000 devices.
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

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  echo "=== counters save beside five private-profile writes (64-bit Wine)"
  cmake -S . -B build/bench-win64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DVADREL_BUILD_BENCH=ON -DVADREL_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-x86_64.cmake" >/dev/null
  cmake --build build/bench-win64 -j "$jobs" --target save_compare
  cmake/wine64-run.sh build/bench-win64/bench/save_compare/save_compare.exe 200 10000
fi
