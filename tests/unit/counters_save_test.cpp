// The release's save: tried once more when it fails, and when the second
// try fails too, the exchange log names the counters that are lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host_directory/host_directory.h"
#include "operations/counters_save.h"

namespace vadrel {
namespace {

using platform::TFileStatus;

// A save that fails its first `g_failures` tries with "access denied".
int g_failures = 0;
// Counted from zero in every case, because FakeSave compares it with g_failures to decide whether
// this try fails.
int g_tries = 0;

TFileStatus FakeSave(int32_t, const TDeviceCounters &) {
    // Counted before the comparison, so with g_failures at 1 the first try fails (1 > 1 is false)
    // and the second succeeds (2 > 1).
    ++g_tries;
    if (g_tries > g_failures) return TFileStatus::Success();
    return TFileStatus::Failure(TFileStatus::Kind::AccessDenied, 13, "C:\\pos\\VadrelTestingDrv.ini");
}

std::string ReadLog() {
    // When no log was written the stream does not open, nothing is copied and the result is the
    // empty string that the unlogged cases expect.
    std::ifstream in(HostFilePath(kExchangeLogFileName), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(CountersSaveAtRelease, TriesOnceMoreThenNamesWhatIsLost) {
    struct Case {
        int failures;
        int tries;
        bool logged;
    };
    // With five failures a third try would fail as well, so the expected count of 2 shows that the
    // save gives up after its second try.
    const Case cases[] = {{0, 1, false}, {1, 2, false}, {2, 2, true}, {5, 2, true}};
    const std::string heading = "Counters " + std::string(65, '-') + "\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE("failing " + std::to_string(c.failures) + " times");
        // A log left by the case before would otherwise be read as this one's.
        std::remove(HostFilePath(kExchangeLogFileName).c_str());
        g_failures = c.failures;
        g_tries = 0;
        // The five counters all differ, so a value logged under another's name fails the
        // comparison.
        SaveCountersAtRelease(-3, TDeviceCounters{12, 10, -2, 950, 400}, FakeSave);
        EXPECT_EQ(g_tries, c.tries);
        const std::string expected =
            c.logged ? heading + "The counters could not be saved: C:\\pos\\VadrelTestingDrv.ini: " +
                           platform::SystemErrorText(13) +
                           " (error 13)\r\n"
                           "Device -3 was released, and these counters of it are lost:\r\n"
                           "[Counters Configuration]\r\nLastDocNum-3=12\r\nLastReceiptNum-3=10\r\nLastShiftNum-3=-2\r\n"
                           "[Money Counters]\r\nSaledValue-3=950\r\nCashRegValue-3=400\r\n\r\n"
                     : "";
        EXPECT_EQ(ReadLog(), expected);
    }
    std::remove(HostFilePath(kExchangeLogFileName).c_str());
}

}  // namespace
}  // namespace vadrel
