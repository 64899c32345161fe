// Each entry point beside the floor of the work it cannot avoid. After the
// runs, the ratio of each fiscal call to its floor is printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VadrelTesting.h"
#include "bench_requests.h"
#include "median_reporter.h"
#include "diagnostics/exchange_log.h"
#include "host_directory/host_directory.h"
#include "storage/counters_file.h"
#include "operations/scenario_file.h"
#include "requests/request_document.h"

namespace vadrel::bench {
namespace {

void RemoveDriverFiles() {
    for (const char *name : {kCountersFileName, kExchangeLogFileName, kFaultFileName, kScenarioFileName})
        std::remove(HostFilePath(name).c_str());
}

// Registers device 1 for one benchmark and releases it afterwards.
class RegisteredDevice {
public:
    RegisteredDevice() {
        RemoveDriverFiles();
        VadrelInit(1, DeviceParameters().c_str(), nullptr, 0);
    }
    ~RegisteredDevice() {
        VadrelDone(1);
        RemoveDriverFiles();
    }
};

// Removes the exchange log every 4096 calls, so that it does not grow without
// bound across iterations. (State::iterations() is not the count so far while
// the loop runs, so the benchmark keeps its own.)
class LogTrimmer {
public:
    void Tick() {
        if (++calls_ % 4096 == 0) std::remove(HostFilePath(kExchangeLogFileName).c_str());
    }

private:
    int64_t calls_ = 0;
};

void BM_FiscalDocument(benchmark::State &state) {
    std::string receipt = Receipt(static_cast<int>(state.range(0)));
    RegisteredDevice device;
    TDeviceStatus status;
    LogTrimmer trimmer;
    for (auto _ : state) {
        int32_t result = VadrelFiscalDocument(1, receipt.c_str(), &status, 0);
        if (result != 0) state.SkipWithError("the receipt was refused");
        trimmer.Tick();
    }
}
BENCHMARK(BM_FiscalDocument)->Arg(10)->Arg(100);

// What a fiscal document cannot avoid: parsing its bytes, appending them to
// the log, and writing a counters-file-sized block in place.
void BM_FiscalFloor(benchmark::State &state) {
    std::string receipt = Receipt(static_cast<int>(state.range(0)));
    auto document = LoadRequestDocument(receipt.c_str());
    const std::string &source = document->SourceText();
    const std::string block = ComposeExchangeLogBlock("VadrelFiscalDocument", *document);
    RemoveDriverFiles();
    std::string counters;
    ApplyCounters(counters, 1, TDeviceCounters{12, 10, 3, 950, 400});
    const std::string logPath = HostFilePath(kExchangeLogFileName);
    const std::string iniPath = HostFilePath(kCountersFileName);
    xmlInitParser();
    LogTrimmer trimmer;
    for (auto _ : state) {
        xmlDocPtr parsed = xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(parsed);
        xmlFreeDoc(parsed);
        int log = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(write(log, block.data(), block.size()));
        close(log);
        int ini = open(iniPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(pwrite(ini, counters.data(), counters.size(), 0));
        close(ini);
        trimmer.Tick();
    }
    RemoveDriverFiles();
}
BENCHMARK(BM_FiscalFloor)->Arg(10)->Arg(100);

// What every call that a scenario rule could select pays when there is no
// scenario file: the check of its path, exactly as the calls make it.
void BM_ScenarioAbsent(benchmark::State &state) {
    RemoveDriverFiles();
    for (auto _ : state) {
        TScenarioVerdict verdict = ConsultScenario({TScenarioExport::Fiscal, 1, TFiscalDocType::Receipt, {}});
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_ScenarioAbsent);

void BM_GetStatus(benchmark::State &state) {
    RegisteredDevice device;
    TDeviceStatus status;
    for (auto _ : state) benchmark::DoNotOptimize(VadrelGetStatus(1, &status, 0xFFFF));
}
BENCHMARK(BM_GetStatus);

void BM_UnfiscalPrint(benchmark::State &state) {
    std::string text = TextDocument(20);
    RegisteredDevice device;
    LogTrimmer trimmer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VadrelUnfiscalPrint(1, text.c_str(), 0));
        trimmer.Tick();
    }
}
BENCHMARK(BM_UnfiscalPrint);

void BM_InitDone(benchmark::State &state) {
    RemoveDriverFiles();
    std::string params = DeviceParameters();
    LogTrimmer trimmer;
    for (auto _ : state) {
        VadrelInit(1, params.c_str(), nullptr, 0);
        VadrelDone(1);
        trimmer.Tick();
    }
    RemoveDriverFiles();
}
BENCHMARK(BM_InitDone);

// A save of one device's counters into a file that holds `range(0)` devices.
void BM_SaveCounters(benchmark::State &state) {
    RemoveDriverFiles();
    const int devices = static_cast<int>(state.range(0));
    {
        std::string ini;
        for (int i = 1; i <= devices; ++i) ApplyCounters(ini, i, TDeviceCounters{12, 10, 3, 950, 400});
        FILE *out = std::fopen(HostFilePath(kCountersFileName).c_str(), "wb");
        std::fwrite(ini.data(), 1, ini.size(), out);
        std::fclose(out);
    }
    TDeviceCounters counters{12, 10, 3, 950, 400};
    for (auto _ : state) {
        // Alternate between two values of the same width, as counters mostly change.
        counters.LastDocNum = counters.LastDocNum == 12 ? 13 : 12;
        SaveCounters(devices / 2 + 1, counters);
    }
    RemoveDriverFiles();
}
BENCHMARK(BM_SaveCounters)->Arg(1)->Arg(1000);

void Ratio(const TMedianReporter &medians, const std::string &over, const std::string &under, const char *what) {
    const std::optional<double> a = medians.Median(over);
    const std::optional<double> b = medians.Median(under);
    if (!a || !b || *b <= 0) return;
    std::printf("  %-70s %.2f\n", what, *a / *b);
}

void PrintRatios(const TMedianReporter &medians) {
    std::printf("\nRatios (medians):\n");
    Ratio(medians, "BM_FiscalDocument/10", "BM_FiscalFloor/10",
          "fiscal document, 10 items, to its floor (target <= 1.5)");
    Ratio(medians, "BM_FiscalDocument/100", "BM_FiscalFloor/100",
          "fiscal document, 100 items, to its floor (target <= 1.5)");
    // The fiscal call pays the check once, so its ratio to the floor moves
    // by this share of itself.
    Ratio(medians, "BM_ScenarioAbsent", "BM_FiscalDocument/10",
          "scenario check without a file, to the 10-item fiscal call (target <= 0.02)");
    Ratio(medians, "BM_SaveCounters/1000", "BM_SaveCounters/1",
          "counters save, 1000 devices to 1 device (target <= 3)");
}

}  // namespace
}  // namespace vadrel::bench

int main(int argc, char **argv) { return vadrel::bench::RunWithMedians(argc, argv, vadrel::bench::PrintRatios); }
