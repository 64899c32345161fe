// Under Wine: the fiscal call and its floor side by side, in one process.
// Chunks of calls of the driver and of the floor, one after the other, round
// after round; prints the fastest chunk of each, the median chunk of each,
// and their ratios. Under Wine the absolute times swing several-fold from run
// to run; the two alternate closely enough to meet the same slow spells, so
// the ratios hold much stiller.
//
//   fiscal_side_by_side [ROUNDS [CHUNK [ITEMS...]]]   (150 rounds, chunks of 20, 10 and 100 items)
//
// The floor is what a simple Windows host would do with the same bytes:
// build the platform's DOM from them (the text made wide, a new document,
// loadXML), append the exchange-log block to a file (open, write, close),
// and write a counters-file-sized block in place (open, read, write, close).
// Then VadrelGetStatus alone, in chunks of its own.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <msxml2.h>

#include <algorithm>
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

// IXMLDOMDocument; not every import library has it.
constexpr IID kDomDocumentIid = {0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

template <class Work> double MicrosecondsPerCall(int chunk, Work work) {
    const double start = Now();
    for (int i = 0; i < chunk; ++i) work();
    return (Now() - start) * 1e6 / chunk;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct TTimes {
    std::vector<double> Driver;
    std::vector<double> Floor;
};

void Print(const char *what, const TTimes &times) {
    const double fastDriver = *std::min_element(times.Driver.begin(), times.Driver.end());
    const double fastFloor = *std::min_element(times.Floor.begin(), times.Floor.end());
    const double medianDriver = Median(times.Driver);
    const double medianFloor = Median(times.Floor);
    std::printf("%s: fastest %8.1f us, floor %8.1f us, ratio %.3f; median %8.1f us, floor %8.1f us, ratio %.3f\n", what,
                fastDriver, fastFloor, fastDriver / fastFloor, medianDriver, medianFloor, medianDriver / medianFloor);
}

// The floor's whole work for one request.
class TFloor {
public:
    TFloor(const std::string &source, const std::string &block, const std::string &counters)
            : source_(source), block_(block), counters_(counters), readBack_(counters.size(), '\0') {
        CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &documentClass_);
        logPath_ = HostFilePath(kExchangeLogFileName) + ".floor";
        countersPath_ = HostFilePath(kCountersFileName) + ".floor";
    }
    ~TFloor() {
        DeleteFileA(logPath_.c_str());
        DeleteFileA(countersPath_.c_str());
    }

    // False when a step failed: the figures then mean nothing.
    bool Run() {
        bool ok = Parse();
        HANDLE log = CreateFileA(logPath_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD done = 0;
        ok = ok && log != INVALID_HANDLE_VALUE &&
             WriteFile(log, block_.data(), static_cast<DWORD>(block_.size()), &done, nullptr);
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
        HANDLE ini = CreateFileA(countersPath_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = ok && ini != INVALID_HANDLE_VALUE &&
             ReadFile(ini, readBack_.data(), static_cast<DWORD>(readBack_.size()), &done, nullptr) &&
             SetFilePointer(ini, 0, nullptr, FILE_BEGIN) == 0 &&
             WriteFile(ini, counters_.data(), static_cast<DWORD>(counters_.size()), &done, nullptr);
        if (ini != INVALID_HANDLE_VALUE) CloseHandle(ini);
        return ok;
    }

    // The log grows by a block a call; it starts again between chunks, as
    // the driver's does.
    void ClearLog() { DeleteFileA(logPath_.c_str()); }

private:
    bool Parse() {
        const int length =
            MultiByteToWideChar(CP_UTF8, 0, source_.data(), static_cast<int>(source_.size()), nullptr, 0);
        BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
        if (!text) return false;
        MultiByteToWideChar(CP_UTF8, 0, source_.data(), static_cast<int>(source_.size()), text, length);
        IXMLDOMDocument *document = nullptr;
        bool ok = false;
        if (SUCCEEDED(CoCreateInstance(documentClass_, nullptr, CLSCTX_INPROC_SERVER, kDomDocumentIid,
                                       reinterpret_cast<void **>(&document)))) {
            VARIANT_BOOL loaded = VARIANT_FALSE;
            ok = document->put_async(VARIANT_FALSE) == S_OK && document->loadXML(text, &loaded) == S_OK &&
                 loaded == VARIANT_TRUE;
            document->Release();
        }
        SysFreeString(text);
        return ok;
    }

    const std::string &source_;
    const std::string &block_;
    const std::string &counters_;
    std::string readBack_;
    CLSID documentClass_{};
    std::string logPath_;
    std::string countersPath_;
};

void SideBySide(int items, int rounds, int chunk) {
    const std::string receipt = Receipt(items);
    auto document = LoadRequestDocument(receipt.c_str());
    if (!document) {
        std::printf("items %d: the receipt does not load\n", items);
        return;
    }
    const std::string &source = document->SourceText();
    const std::string block = ComposeExchangeLogBlock("VadrelFiscalDocument", *document);
    std::string counters;
    ApplyCounters(counters, 1, TDeviceCounters{12, 10, 3, 950, 400});
    TFloor floor(source, block, counters);
    const std::string logPath = HostFilePath(kExchangeLogFileName);

    TDeviceStatus status;
    bool failed = false;
    TTimes times;
    for (int round = 0; round < rounds; ++round) {
        times.Driver.push_back(MicrosecondsPerCall(
            chunk, [&] { failed = failed || VadrelFiscalDocument(1, receipt.c_str(), &status, 0) != 0; }));
        DeleteFileA(logPath.c_str());
        times.Floor.push_back(MicrosecondsPerCall(chunk, [&] { failed = !floor.Run() || failed; }));
        floor.ClearLog();
    }
    if (failed) std::printf("items %d: a call or a step of the floor failed; the figures mean nothing\n", items);
    char what[64];
    std::snprintf(what, sizeof what, "fiscal document, %3d items", items);
    Print(what, times);
}

void Status(int rounds) {
    TDeviceStatus status;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round)
        times.push_back(MicrosecondsPerCall(100, [&] { VadrelGetStatus(1, &status, 0xFFFF); }));
    std::printf("VadrelGetStatus: fastest %6.2f us, median %6.2f us (chunks of 100)\n",
                *std::min_element(times.begin(), times.end()), Median(times));
}

}  // namespace
}  // namespace vadrel::bench

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 150;
    const int chunk = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::vector<int> items;
    for (int i = 3; i < argc; ++i) items.push_back(std::atoi(argv[i]));
    if (items.empty()) items = {10, 100};

    using vadrel::HostFilePath;
    for (const char *name : {vadrel::kCountersFileName, vadrel::kExchangeLogFileName})
        DeleteFileA(HostFilePath(name).c_str());
    // The host's own thread, with its component services, as a host has it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::printf("%d-bit build; %d rounds of %d calls each\n", static_cast<int>(sizeof(void *) * 8), rounds, chunk);
    if (VadrelInit(1, vadrel::bench::DeviceParameters().c_str(), nullptr, 0) != 0) {
        std::printf("the device was not registered\n");
        return 1;
    }
    for (int count : items) vadrel::bench::SideBySide(count, rounds, chunk);
    vadrel::bench::Status(rounds);
    VadrelDone(1);
    for (const char *name : {vadrel::kCountersFileName, vadrel::kExchangeLogFileName})
        DeleteFileA(HostFilePath(name).c_str());
    CoUninitialize();
    return 0;
}
