// VadrelUnfiscalPrint as a host calls it: the pauses of Wait elements, the
// events, the exchange log, the injected fault and the last-error register.
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

// A parameterised case prints as its name.
template <class Case> auto operator<<(std::ostream &out, const Case &c) -> decltype(out << c.name) {
    return out << c.name;
}

constexpr int32_t kDevice = 4;
const Ev kStarted{kDevice, 10, "Start the non-fiscal printing"};
const Ev kCompleted{kDevice, 10, "The non-fiscal printing has been successfully completed"};
const std::string kInvalidXml = "Invalid XML parameters";

class UnfiscalPrinting : public DriverTest {
protected:
    void Start(const std::string &faultLine = "") {
        if (!faultLine.empty()) WriteDriverFile(kFaultFileName, faultLine + "\r\n");
        WriteCountersFile(kDevice, {3, 1, 9, 250, 120});
        RegisterOk(kDevice);
        ClearEvents();
    }
    static int32_t Print(const std::string &request) { return VadrelUnfiscalPrint(kDevice, request.c_str(), 0); }
};

// The logged block of a one-line request ends with its line and an empty line.
void ExpectLogged(const std::string &request) {
    const std::string log = ReadDriverFile(kExchangeLogFileName);
    EXPECT_NE(log.find(LogHeading("VadrelUnfiscalPrint")), std::string::npos);
    EXPECT_NE(log.find("\r\n" + request + "\r\n\r\n"), std::string::npos);
}

class WaitSpellings : public UnfiscalPrinting, public ::testing::WithParamInterface<std::string> {};

TEST_P(WaitSpellings, PauseAtLeastTheirMilliseconds) {
    Start();
    const std::string fileBefore = ReadDriverFile(kCountersFileName);
    const std::string request =
        "<UnfiscalDocument CutAfter=\"1\"><TextLine Text=\"Hello\"/>" + GetParam() + "</UnfiscalDocument>";
    int32_t result = -1;
    EXPECT_GE(ElapsedMs([&] { result = Print(request); }), 250);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, kCompleted}));
    ExpectLogged(request);
    EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{3, 1, 9, 250, 120}, 1}));
}

INSTANTIATE_TEST_SUITE_P(Names, WaitSpellings,
                         ::testing::Values("<Wait MSecs=\"250\"/>", "<wait msecs=\"250\"/>", "<WAIT MSECS=\"250\"/>",
                                           "<Wait MSecs=\"0x0FA\"/>"));

// Only the root's own children are visited; text, bar codes and passes do
// nothing. Had the nested Wait paused, the call would take 20 seconds.
TEST_F(UnfiscalPrinting, NestedWaitAndTextOnlyDocumentsDoNotPause) {
    Start();
    const std::string requests[] = {
        "<UnfiscalDocument><TextBlock><Wait MSecs=\"20000\"/></TextBlock></UnfiscalDocument>",
        "<UnfiscalDocument><TextBlock><TextLine Text=\"A\"/></TextBlock><TextPart Text=\"B\"/>"
        "<BarCode Type=\"EAN13\" Value=\"4600000000008\"/><Pass Lines=\"2\"/><Other/></UnfiscalDocument>",
    };
    for (const std::string &request : requests) {
        SCOPED_TRACE(request);
        ClearEvents();
        int32_t result = -1;
        EXPECT_LT(ElapsedMs([&] { result = Print(request); }), 10000);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, kCompleted}));
        ExpectLogged(request);
    }
}

// A MSecs that is missing or not an integer pauses 1 ms: a hundred such
// Waits take at least 100 ms.
class DefaultPause : public UnfiscalPrinting, public ::testing::WithParamInterface<std::string> {};

TEST_P(DefaultPause, IsOneMillisecond) {
    Start();
    std::string request = "<UnfiscalDocument>";
    for (int i = 0; i < 100; ++i) request += "<Wait" + GetParam() + "/>";
    request += "</UnfiscalDocument>";
    int32_t result = -1;
    EXPECT_GE(ElapsedMs([&] { result = Print(request); }), 100);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, kCompleted}));
}

INSTANTIATE_TEST_SUITE_P(MSecs, DefaultPause,
                         ::testing::Values("", " MSecs=\"abc\"", " MSecs=\"1.5\"", " MSecs=\"\"", " MSecs=\"12ms\""));

// A negative MSecs is no pause: neither its magnitude nor an endless wait.
// The bound is far from any call's cost on a loaded machine under Wine, and
// far below the magnitudes.
TEST_F(UnfiscalPrinting, NegativeMillisecondsAreNoPause) {
    Start();
    for (const std::string value : {"-1", "-5000", "-120000", "-4294967296"}) {
        SCOPED_TRACE(value);
        ClearEvents();
        const std::string request = "<UnfiscalDocument><Wait MSecs=\"" + value + "\"/></UnfiscalDocument>";
        int32_t result = -1;
        EXPECT_LT(ElapsedMs([&] { result = Print(request); }), 30000);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, kCompleted}));
    }
}

TEST_F(UnfiscalPrinting, MalformedRequestIsRefused) {
    Start();
    const std::string logBefore = ReadDriverFile(kExchangeLogFileName);
    for (const std::string request : {"<UnfiscalDocument><Wait MSecs=\"10\">", "plain words", ""}) {
        SCOPED_TRACE(request);
        ClearEvents();
        EXPECT_EQ(Print(request), 303);
        EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, {kDevice, 1, kInvalidXml}}));
        LastError error = ReadLastError(kDevice);
        EXPECT_EQ(error.code, 303);
        EXPECT_EQ(error.text, kInvalidXml);
        EXPECT_EQ(ReadDriverFile(kExchangeLogFileName), logBefore);
    }
}

struct FaultCase {
    const char *name;
    std::string line;
    int32_t code;
    std::string message;
    LastError register_;  // what the register shows afterwards
};

class UnfiscalFaults : public UnfiscalPrinting, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UnfiscalFaults, AnswerAfterThePauses) {
    const FaultCase &c = GetParam();
    Start(c.line);
    ASSERT_EQ(Print("<broken"), 303);  // an earlier failure in the register
    ClearEvents();

    const std::string request = "<UnfiscalDocument><Wait MSecs=\"100\"/></UnfiscalDocument>";
    int32_t result = -1;
    EXPECT_GE(ElapsedMs([&] { result = Print(request); }), 100);
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, {kDevice, 1, c.message}}));
    LastError error = ReadLastError(kDevice);
    EXPECT_EQ(error.code, c.register_.code);
    EXPECT_EQ(error.text, c.register_.text);
    ExpectLogged(request);

    // The fault is not used up.
    ClearEvents();
    EXPECT_EQ(Print("<UnfiscalDocument/>"), c.code);
    EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, {kDevice, 1, c.message}}));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UnfiscalFaults,
    ::testing::Values(
        FaultCase{"DeviceNotReady", "202 Device not ready", 202, "Device not ready", {202, "Device not ready"}},
        FaultCase{"CodeWithoutText", "999 Paper jam", 999, "Paper jam", {999, ""}},
        FaultCase{"CodeZero", "0 Printer warming up", 0, "Printer warming up", {303, kInvalidXml}}),
    [](const auto &info) { return std::string(info.param.name); });

// The device is released while its printout pauses, with a fault set. The
// printout still ends with the fault and its events, bound to the device it
// was sent to; the fault is no device's last error then, least of all that
// of the device that is now first in the table.
TEST_F(UnfiscalPrinting, ReleasedDuringAPauseWithAFaultSet) {
    Start("202 Device not ready");
    RegisterOk(kDevice + 1, 2);
    ClearEvents();
    std::atomic<bool> returned{false};
    int32_t result = -1;
    std::thread printer([&] {
        result = Print("<UnfiscalDocument><Wait MSecs=\"3000\"/></UnfiscalDocument>");
        returned = true;
    });
    // The request is logged once it has been read, just before the pause.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadDriverFile(kExchangeLogFileName).find("VadrelUnfiscalPrint") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    VadrelDone(kDevice);
    const bool releasedDuringThePause = !returned;
    printer.join();
    ASSERT_TRUE(releasedDuringThePause) << "the release came only after the printout";
    EXPECT_EQ(result, 202);
    EXPECT_EQ(Events(), (std::vector<Ev>{kStarted, {kDevice, 1, "Device not ready"}}));
    EXPECT_EQ(ReadLastError(kDevice + 1).code, 0) << "the fault landed on another device";
}

}  // namespace
}  // namespace vadrel::test
