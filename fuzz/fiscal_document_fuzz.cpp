// The fiscal document handling through the exports, on any request: each
// input goes to VadrelFiscalDocument, and by its first byte also to
// VadrelProgram, VadrelUnfiscalPrint and VadrelInit. Results, events, the
// status record and the counters must stay within what the driver may give.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "VadrelTesting.h"
#include "fuzz_check.h"
#include "request_path_filter.h"

namespace {

std::vector<std::pair<int32_t, std::string>> g_events;

extern "C" void VADREL_CALL Collect(void *, int32_t deviceNumber, int32_t five, int32_t one, TDrvEvent *event) {
    FUZZ_REQUIRE(five == 5 && one == 1 && event->RecordSize == static_cast<int32_t>(sizeof(TDrvEvent)) &&
                 !event->Data && event->DataSize == 0);
    FUZZ_REQUIRE(deviceNumber == 1 || deviceNumber == 2);
    g_events.emplace_back(event->Kind, event->MessageText);
}

bool EventAllowed(const std::pair<int32_t, std::string> &event) {
    static const std::vector<std::pair<int32_t, std::string>> kAllowed = {
        {1, "Invalid XML parameters"},
        {1, "Driver initializing error"},
        {2, "Driver initializing"},
        {3, "Driver successfully initialized"},
        {4, "Start the fiscal printing"},
        {10, "The fiscal printing has been successfully completed"},
        {10, "Start the non-fiscal printing"},
        {10, "The non-fiscal printing has been successfully completed"},
    };
    return std::find(kAllowed.begin(), kAllowed.end(), event) != kAllowed.end();
}

const char *kDevice =
    "<Parameters><Parameter Name=\"PortName\" StringValue=\"COM1\"/>"
    "<Parameter Name=\"PortConfiguration\" StringValue=\"Baud=9600\"/></Parameters>";

bool Setup() {
    // The driver keeps its files beside the executable. A directory in place
    // of the exchange log keeps the log from growing with every input, and no
    // fault file is there to fault the documents.
    char path[PATH_MAX + 1] = {};
    if (readlink("/proc/self/exe", path, PATH_MAX) <= 0) return false;
    std::string directory(path);
    directory.erase(directory.rfind('/') + 1);
    unlink((directory + "VadrelTestingDriver.log").c_str());
    mkdir((directory + "VadrelTestingDriver.log").c_str(), 0700);
    unlink((directory + "FRNextOpError.txt").c_str());
    return VadrelInit(1, kDevice, Collect, 0) == 0;
}

bool MentionsWait(const std::string &request) {
    std::string upper = request;
    for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return upper.find("WAIT") != std::string::npos;
}

void CheckCounters() {
    TDeviceStatus status{};
    FUZZ_REQUIRE(VadrelGetStatus(1, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS) == 0);
    int64_t saled = status.SaledValue, cash = status.CashRegValue;
    int32_t docs = status.LastDocNum, receipts = status.LastReceiptNum;
    FUZZ_REQUIRE(saled >= 0 && saled <= INT32_MAX && cash >= 0 && cash <= INT32_MAX);
    FUZZ_REQUIRE(docs >= 0 && receipts >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = Setup();
    FUZZ_REQUIRE(ready);
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const std::string request(reinterpret_cast<const char *>(data + 1), size - 1);
    if (NamesOutsideFile(request.c_str())) return 0;

    g_events.clear();
    TDeviceStatus status;
    std::memset(&status, 0xAB, sizeof status);
    int32_t result = VadrelFiscalDocument(1, request.c_str(), &status, 0);
    FUZZ_REQUIRE(result == 0 || result == 301 || result == 303);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&status);
    FUZZ_REQUIRE(std::all_of(bytes, bytes + sizeof status, [](unsigned char b) { return b == 0; }));
    if (result == 303) FUZZ_REQUIRE((g_events == decltype(g_events){{1, "Invalid XML parameters"}}));
    if (result == 301) FUZZ_REQUIRE(g_events.empty());
    // A report of a type nobody knows does nothing and tells nothing.
    if (result == 0) FUZZ_REQUIRE(g_events.empty() || g_events.back().first == 10);

    if (selector & 1) {
        int32_t programmed = VadrelProgram(1, request.c_str());
        FUZZ_REQUIRE(programmed == 0 || programmed == 303);
        FUZZ_REQUIRE((programmed == 303) == (result == 303));
    }
    if ((selector & 2) && !MentionsWait(request)) {
        int32_t printed = VadrelUnfiscalPrint(1, request.c_str(), 0);
        FUZZ_REQUIRE(printed == 0 || printed == 303);
        FUZZ_REQUIRE((printed == 303) == (result == 303));
    }
    if (selector & 4) {
        int32_t registered = VadrelInit(2, request.c_str(), Collect, 0);
        FUZZ_REQUIRE(registered == 0 || registered == 1 || registered == 200 || registered == 302);
        if (registered == 0) VadrelDone(2);
    }
    for (const auto &event : g_events) FUZZ_REQUIRE(EventAllowed(event));

    TLogicError error{};
    VadrelGetLastLogicError(1, &error);
    FUZZ_REQUIRE(error.ErrorCode == 0 || error.ErrorCode == 301 || error.ErrorCode == 303);
    CheckCounters();
    return 0;
}
