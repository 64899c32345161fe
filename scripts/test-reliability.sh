#!/usr/bin/env bash
# The reliability checks of the Linux build, each in a build directory of its
# own: the clang thread-safety analysis as errors, the whole suite under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer
# (stress, hostile requests and crash tests included), more rounds of the kill
# test, and each fuzz target for a bounded time on its seed inputs. Ends with
# the figures of the run; fails when any step fails.
#
#   FUZZ_SECONDS   time per fuzz target (15)
#   KILL_ROUNDS    rounds of the kill test beyond the suite's own (300)
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
fuzz_seconds=${FUZZ_SECONDS:-15}
kill_rounds=${KILL_ROUNDS:-300}
status=0
figures=()

step() { echo "=== reliability: $*"; }
failed() {
  echo "=== reliability: FAILED: $*"
  status=1
}

# configure DIR [cmake options...]: a clang build of the Linux driver.
configure() {
  local dir=$1
  shift
  mkdir -p "$dir"
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
}

# suite DIR NAME: the whole CTest suite; its figures are kept for the end.
suite() {
  local dir=$1 name=$2
  step "$name: tests"
  if ! ctest --test-dir "$dir" -j "$jobs" --timeout 900 -V >"$dir/ctest.log" 2>&1; then
    grep -E '^ *[0-9]+/[0-9]+ Test' "$dir/ctest.log"
    ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 900 | tail -150
    failed "$name suite"
  fi
  grep -E '^ *[0-9]+/[0-9]+ Test|tests passed' "$dir/ctest.log"
  while IFS= read -r line; do figures+=("$name: $line"); done < <(grep -ohE '(stress|kill test): .*' "$dir/ctest.log")
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

step "thread-safety analysis: clang -Wthread-safety -Werror"
if configure build/clang-tsa -DVADREL_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror"; then
  cmake --build build/clang-tsa -j "$jobs" --target VadrelTesting vadrel_core vadrel_platform ||
    failed "thread-safety analysis"
else
  failed "thread-safety configure"
fi
# The sources only the Windows build compiles, analysed the same way against
# the MinGW headers.
mingw_cxx=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix/include/c++ 2>/dev/null | sort -V | tail -1)
if [ -n "$mingw_cxx" ]; then
  for source in src/platform/windows/*.cpp src/requests/xml_backend_msxml.cpp; do
    clang++ --target=i686-w64-mingw32 -std=c++20 -fsyntax-only -Wthread-safety -Werror -Iinclude -Isrc \
      -isystem "$mingw_cxx" -isystem "$mingw_cxx/i686-w64-mingw32" -isystem /usr/share/mingw-w64/include "$source" ||
      failed "thread-safety analysis of $source"
  done
else
  failed "thread-safety analysis of the Windows sources: no MinGW C++ headers"
fi

step "AddressSanitizer and UndefinedBehaviorSanitizer: build"
if configure build/asan -DVADREL_SANITIZE=address && cmake --build build/asan -j "$jobs"; then
  suite build/asan asan
  step "asan: kill test, $kill_rounds more rounds"
  kill_log=build/asan/kill-test.log
  if ! (cd build/asan/tests/crash_tests &&
    VADREL_KILL_ROUNDS=$kill_rounds ./crash_tests --gtest_filter='CountersFileUnderKill.*' >"../../kill-test.log" 2>&1); then
    tail -60 "$kill_log"
    failed "kill test"
  fi
  while IFS= read -r line; do figures+=("asan: $line"); done < <(grep -ohE 'kill test: .*' "$kill_log")
  hostile=$(grep -ohE 'hostile request: .*' build/asan/ctest.log)
else
  failed "asan build"
fi

step "ThreadSanitizer: build"
if configure build/tsan -DVADREL_SANITIZE=thread && cmake --build build/tsan -j "$jobs"; then
  suite build/tsan tsan
else
  failed "tsan build"
fi

step "libFuzzer: build"
fuzz_targets=(request_document_fuzz fiscal_document_fuzz counters_file_fuzz fault_file_fuzz)
if configure build/fuzz -DVADREL_FUZZ=ON -DVADREL_SANITIZE=address -DVADREL_BUILD_TESTS=OFF &&
  cmake --build build/fuzz -j "$jobs" --target "${fuzz_targets[@]}"; then
  # Seed inputs: the examples for the requests; the fiscal target reads its
  # first byte as the choice of further exports, so its seeds get one.
  seeds=build/fuzz/seeds
  rm -rf "$seeds"
  mkdir -p "$seeds/fiscal_document"
  for file in examples/*.xml fuzz/corpus/requests/*; do
    [ -f "$file" ] && { printf '\007'; cat "$file"; } >"$seeds/fiscal_document/$(basename "$file")"
  done
  declare -A seed_dirs=(
    [request_document_fuzz]="fuzz/corpus/requests examples"
    [fiscal_document_fuzz]="$seeds/fiscal_document"
    [counters_file_fuzz]="fuzz/corpus/counters_file"
    [fault_file_fuzz]="fuzz/corpus/fault_file"
  )
  for target in "${fuzz_targets[@]}"; do
    step "fuzz: $target for $fuzz_seconds s"
    run=build/fuzz/run/$target
    mkdir -p "$run/corpus"
    dirs=()
    for dir in ${seed_dirs[$target]}; do dirs+=("$PWD/$dir"); done
    # The first directory collects what the fuzzer finds; the seeds are only read.
    if (cd "$run" && "../../fuzz/$target/$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 corpus "${dirs[@]}" >fuzz.log 2>&1); then
      runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$run/fuzz.log" | grep -oE '[0-9]+$')
      figures+=("fuzz: $target: ${runs:-?} executions in $fuzz_seconds s")
    else
      grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$run/fuzz.log" | head -20
      tail -40 "$run/fuzz.log"
      failed "fuzz target $target"
    fi
  done
else
  failed "fuzz build"
fi

step "figures"
for line in "${figures[@]}"; do echo "  $line"; done
[ -n "${hostile:-}" ] && echo "$hostile" | sed 's/^/  asan: /'
[ $status -eq 0 ] && step "all passed" || step "FAILED"
exit $status
