// Every entry point while no device is registered, and the pointers that a
// host should pass valid but passes null.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

// The number under which the fixture registers and releases its device; the tests then reuse it as
// a number that nothing answers.
constexpr int32_t kDevice = 2;

// A device that was registered, used and released again: its callback, the
// log and the counters file exist, and nothing may reach them now.
class NoDevice : public DriverTest {
protected:
    // The order matters. The receipt needs the registered device, and the release writes the
    // counters file, so both snapshots are taken after VadrelDone. ClearEvents comes last, which
    // leaves the recorder empty for the call under test. The non-empty checks keep a missing log
    // or counters file from making the later comparisons pass trivially.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(VadrelInit(kDevice, PortParams("COM2").c_str(), RecordEvent, 0), 0);
        ASSERT_EQ(Fiscal(kDevice, FiscalRequest("RECEIPT", ReceiptBody(15, 15))), 0);
        VadrelDone(kDevice);
        logBefore_ = ReadDriverFile(kExchangeLogFileName);
        iniBefore_ = ReadDriverFile(kCountersFileName);
        ASSERT_FALSE(logBefore_.empty());
        ASSERT_FALSE(iniBefore_.empty());
        ClearEvents();
    }

    // Compares events, log and counters file with the state at the end of SetUp. It can be called
    // repeatedly within a test, since it only reads.
    void ExpectNothingChanged() {
        EXPECT_EQ(Events(), std::vector<Ev>{});
        EXPECT_EQ(ReadDriverFile(kExchangeLogFileName), logBefore_);
        EXPECT_EQ(ReadDriverFile(kCountersFileName), iniBefore_);
    }

    std::string logBefore_;
    std::string iniBefore_;
};

TEST_F(NoDevice, StatusIsRefusedWithTheRecordZeroed) {
    // Starting from 0xAB in each byte makes the zeroing visible; a record that began as zeros
    // would pass even if the call never touched it.
    TDeviceStatus status = FilledStatus(0xAB);
    EXPECT_EQ(VadrelGetStatus(kDevice, &status, 0xffffffffu), 202);
    EXPECT_EQ(BytesOf(status), StatusBytes{});
    ExpectNothingChanged();
}

TEST_F(NoDevice, FiscalDocumentIsRefusedWithTheRecordZeroed) {
    // The second request cannot be loaded, yet the answer is 202 and not 303: the absent device
    // decides the result whatever the request holds.
    for (const std::string &request : {FiscalRequest("RECEIPT", ReceiptBody(5, 5)), std::string("<broken")}) {
        SCOPED_TRACE(request);
        TDeviceStatus status = FilledStatus(0xAB);
        EXPECT_EQ(VadrelFiscalDocument(kDevice, request.c_str(), &status, 0), 202);
        EXPECT_EQ(BytesOf(status), StatusBytes{});
        ExpectNothingChanged();
    }
}

// Had the Wait paused, the call would take 20 seconds.
TEST_F(NoDevice, UnfiscalPrintIsRefusedWithoutPausing) {
    for (const std::string &request :
         {std::string("<UnfiscalDocument><Wait MSecs=\"20000\"/></UnfiscalDocument>"), std::string("<broken")}) {
        SCOPED_TRACE(request);
        // Starts at a value that is neither success nor the expected refusal, so the check below
        // can only pass on what the call returned.
        int32_t result = -1;
        // The limit is half of the 20000 ms pause, which leaves a slow machine plenty of room and
        // still catches a Wait that was carried out.
        EXPECT_LT(ElapsedMs([&] { result = VadrelUnfiscalPrint(kDevice, request.c_str(), 0); }), 10000);
        EXPECT_EQ(result, 202);
        ExpectNothingChanged();
    }
}

TEST_F(NoDevice, ProgramIsRefused) {
    EXPECT_EQ(VadrelProgram(kDevice, "<Program><ProgramDateTime Source=\"SYSTEM\"/></Program>"), 202);
    EXPECT_EQ(VadrelProgram(kDevice, "<broken"), 202);
    ExpectNothingChanged();
}

// Runs once with a real buffer and a size of 100, and once as a size query with a null buffer and
// 0. Both must keep the size exactly as passed, so a host can't take it for the length of a
// report.
TEST_F(NoDevice, ZReportDataIsRefusedWithBufferAndSizeUntouched) {
    std::vector<char> buffer(100, 'x');
    int32_t size = 100;
    EXPECT_EQ(VadrelGetZReportData(kDevice, buffer.data(), &size), 202);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(100, 'x'));
    size = 0;
    EXPECT_EQ(VadrelGetZReportData(kDevice, nullptr, &size), 202);
    EXPECT_EQ(size, 0);
    ExpectNothingChanged();
}

// Unlike the other calls with a result here, this one answers 0 without a device, so its result
// can't be used to find out whether one is registered.
TEST_F(NoDevice, OpenDrawerAnswersZero) {
    EXPECT_EQ(VadrelOpenDrawer(kDevice, 0), 0);
    ExpectNothingChanged();
}

TEST_F(NoDevice, OptionsGiveTheNoDeviceTexts) {
    // Each array has 64 bytes while the call is told 63, because the texts carry their length in
    // byte 0 and the characters start at byte 1.
    char description[64], version[64], state[64];
    int64_t options = -5;
    EXPECT_EQ(VadrelGetOptions(kDevice, &options, description, 63, version, 63, state, 63), 202);
    // The cast to an unsigned type keeps a length above 127 from turning negative where char is
    // signed.
    EXPECT_EQ(std::string(description + 1, static_cast<uint8_t>(description[0])), "Testing Driver for Vadrel");
    EXPECT_EQ(std::string(version + 1, static_cast<uint8_t>(version[0])), "2");
    EXPECT_EQ(std::string(state + 1, static_cast<uint8_t>(state[0])), "No device initialized");
    // The three texts are filled in despite the refusal, but the options value keeps the -5 it had
    // before the call.
    EXPECT_EQ(options, -5);
    ExpectNothingChanged();
}

TEST_F(NoDevice, LastErrorRecordIsLeftUntouched) {
    TLogicError record;
    std::memset(&record, 0x5A, sizeof record);
    VadrelGetLastLogicError(kDevice, &record);
    // Copies the whole record, so the comparison also covers bytes that belong to no checked
    // field.
    const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&record),
                                     reinterpret_cast<uint8_t *>(&record) + sizeof record);
    EXPECT_EQ(bytes, std::vector<uint8_t>(sizeof record, 0x5A));
    ExpectNothingChanged();
}

TEST_F(NoDevice, DoneDoesNothing) {
    VadrelDone(kDevice);
    VadrelDone(0);
    ExpectNothingChanged();
    // With a device in the table, a number nobody registered is answered by the first entry. A 202
    // for number 0 therefore means that the table is empty.
    EXPECT_EQ(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202);
}

TEST_F(NoDevice, NullPointersNeverCrash) {
    EXPECT_EQ(VadrelGetStatus(kDevice, nullptr, 0xffffffffu), 202);
    EXPECT_EQ(VadrelFiscalDocument(kDevice, nullptr, nullptr, 0), 202);
    EXPECT_EQ(VadrelUnfiscalPrint(kDevice, nullptr, 0), 202);
    EXPECT_EQ(VadrelProgram(kDevice, nullptr), 202);
    EXPECT_EQ(VadrelGetZReportData(kDevice, nullptr, nullptr), 202);
    // The sizes claim 255 characters of room although the buffers are null, so the size alone must
    // not lead to a write.
    EXPECT_EQ(VadrelGetOptions(kDevice, nullptr, nullptr, 255, nullptr, 255, nullptr, 255), 202);
    VadrelGetLastLogicError(kDevice, nullptr);
    ExpectNothingChanged();
}

// ---------------------------------------------------------------------------
// Null pointers with a device registered: nothing is written through them.

using NullPointers = DriverTest;

TEST_F(NullPointers, WithADeviceNeverCrash) {
    // Known starting values make the effect of one receipt of 5 readable: document and receipt
    // numbers go from 1 to 2, the shift stays 1, and both money counters go from 10 to 15.
    WriteCountersFile(kDevice, {1, 1, 1, 10, 10});
    RegisterOk(kDevice);
    ClearEvents();

    EXPECT_EQ(VadrelGetStatus(kDevice, nullptr, 0xffffffffu), 0);
    EXPECT_EQ(VadrelFiscalDocument(kDevice, FiscalRequest("RECEIPT", ReceiptBody(5, 5)).c_str(), nullptr, 0), 0);
    EXPECT_EQ(StatusOf(kDevice).counters, (Counters{2, 2, 1, 15, 15})) << "the document was registered";
    // The receipt and the status query have both delivered events; dropping them leaves just those
    // of the three null requests for the list below.
    ClearEvents();

    // A null request is empty text, which cannot be loaded.
    TDeviceStatus status = FilledStatus(0xAB);
    EXPECT_EQ(VadrelFiscalDocument(kDevice, nullptr, &status, 0), 303);
    // The record is zeroed when the request fails to load as well, not just when the device is
    // absent.
    EXPECT_EQ(BytesOf(status), StatusBytes{});
    EXPECT_EQ(VadrelUnfiscalPrint(kDevice, nullptr, 0), 303);
    EXPECT_EQ(VadrelProgram(kDevice, nullptr), 303);
    const std::string invalid = "Invalid XML parameters";
    // Three calls give four events: non-fiscal printing announces its start before it loads the
    // request, while the other two report the failure straight away.
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 1, invalid},
                                         {kDevice, 10, "Start the non-fiscal printing"},
                                         {kDevice, 1, invalid},
                                         {kDevice, 1, invalid}}));

    int64_t *noOptions = nullptr;
    EXPECT_EQ(VadrelGetOptions(kDevice, noOptions, nullptr, 255, nullptr, 255, nullptr, 255), 0);
    char buffer[64];
    // A null size is refused with 304 whether or not there is a buffer.
    EXPECT_EQ(VadrelGetZReportData(kDevice, buffer, nullptr), 304);
    EXPECT_EQ(VadrelGetZReportData(kDevice, nullptr, nullptr), 304);
    VadrelGetLastLogicError(kDevice, nullptr);
    // The register now holds the 304 of the last failure in place of the earlier 303, and the null
    // call just before did not disturb it.
    EXPECT_EQ(ReadLastError(kDevice).code, 304);
}

}  // namespace
}  // namespace vadrel::test
