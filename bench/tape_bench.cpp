// The paper tape's speed: slips per second for a log of 10-item receipts,
// rendered as text and as JSON, through the console's own tape command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ostream>
#include <streambuf>

#include "platform/platform.h"
#include "tape/tape_command.h"
#include "tape_log_file.h"

namespace {

// Output that goes nowhere: the benchmark measures reading and rendering.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize count) override { return count; }
};

void RenderLog(benchmark::State &state, bool json) {
    const std::string path = vadrel::platform::HostDirectory() + "tape_bench.log";
    const uint64_t slips = vadrel::bench::WriteReceiptLog(path, 16u << 20);
    NullBuffer nothing;
    std::ostream out(&nothing);
    vadrel::console::TapeCommand command;
    command.sources = {path};
    for (auto _ : state) {
        if (vadrel::console::RunTape(command, json, out, out) != 0) state.SkipWithError("the tape failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * slips));
    state.counters["slips"] = static_cast<double>(slips);
    std::remove(path.c_str());
}

void BM_TapeText(benchmark::State &state) { RenderLog(state, false); }
void BM_TapeJson(benchmark::State &state) { RenderLog(state, true); }

BENCHMARK(BM_TapeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapeJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
