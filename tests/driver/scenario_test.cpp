// The scenario file as a test harness uses it: rules that fail or slow chosen
// calls, changed while the host runs, seen only through the exports, the
// events, the last-error register, the counters and the driver's files.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

// The trailing decltype keeps this operator out of overload resolution for a type whose name
// member is missing or can't be streamed. For the parameter structs below, googletest then prints
// the case's name instead of its raw bytes.
template <class Case> auto operator<<(std::ostream &out, const Case &c) -> decltype(out << c.name) {
    return out << c.name;
}

constexpr int32_t kDevice = 3;
const std::string kStart = "Start the fiscal printing";
const std::string kPrinted = "The fiscal printing has been successfully completed";

// Writes the scenario file and gives it a modification time of its own, so
// that every write is a change even within one tick of the file system's
// clock and with the same size.
void WriteScenario(const std::string &text) {
    // The count runs on for the whole process, so a later write gets a later time as long as the
    // system clock isn't set back: the third write is stamped one hour ago plus 3 seconds. An
    // error in setting the time is dropped, and the test would then show it as a change that had
    // no effect.
    static int writes = 0;
    WriteDriverFile(kScenarioFileName, text);
    std::error_code ignored;
    std::filesystem::last_write_time(
        DriverFilePath(kScenarioFileName),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(++writes),
        ignored);
}

// The calls a POS program makes in a shift, one kind each.
enum class Call { Receipt, Return, XReport, ZReport, Unfiscal, Program, Status, Options, ZData, Drawer };

std::string ReceiptOf(int64_t value) { return FiscalRequest("RECEIPT", ReceiptBody(value, value)); }

// Sends one fixed request per kind and hands back the bare result code. What the export writes
// into the status, options or buffer is discarded, so tests that check those records call the
// export themselves.
int32_t Make(Call call, int32_t device = kDevice) {
    TDeviceStatus status{};
    switch (call) {
    case Call::Receipt:
        return VadrelFiscalDocument(device, ReceiptOf(100).c_str(), &status, 0);
    case Call::Return:
        return VadrelFiscalDocument(device, FiscalRequest("RETURN", ReceiptBody(40, 40)).c_str(), &status, 0);
    case Call::XReport:
        return VadrelFiscalDocument(device, ReportRequest("X").c_str(), &status, 0);
    case Call::ZReport:
        return VadrelFiscalDocument(device, ReportRequest("Z").c_str(), &status, 0);
    case Call::Unfiscal:
        return VadrelUnfiscalPrint(device, "<UnfiscalDocument><TextLine Text=\"hello\"/></UnfiscalDocument>", 0);
    case Call::Program:
        return VadrelProgram(device, "<ProgramDevice/>");
    case Call::Status:
        return VadrelGetStatus(device, &status, 0x2);
    case Call::Options: {
        int64_t options = 0;
        return VadrelGetOptions(device, &options, nullptr, 0, nullptr, 0, nullptr, 0);
    }
    case Call::ZData: {
        char buffer[64];
        int32_t size = sizeof buffer;
        return VadrelGetZReportData(device, buffer, &size);
    }
    case Call::Drawer:
        return VadrelOpenDrawer(device, 0);
    }
    // Every enumerator returns inside the switch, so this is reached just for a value outside the
    // enum.
    return -1;
}

// What one call left behind, for comparing two ways of failing it.
struct Outcome {
    int32_t result = 0;
    std::vector<Ev> events;
    int32_t errorCode = 0;
    std::string errorText;
    DeviceState state;
    std::optional<Counters> file;
    // Compares all members, the counters file included, so two outcomes are equal only if the
    // device and its file agree as well.
    bool operator==(const Outcome &) const = default;
};
// Googletest finds this overload through the argument's namespace and uses it when a comparison of
// two outcomes fails.
void PrintTo(const Outcome &o, std::ostream *out) {
    *out << "result " << o.result << ", events [";
    for (const Ev &e : o.events) {
        PrintTo(e, out);
        *out << " ";
    }
    *out << "], register " << o.errorCode << " \"" << o.errorText << "\", ";
    PrintTo(o.state, out);
}

// Base fixture of all the tests here. Start must come first in a test; Run then makes one call and
// gathers what it left behind.
class Scenario : public DriverTest {
protected:
    // Registers the device with known counters and drops the registration's events.
    void Start(const std::string &rules, const std::optional<std::string> &faultLine = std::nullopt) {
        // Written before the registration, which loads these numbers. The third one is the last
        // shift number, so after one Z report a test expects shift 5.
        WriteCountersFile(kDevice, {5, 2, 4, 300, 900});
        if (faultLine) WriteDriverFile(kFaultFileName, *faultLine + "\r\n");
        // With empty rules no file is written, and a test can add one later while the device is
        // already registered.
        if (!rules.empty()) WriteScenario(rules);
        // The rules are on disk by now, so this registration is already occurrence 1 for an "any"
        // rule, and the first call a test makes is occurrence 2.
        RegisterOk(kDevice);
        ClearEvents();
    }

    // Order matters here. StatusOf is itself a counted status call with events of its own, so the
    // events and the register are taken before it, and the last ClearEvents drops what it added. A
    // rule on status must allow for these extra calls.
    Outcome Run(Call call) {
        ClearEvents();
        Outcome outcome;
        outcome.result = Make(call);
        outcome.events = Events();
        LastError error = ReadLastError(kDevice);
        outcome.errorCode = error.code;
        outcome.errorText = error.text;
        outcome.state = StatusOf(kDevice);
        outcome.file = FileCounters(kDevice);
        ClearEvents();
        return outcome;
    }

    // Leaves a failure in the register, so that a later check can tell
    // whether a call changed it.
    void LeaveEarlierFailure() {
        // The root element is never closed, so the request is refused with 303 and not counted by
        // the rules: a "#1" selector still hits the call that follows. A failed ASSERT in this
        // helper leaves the helper, not the calling test.
        ASSERT_EQ(Fiscal(kDevice, "<FiscalDocument DocType=\"RECEIPT\">"), 303);
        ClearEvents();
    }

    // The "Scenario" blocks of the exchange log, each as its lines.
    static std::vector<std::vector<std::string>> ScenarioBlocks() {
        std::vector<std::vector<std::string>> blocks;
        std::string log = ReadDriverFile(kExchangeLogFileName);
        // The heading has to include its own line end. Without it the search below would find a
        // line end right at the start and give an empty block.
        const std::string heading = LogHeading("Scenario");
        for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at + 1)) {
            std::vector<std::string> lines;
            size_t start = at + heading.size();
            for (;;) {
                size_t stop = log.find("\r\n", start);
                // An empty line closes the block. A last line without its line end is left out,
                // since it can't be told whether it is complete.
                if (stop == std::string::npos || stop == start) break;
                lines.push_back(log.substr(start, stop - start));
                start = stop + 2;
            }
            blocks.push_back(lines);
        }
        return blocks;
    }
};

// --- which calls a rule selects -------------------------------------------

struct SelectionCase {
    const char *name;
    std::string rules;
    // Runs in parallel with results: the call at index i must return results[i].
    std::vector<Call> calls;
    std::vector<int32_t> results;
};

// Adds the parameter to the Scenario fixture, so each case runs with its own registration and its
// own rule file.
class Selection : public Scenario, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, FailsExactlyTheChosenCalls) {
    const SelectionCase &c = GetParam();
    // A case with lists of unequal length is a mistake in the table; it stops here, before any
    // call is made.
    ASSERT_EQ(c.calls.size(), c.results.size());
    Start(c.rules);
    // The results are collected first and compared as a whole, so a failure shows the full
    // sequence and where the count slipped.
    std::vector<int32_t> results;
    for (Call call : c.calls) results.push_back(Make(call));
    EXPECT_EQ(results, c.results);
}

using C = Call;
// Calls that a selector doesn't match don't advance its count. In RangeOfFiscal the status call is
// skipped, so the return is fiscal #2 and the X report #3. In FirstFailInFileOrderWins the
// registration is "any" #1 and the second receipt is both fiscal #2 and "any" #3: the earlier line
// gives 220, yet the later rule has counted too, so its next hit is #6, the last status call.
// Codes may be decimal or hexadecimal: 0x10 is 16 and $CA is 202.
INSTANTIATE_TEST_SUITE_P(
    Rules, Selection,
    ::testing::Values(
        SelectionCase{"NthReceipt",
                      "fiscal RECEIPT #3: fail 202 Device not ready\n",
                      {C::Receipt, C::Return, C::Receipt, C::XReport, C::Receipt, C::Receipt},
                      {0, 0, 0, 0, 202, 0}},
        SelectionCase{"RangeOfFiscal",
                      "fiscal #2..3: fail 203 Paper out\n",
                      {C::Receipt, C::Status, C::Return, C::XReport, C::Receipt},
                      {0, 0, 203, 203, 0}},
        SelectionCase{"EverySecondUnfiscal",
                      "UNFISCAL EVERY 2: fail 202 Device not ready\n",
                      {C::Unfiscal, C::Unfiscal, C::Receipt, C::Unfiscal, C::Unfiscal, C::Unfiscal},
                      {0, 202, 0, 0, 202, 0}},
        SelectionCase{"ReportTypeSelector",
                      "fiscal REPORT Z: fail 203 Paper out\n",
                      {C::XReport, C::Receipt, C::ZReport, C::XReport, C::ZReport},
                      {0, 0, 203, 0, 203}},
        SelectionCase{"ReportSelectorTakesEveryReport",
                      "fiscal report always: fail 205 Jam\n",
                      {C::XReport, C::Receipt, C::ZReport},
                      {205, 0, 205}},
        SelectionCase{"DocumentTypeSelector",
                      "fiscal return: fail 207 No returns today\n",
                      {C::Receipt, C::Return, C::Receipt, C::Return},
                      {0, 207, 0, 207}},
        // The registration is the device's first call.
        SelectionCase{"AnyCountsEveryExport",
                      "any #5..6: fail 202 Device not ready\n",
                      {C::Status, C::Receipt, C::Options, C::Drawer, C::Program, C::ZData, C::Unfiscal},
                      {0, 0, 0, 202, 202, 0, 0}},
        SelectionCase{
            "StatusAlways", "status: fail 0x10 Cover open\n", {C::Status, C::Receipt, C::Status}, {16, 0, 16}},
        SelectionCase{"OtherExports",
                      "options #1: fail 210 a\nzreport #1: fail 211 b\ndrawer #2: fail 212 c\n"
                      "program #1: fail 213 d\n",
                      {C::Options, C::Options, C::ZData, C::Drawer, C::Drawer, C::Program, C::Program},
                      {210, 0, 211, 0, 212, 213, 0}},
        SelectionCase{"FirstFailInFileOrderWins",
                      "fiscal #2: fail 220 first\nany every 3: fail 221 second\n",
                      {C::Receipt, C::Receipt, C::Status, C::Status, C::Status},
                      {0, 220, 0, 0, 221}},
        SelectionCase{"CommentsAndLetterCase",
                      "# a shift with a bad printer\n\n  FISCAL Receipt #2 : Fail $CA Dead # not a comment\n",
                      {C::Receipt, C::Receipt, C::Receipt},
                      {0, 202, 0}}));

// --- what fail does --------------------------------------------------------

// A rule's fail acts on a printing call exactly as the fault file would:
// events, result, register, counters in the device and in the file.
struct FaultCase {
    const char *name;
    Call call;
    // The text before the colon only; the test appends the action. OtherCase below holds a whole
    // rule line instead.
    const char *selector;
};

class FailLikeFaultFile : public Scenario, public ::testing::WithParamInterface<FaultCase> {};

// Makes the same call twice from the same starting state, first failed by the fault file and then
// by a rule, and compares everything the two left behind.
TEST_P(FailLikeFaultFile, SameEventsRegisterAndCounters) {
    const FaultCase &c = GetParam();
    Start("", std::string("203 Paper out"));
    LeaveEarlierFailure();
    Outcome byFaultFile = Run(c.call);
    // The device is released so that the second Start can write the counters afresh and register
    // it again. Both runs then begin with the same numbers, which the comparison of state and file
    // depends on.
    VadrelDone(kDevice);
    registered_.clear();
    // The fault file takes precedence over a rule's fail. Left in place, it would produce the 203
    // again and the comparison would pass without the rule having acted.
    RemoveDriverFile(kFaultFileName);

    Start(std::string(c.selector) + ": fail 203 Paper out\n");
    LeaveEarlierFailure();
    Outcome byScenario = Run(c.call);
    EXPECT_EQ(byScenario, byFaultFile);
    EXPECT_EQ(byScenario.result, 203);
    // and the very next call is left alone
    Outcome next = Run(c.call);
    EXPECT_NE(next.result, 203);
}

// The "any #2" case counts the registration as 1 and the refused request of LeaveEarlierFailure
// not at all, which makes the receipt number 2.
INSTANTIATE_TEST_SUITE_P(DocumentTypes, FailLikeFaultFile,
                         ::testing::Values(FaultCase{"Receipt", C::Receipt, "fiscal receipt #1"},
                                           FaultCase{"Return", C::Return, "fiscal RETURN #1"},
                                           FaultCase{"XReport", C::XReport, "fiscal REPORT X #1"},
                                           FaultCase{"ZReport", C::ZReport, "fiscal REPORT Z #1"},
                                           FaultCase{"Unfiscal", C::Unfiscal, "unfiscal #1"},
                                           FaultCase{"AnyOnReceipt", C::Receipt, "any #2"}));

// Any other export: the code, one error event with the message, the register
// set to both, and nothing else.
struct OtherCase {
    const char *name;
    Call call;
    const char *rule;
};

class FailOtherExport : public Scenario, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(FailOtherExport, ReturnsCodeWithOneEventAndSetsTheRegister) {
    const OtherCase &c = GetParam();
    Start(std::string(c.rule) + "\n");
    LeaveEarlierFailure();
    // This reading counts as the device's first status call, which is why the status case selects
    // #2. The reading inside Run is #3 and goes through.
    DeviceState before = StatusOf(kDevice);
    std::optional<Counters> fileBefore = FileCounters(kDevice);
    ClearEvents();
    Outcome failed = Run(c.call);
    EXPECT_EQ(failed.result, 209);
    // The message keeps its "#7": a number sign after the action belongs to the text and starts
    // neither a comment nor a selector.
    EXPECT_EQ(failed.events, (std::vector<Ev>{{kDevice, 1, "Drawer jammed #7"}}));
    EXPECT_EQ(failed.errorCode, 209);
    EXPECT_EQ(failed.errorText, "Drawer jammed #7");
    EXPECT_EQ(failed.state, before);
    EXPECT_EQ(failed.file, fileBefore);
}

// The rules without a number select every matching call, which does no harm here because the
// test's own readings are status calls and nothing else.
INSTANTIATE_TEST_SUITE_P(Exports, FailOtherExport,
                         ::testing::Values(OtherCase{"Status", C::Status, "status #2: fail 209 Drawer jammed #7"},
                                           OtherCase{"Options", C::Options, "options: fail 209 Drawer jammed #7"},
                                           OtherCase{"ZData", C::ZData, "zreport #1: fail 209 Drawer jammed #7"},
                                           OtherCase{"Drawer", C::Drawer, "drawer: fail 209 Drawer jammed #7"},
                                           OtherCase{"Program", C::Program, "program: fail 209 Drawer jammed #7"}));

TEST_F(Scenario, FailedCallsLeaveTheHostsRecordsUnwritten) {
    Start("options: fail 209 x\nzreport: fail 209 y\n");
    // A marker value, as are the filled buffer and its size below. Any write by a failed call
    // would change one of them; the size in particular must stay 64 and not become the length of
    // the data.
    int64_t options = 0x5A5A;
    EXPECT_EQ(VadrelGetOptions(kDevice, &options, nullptr, 0, nullptr, 0, nullptr, 0), 209);
    EXPECT_EQ(options, 0x5A5A);
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 'u');
    int32_t size = sizeof buffer;
    EXPECT_EQ(VadrelGetZReportData(kDevice, buffer, &size), 209);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), 'u'), 64);
}

TEST_F(Scenario, FailedInitRegistersNothingButLogsItsRequest) {
    // Device 3 is registered before the rule file exists, so the rule can meet only device 8.
    Start("");
    // Counted per DeviceNumber: device 8's first registration.
    WriteScenario("init #1: fail 200 Port busy\n");
    const std::string params = PortParams("COM2");
    EXPECT_EQ(Register(8, params), 200);
    EXPECT_EQ(Events(), (std::vector<Ev>{{8, 1, "Port busy"}}));
    // device 8 is not there: its number reaches the first device
    EXPECT_EQ(Make(Call::Status, 8), 0);
    // Reading the events doesn't clear them, so the list still begins with the failure from above.
    // The two new events carry device 3's number although the call named device 8.
    EXPECT_EQ(Events(), (std::vector<Ev>{{8, 1, "Port busy"},
                                         {kDevice, 10, "Getting the device status"},
                                         {kDevice, 10, "The device status has successfully obtained"}}));
    std::string log = ReadDriverFile(kExchangeLogFileName);
    // Searched from the end, because the registration of device 3 has logged a block with the same
    // heading earlier.
    size_t init = log.rfind(LogHeading("VadrelInit"));
    ASSERT_NE(init, std::string::npos);
    size_t scenario = log.find(LogHeading("Scenario"), init);
    ASSERT_NE(scenario, std::string::npos);
    EXPECT_NE(log.substr(init, scenario - init).find("COM2"), std::string::npos);
    EXPECT_EQ(ScenarioBlocks().back(), (std::vector<std::string>{"line 1 (init #1 on device 8): fail 200 Port busy"}));
    // the second registration is not selected
    EXPECT_EQ(Register(8, params), 0);
}

TEST_F(Scenario, UnloadableRequestIsRefusedAsBeforeAndNotCounted) {
    Start("fiscal #1: fail 202 Device not ready\n");
    // Were this request counted, it would use up #1 and the receipt below would be #2 and succeed.
    EXPECT_EQ(Fiscal(kDevice, "<FiscalDocument"), 303);
    EXPECT_EQ(Make(Call::Receipt), 202);
}

TEST_F(Scenario, TheFaultFileWinsOverAFail) {
    Start("fiscal: fail 210 From the scenario\n", std::string("202 From the fault file"));
    EXPECT_EQ(Make(Call::Receipt), 202);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 4, kStart}, {kDevice, 1, "From the fault file"}}));
    // A rule that the fault file overrides leaves no block in the log either.
    EXPECT_TRUE(ScenarioBlocks().empty());
}

TEST_F(Scenario, EachSelectedCallIsLoggedRightAfterItsRequest) {
    Start("fiscal RECEIPT #2: fail 202 Device not ready\nstatus: delay 1\nunfiscal: delay 2\n");
    const std::string receipt = ReceiptOf(100);
    // Must match the log byte for byte, including the space before the equals sign.
    const std::string declaration = "<?xml version=\"1.0\" encoding =\"utf-8\"?>\r\n";
    ASSERT_EQ(Fiscal(kDevice, receipt), 0);
    ASSERT_EQ(Fiscal(kDevice, receipt), 202);
    ASSERT_EQ(Make(Call::Status), 0);
    ASSERT_EQ(Make(Call::Unfiscal), 0);
    std::string log = ReadDriverFile(kExchangeLogFileName);
    // The status call has no request block of its own, so its Scenario block follows the failed
    // receipt's directly. The first receipt isn't selected and gets no Scenario block, so the
    // expected text begins with the second. The line numbers are those of the rule file, while the
    // number after "#" is the occurrence.
    const std::string block =
        LogHeading("VadrelFiscalDocument") + declaration + receipt + "\r\n\r\n" + LogHeading("Scenario") +
        "line 1 (fiscal #2 on device 3): fail 202 Device not ready\r\n\r\n" + LogHeading("Scenario") +
        "line 2 (status #1 on device 3): delay 1\r\n\r\n" + LogHeading("VadrelUnfiscalPrint") + declaration +
        "<UnfiscalDocument><TextLine Text=\"hello\"/></UnfiscalDocument>\r\n\r\n" + LogHeading("Scenario") +
        "line 3 (unfiscal #1 on device 3): delay 2\r\n\r\n";
    // Guards the subtraction below: both sizes are unsigned, and a shorter log would wrap round to
    // a huge offset.
    ASSERT_GE(log.size(), block.size());
    EXPECT_EQ(log.substr(log.size() - block.size()), block);
}

// --- delay -----------------------------------------------------------------

TEST_F(Scenario, DelayWaitsAtLeastItsMilliseconds) {
    // 0x96 is 150, so the second unfiscal print must take at least 150 ms. The first one isn't
    // selected, and its time isn't checked.
    Start("fiscal REPORT Z: delay 300\nunfiscal every 2: delay 0x96\n");
    EXPECT_GE(ElapsedMs([] { EXPECT_EQ(Make(Call::ZReport), 0); }), 300);
    EXPECT_EQ(Make(Call::Unfiscal), 0);
    EXPECT_GE(ElapsedMs([] { EXPECT_EQ(Make(Call::Unfiscal), 0); }), 150);
    // the delayed Z report did its work: the shift moved on
    EXPECT_EQ(StatusOf(kDevice).counters.LastShiftNum, 5);
}

TEST_F(Scenario, DelayWithFailWaitsThenFails) {
    // Both rules select the same call and their actions add up: the matching delay doesn't end the
    // search for a fail.
    Start("status: delay 200\nstatus: fail 202 Device not ready\n");
    EXPECT_GE(ElapsedMs([] { EXPECT_EQ(Make(Call::Status), 202); }), 200);
}

// Registering another device never waits for a delayed call.
TEST_F(Scenario, DelayHoldsNoTableLock) {
    Start("status: delay 3000\n");
    std::atomic<bool> statusDone{false};
    std::thread slow([&] {
        Make(Call::Status);
        statusDone = true;
    });
    // Gives the other thread time to get into its delay. The calls below then have about 2.8
    // seconds before the delay ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Register(9, PortParams("COM5")), 0);
    // This receipt goes to the very device whose status call is waiting, so the delay must not
    // block other calls on that device either.
    EXPECT_EQ(Make(Call::Receipt), 0);
    EXPECT_FALSE(statusDone.load()) << "the registration waited for the delayed call";
    // Reached even if a check above failed, since those are EXPECTs. Destroying a thread that
    // hasn't been joined would end the whole program.
    slow.join();
}

// --- loading -----------------------------------------------------------------

TEST_F(Scenario, ChangedFileTakesEffectAtTheNextCallAndCountingRestarts) {
    Start("fiscal RECEIPT #2: fail 202 Device not ready\n");
    EXPECT_EQ(Make(Call::Receipt), 0);
    // The same rule again: a new load counts from the start.
    WriteScenario("fiscal RECEIPT #2: fail 202 Device not ready\n");
    // Had the old count gone on, this receipt would be #2 and fail. After the new load it is #1,
    // and the next one is #2.
    EXPECT_EQ(Make(Call::Receipt), 0);
    EXPECT_EQ(Make(Call::Receipt), 202);
    WriteScenario("status #1: fail 201 Shift more than 24 hours\n");
    EXPECT_EQ(Make(Call::Status), 201);
    // The receipt rule went with the old file; a load replaces the rules and doesn't add to them.
    EXPECT_EQ(Make(Call::Receipt), 0);
    RemoveDriverFile(kScenarioFileName);
    EXPECT_EQ(Make(Call::Status), 0);
    WriteScenario("status: fail 201 Shift more than 24 hours\n");
    EXPECT_EQ(Make(Call::Status), 201);
}

TEST_F(Scenario, MalformedLinesAreSkippedAndReportedOncePerLoad) {
    const std::string rules =
        "fiscl #2: fail 202 x\n"
        "fiscal RECIEPT: fail 202 x\n"
        "status #0: fail 202 x\n"
        "fiscal RECEIPT #2: fail 202 Device not ready\n"
        "drawer: fail 202\n"
        "unfiscal #3..1: delay 5\n"
        "status: explode\n";
    Start(rules);
    EXPECT_EQ(Make(Call::Receipt), 0);
    EXPECT_EQ(Make(Call::Receipt), 202);
    EXPECT_EQ(Make(Call::Status), 0);
    EXPECT_EQ(Make(Call::Drawer), 0);
    std::vector<std::vector<std::string>> blocks = ScenarioBlocks();
    ASSERT_EQ(blocks.size(), 2u);  // the load's report, then the failed receipt
    // One block for the whole load, with one line for each of the six bad rules.
    ASSERT_EQ(blocks[0].size(), 6u);
    const char *lines[] = {"line 1 skipped: ", "line 2 skipped: ", "line 3 skipped: ",
                           "line 5 skipped: ", "line 6 skipped: ", "line 7 skipped: "};
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // test for the prefix.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(blocks[0][i].rfind(lines[i], 0), 0u) << blocks[0][i];
    EXPECT_NE(blocks[0][1].find("RECIEPT"), std::string::npos);
    // A new load reports again.
    WriteScenario(rules + "# touched\n");
    EXPECT_EQ(Make(Call::Status), 0);
    // No valid rule selects a status call, so the one added block is the new load's report. The
    // comment line isn't reported.
    EXPECT_EQ(ScenarioBlocks().size(), 3u);
}

TEST_F(Scenario, LargeFileIsNotReadAndSaysSo) {
    // The valid rule stands first, so a reader that merely stopped at the limit would still apply
    // it and the status calls would fail.
    std::string rules = "status: fail 202 Device not ready\n";
    while (rules.size() <= 64 * 1024) rules += "# padding padding padding padding padding padding padding\n";
    Start(rules);
    EXPECT_EQ(Make(Call::Status), 0);
    EXPECT_EQ(Make(Call::Status), 0);
    std::vector<std::vector<std::string>> blocks = ScenarioBlocks();
    // Two calls and the registration saw the same oversized file, yet it is reported once.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NE(blocks[0].at(0).find("larger than 65536 bytes"), std::string::npos);
    // cut to size, it applies
    WriteScenario(rules.substr(0, 60 * 1024));
    // The cut at 61440 bytes may fall inside a padding line, but what is left of it still begins
    // as a comment.
    EXPECT_EQ(Make(Call::Status), 202);
}

TEST_F(Scenario, BinaryFileIsBoundedAndHarmless) {
    std::string bytes;
    // A fixed seed gives the same bytes on every run. The multiplication wraps, which is well
    // defined for unsigned numbers.
    uint32_t seed = 12345;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>(seed >> 23);
    }
    // The leading line break ends the last line of random bytes, so the rule stands on a line of
    // its own. The whole stays below 65536 bytes and is therefore read.
    bytes += "\nstatus: fail 202 Device not ready\n";
    Start(bytes);
    EXPECT_EQ(Make(Call::Status), 202);
    EXPECT_EQ(Make(Call::Receipt), 0);
    std::vector<std::vector<std::string>> blocks = ScenarioBlocks();
    ASSERT_GE(blocks.size(), 1u);
    // Random bytes hold a line break about once in 256, so some 234 lines are to be expected here,
    // far more than the report may list.
    EXPECT_LE(blocks[0].size(), 101u);
    for (const std::string &line : blocks[0]) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a raw byte reached the log";
    }
}

TEST_F(Scenario, UnreadableFileCountsAsAbsent) {
    Start("");
    // A directory under the scenario file's name exists but can't be read as a file. Start was
    // given no rules, so the name is still free.
    ASSERT_TRUE(MakeSubdirectory(kScenarioFileName));
    EXPECT_EQ(Make(Call::Status), 0);
    EXPECT_EQ(Make(Call::Receipt), 0);
    RemoveSubdirectory(kScenarioFileName);
}

// --- threads -----------------------------------------------------------------

// The occurrences that the log names for one rule line and device.
std::multiset<int> LoggedOccurrences(const std::vector<std::vector<std::string>> &blocks, const std::string &prefix) {
    // A multiset keeps duplicates, so an occurrence given to two calls shows up as a difference.
    std::multiset<int> seen;
    for (const auto &block : blocks) {
        for (const std::string &line : block) {
            if (line.rfind(prefix, 0) != 0) continue;
            // The conversion stops at the first character that isn't a digit: "5 on device 3):
            // ..." gives 5.
            seen.insert(std::stoi(line.substr(prefix.size())));
        }
    }
    return seen;
}

TEST_F(Scenario, TwoThreadsOnOneDeviceNeverShareOrSkipAnOccurrence) {
    // A delay of 0 doesn't wait but still selects and logs, which makes the second rule a pure
    // record of the count.
    Start("fiscal RECEIPT #5..14: fail 202 Device not ready\nany every 3: delay 0\n");
    constexpr int kPerThread = 20;
    std::atomic<int> failures{0};
    auto work = [&](bool receipts) {
        for (int i = 0; i < kPerThread; ++i) {
            // One thread makes 20 receipts, the other 10 receipts and 10 status calls. With 30
            // receipts in all, occurrences 5 to 14 are reached in whatever order the threads run,
            // and 10 calls fail.
            int32_t result = receipts ? Make(Call::Receipt) : (i % 2 ? Make(Call::Status) : Make(Call::Receipt));
            if (result == 202) ++failures;
        }
    };
    std::thread a(work, true);
    std::thread b(work, false);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 10);
    auto blocks = ScenarioBlocks();
    std::multiset<int> receipts = LoggedOccurrences(blocks, "line 1 (fiscal #");
    std::multiset<int> expected;
    for (int n = 5; n <= 14; ++n) expected.insert(n);
    EXPECT_EQ(receipts, expected);
    std::multiset<int> every;
    // For an "any" rule the log names the call's own kind but the rule's count, so the numbers
    // from both kinds have to be put together.
    for (const char *word : {"fiscal", "status"}) {
        for (int n : LoggedOccurrences(blocks, std::string("line 2 (") + word + " #")) every.insert(n);
    }
    std::multiset<int> thirds;
    // The 40 calls are occurrences 2 to 41 after the registration. 41 is no multiple of 3, so
    // ending at 40 misses nothing: 3, 6, up to 39.
    for (int n = 3; n <= 2 * kPerThread; n += 3) thirds.insert(n);
    EXPECT_EQ(every, thirds);
}

// Many threads, two devices, every export that a rule can select: each
// device's count is exact.
TEST_F(Scenario, CountingIsExactUnderStress) {
    Start("any every 4: fail 202 Device not ready\n");
    RegisterOk(11, 2);
    ClearEvents();
    constexpr int kThreads = 6;
    constexpr int kCalls = 60;
    const Call kinds[] = {C::Receipt, C::Status, C::Options, C::Drawer, C::ZData, C::Unfiscal, C::Program};
    std::atomic<int> failures[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads use device 3 and odd ones device 11, three threads each.
            int32_t device = t % 2 ? 11 : kDevice;
            for (int i = 0; i < kCalls; ++i) {
                // No fault file is present, so 202 can come from the rule alone. The offset by t
                // makes the threads start with different kinds.
                if (Make(kinds[(t + i) % 7], device) == 202) ++failures[t % 2];
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    // 3 threads with 60 calls give 180 per device. With the registration as 1 they are occurrences
    // 2 to 181, which hold the 45 multiples of 4 from 4 to 180.
    const int perDevice = kThreads / 2 * kCalls;
    EXPECT_EQ(failures[0].load(), perDevice / 4);
    EXPECT_EQ(failures[1].load(), perDevice / 4);
    auto blocks = ScenarioBlocks();
    std::multiset<int> logged;
    for (const auto &block : blocks) {
        for (const std::string &line : block) {
            // The closing bracket in the search text keeps a longer number that starts with 11
            // from matching. The first "#" in the line stands before the count.
            size_t on = line.find(" on device 11)");
            size_t hash = line.find('#');
            if (on != std::string::npos && hash != std::string::npos) logged.insert(std::stoi(line.substr(hash + 1)));
        }
    }
    std::multiset<int> expected;
    for (int n = 4; n <= perDevice; n += 4) expected.insert(n);
    EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace vadrel::test
