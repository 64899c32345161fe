// The fiscal call and its floor measured side by side: chunks of 100 calls of
// each, one after the other, 150 times, and the fastest chunk of each. On a
// shared machine a chunk is only ever slowed down, and the two alternate
// closely enough to meet the same slow spells, so the ratio of the fastest
// chunks holds still from run to run where medians do not.
//
//   fiscal_side_by_side [ITEMS...]    (10 and 100 when none are given)
//
// The floor is the one of driver_bench: libxml2 building its document from
// the same bytes, one append of the same block to the log, and one in-place
// write of a counters-file-sized block.
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VadrelTesting.h"
#include "bench_requests.h"
#include "diagnostics/exchange_log.h"
#include "host_directory/host_directory.h"
#include "requests/request_document.h"
#include "storage/counters_file.h"

namespace vadrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChunk = 100;
constexpr int kRounds = 150;

template <class Work> double MicrosecondsPerCall(Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < kChunk; ++i) work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kChunk;
}

void SideBySide(int items) {
    for (const char *name : {kCountersFileName, kExchangeLogFileName}) std::remove(HostFilePath(name).c_str());
    const std::string receipt = Receipt(items);
    auto document = LoadRequestDocument(receipt.c_str());
    const std::string &source = document->SourceText();
    const std::string block = ComposeExchangeLogBlock("VadrelFiscalDocument", *document);
    std::string counters;
    ApplyCounters(counters, 1, TDeviceCounters{12, 10, 3, 950, 400});
    const std::string logPath = HostFilePath(kExchangeLogFileName);
    // The floor's block goes to a file of its own: the driver's counters
    // file stays the driver's.
    const std::string floorPath = HostFilePath(kCountersFileName) + ".floor";
    xmlInitParser();

    if (VadrelInit(1, DeviceParameters().c_str(), nullptr, 0) != 0) {
        std::printf("items %d: the device was not registered\n", items);
        return;
    }
    TDeviceStatus status;
    bool refused = false;
    double driver = 1e300, floor = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        driver = std::min(driver, MicrosecondsPerCall([&] {
                              refused = refused || VadrelFiscalDocument(1, receipt.c_str(), &status, 0) != 0;
                          }));
        std::remove(logPath.c_str());
        floor = std::min(floor, MicrosecondsPerCall([&] {
                             xmlDocPtr parsed =
                                 xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr,
                                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
                             xmlFreeDoc(parsed);
                             int log = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
                             if (write(log, block.data(), block.size()) < 0) refused = true;
                             close(log);
                             int ini = open(floorPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
                             if (pwrite(ini, counters.data(), counters.size(), 0) < 0) refused = true;
                             close(ini);
                         }));
        std::remove(logPath.c_str());
    }
    VadrelDone(1);
    for (const std::string &path : {HostFilePath(kCountersFileName), logPath, floorPath}) std::remove(path.c_str());
    if (refused) std::printf("items %d: a call or a write failed; the figures mean nothing\n", items);
    std::printf("fiscal document, %3d items: %8.2f us; floor %8.2f us; ratio %.3f (fastest of %d chunks of %d)\n",
                items, driver, floor, driver / floor, kRounds, kChunk);
}

}  // namespace
}  // namespace vadrel::bench

int main(int argc, char **argv) {
    std::vector<int> items;
    for (int i = 1; i < argc; ++i) items.push_back(std::atoi(argv[i]));
    if (items.empty()) items = {10, 100};
    for (int count : items) vadrel::bench::SideBySide(count);
    return 0;
}
