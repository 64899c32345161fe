// A host for the kill test. It registers devices FIRST to FIRST+COUNT-1 and
// registers their documents in turn for as long as it lives. After each
// document it writes one line to its standard output:
//
//   <device> <docs> <receipts> <shift> <saled> <cash>
//
// the counters the driver now holds, and so has saved. Now and then it
// releases a device and registers it again, and stops with a line starting
// with "FAIL" when the counters read back are not what it saved.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VadrelTesting.h"
#include "save_loop.h"

using namespace vadrel::test;

namespace {

void Say(const std::string &line) {
    std::string whole = line + "\n";
    const char *data = whole.data();
    size_t left = whole.size();
    while (left > 0) {
#if defined(_WIN32)
        int written = _write(1, data, static_cast<unsigned>(left));
#else
        ssize_t written = write(STDOUT_FILENO, data, left);
#endif
        if (written <= 0) std::_Exit(4);
        data += written;
        left -= static_cast<size_t>(written);
    }
}

[[noreturn]] void Fail(const std::string &what) {
    Say("FAIL " + what);
    std::_Exit(3);
}

SavedCounters Held(int32_t device) {
    TDeviceStatus status{};
    if (VadrelGetStatus(device, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS) != 0)
        Fail("status of device " + std::to_string(device));
    return {status.LastDocNum, status.LastReceiptNum, status.LastShiftNum, status.SaledValue, status.CashRegValue};
}

void Register(int32_t device) {
    int32_t result = VadrelInit(device, kSaveLoopParameters, nullptr, 0);
    if (result != 0) Fail("registration of device " + std::to_string(device) + ": " + std::to_string(result));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_loop_host FIRST COUNT\n");
        return 2;
    }
#if defined(_WIN32)
    _setmode(1, _O_BINARY);  // the lines as they are, without CR
#endif
    const int32_t first = std::atoi(argv[1]);
    const int32_t count = std::atoi(argv[2]);
    std::vector<SavedCounters> held;
    for (int32_t i = 0; i < count; ++i) {
        Register(first + i);
        held.push_back(Held(first + i));
    }
    for (uint64_t step = 0;; ++step) {
        const int32_t index = static_cast<int32_t>(step % static_cast<uint64_t>(count));
        const int32_t device = first + index;
        SavedCounters &counters = held[static_cast<size_t>(index)];
        std::string request = NextRequest(counters, device);
        TDeviceStatus status{};
        int32_t result = VadrelFiscalDocument(device, request.c_str(), &status, 0);
        if (result != 0) Fail("document on device " + std::to_string(device) + ": " + std::to_string(result));
        SavedCounters now = Held(device);
        if (now != NextCounters(counters, device)) Fail("counters of device " + std::to_string(device));
        counters = now;
        Say(std::to_string(device) + " " + std::to_string(now.docs) + " " + std::to_string(now.receipts) + " " +
            std::to_string(now.shift) + " " + std::to_string(now.saled) + " " + std::to_string(now.cash));
        if (step % 97 == 96) {
            // The release saves nothing new; what the registration reads back
            // must be what this process saved.
            VadrelDone(device);
            Register(device);
            if (Held(device) != counters) Fail("counters of device " + std::to_string(device) + " read back");
        }
    }
}
