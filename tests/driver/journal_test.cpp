// The call journal as a POS developer reads it: one JSON line per call with
// what the host was told, tied exactly to the exchange log's bytes, and a
// journal that is off or cannot be written changes nothing for the host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "driver_fixture.h"
#include "operations_support.h"
#include "text/block_hash.h"

namespace vadrel::test {
namespace {

using nlohmann::json;

constexpr int32_t kDevice = 3;

void SetJournalSwitch(const char *value) {
#if defined(_WIN32)
    SetEnvironmentVariableA("VADREL_JOURNAL", value);
#else
    if (value) {
        setenv("VADREL_JOURNAL", value, 1);
    } else {
        unsetenv("VADREL_JOURNAL");
    }
#endif
}

std::vector<json> JournalLines() {
    std::vector<json> lines;
    const std::string text = DriverFileExists(kJournalFileName) ? ReadDriverFile(kJournalFileName) : "";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the journal's last line has no line end";
        if (end == std::string::npos) break;
        json line = json::parse(text.substr(start, end - start), nullptr, false);
        EXPECT_FALSE(line.is_discarded()) << "not JSON: " << text.substr(start, end - start);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The lines of one export.
std::vector<json> LinesOf(const std::vector<json> &lines, const std::string &exportName) {
    std::vector<json> found;
    for (const json &line : lines) {
        if (line.value("export", "") == exportName) found.push_back(line);
    }
    return found;
}

// The log's bytes at each place the line names, when they still hash to
// what the driver wrote there; empty when one does not.
std::vector<std::string> JoinedBlocks(const json &line, const std::string &log) {
    std::vector<std::string> blocks;
    for (const json &place : line.value("log", json::array())) {
        const uint64_t offset = place["offset"];
        const uint64_t length = place["length"];
        if (offset + length > log.size()) return {};
        const std::string bytes = log.substr(offset, length);
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(BlockHash(bytes)));
        if (place["hash"] != hash) return {};
        blocks.push_back(bytes);
    }
    return blocks;
}

class Journal : public DriverTest {
protected:
    void SetUp() override {
        SetJournalSwitch(nullptr);
        DriverTest::SetUp();
        // Runs of polls still counted from earlier tests go out with a call
        // that changes something, before the journal starts afresh.
        VadrelDone(kDevice);
        RemoveSubdirectory(kJournalFileName);
    }
    void TearDown() override {
        DriverTest::TearDown();
        RemoveSubdirectory(kJournalFileName);
        SetJournalSwitch(nullptr);
    }
};

// One host's morning: a sale, a refused receipt, a receipt a scenario fails,
// a request that does not load, a Z report; what each call answered, as a
// host sees it.
struct Morning {
    std::vector<int32_t> results;
    std::vector<Ev> events;
    std::string log;
};

class JournalMorning : public Journal {
protected:
    Morning RunMorning() {
        Morning morning;
        WriteDriverFile(kScenarioFileName, "fiscal RECEIPT #3: fail 202 Device not ready\n");
        RegisterOk(kDevice, 1);
        for (const std::string &request :
             {FiscalRequest("RECEIPT", ReceiptBody(120, 120)), FiscalRequest("RECEIPT", ReceiptBody(120, 100)),
              FiscalRequest("RECEIPT", ReceiptBody(50, 50)), std::string("<Receipt DocType=\"RECEIPT\">"),
              ReportRequest("Z")})
            morning.results.push_back(VadrelFiscalDocument(kDevice, request.c_str(), nullptr, 0));
        morning.events = Events();
        morning.log = ReadDriverFile(kExchangeLogFileName);
        return morning;
    }
};

TEST_F(JournalMorning, EachCallTellsWhatTheHostWasToldAndJoinsItsLogBlocks) {
    const Morning morning = RunMorning();
    ASSERT_EQ(morning.results, (std::vector<int32_t>{0, 301, 202, 303, 0}));
    const std::vector<json> lines = JournalLines();
    const std::vector<json> init = LinesOf(lines, "VadrelInit");
    const std::vector<json> fiscal = LinesOf(lines, "VadrelFiscalDocument");
    ASSERT_EQ(init.size(), 1u);
    ASSERT_EQ(fiscal.size(), 5u);

    EXPECT_EQ(init[0]["result"], 0);
    EXPECT_EQ(init[0]["device"], kDevice);
    EXPECT_EQ(init[0]["fault_read"], json({{"set", false}}));
    EXPECT_EQ(init[0]["events"].size(), 2u);

    // The sale: printed, its numbers moved.
    EXPECT_EQ(fiscal[0]["result"], 0);
    EXPECT_EQ(fiscal[0]["doc_num"], 1);
    EXPECT_EQ(fiscal[0]["receipt_num"], 1);
    EXPECT_FALSE(fiscal[0].contains("last_error"));
    EXPECT_EQ(fiscal[0]["events"][1], json({{"kind", 10}, {"text", "The fiscal printing has been successfully completed"}}));
    // Refused on its content: the register's code and text, no numbers.
    EXPECT_EQ(fiscal[1]["result"], 301);
    EXPECT_EQ(fiscal[1]["last_error"], json({{"code", 301}, {"text", "Goods price is differ than cash paid"}}));
    EXPECT_FALSE(fiscal[1].contains("doc_num"));
    // Failed by the scenario's rule, which counted it and acted.
    EXPECT_EQ(fiscal[2]["result"], 202);
    EXPECT_EQ(fiscal[2]["events"].back(), json({{"kind", 1}, {"text", "Device not ready"}}));
    EXPECT_EQ(fiscal[2]["scenario"], json::parse(R"([{"line":1,"count":3,"fired":true}])"));
    EXPECT_EQ(fiscal[0]["scenario"], json::parse(R"([{"line":1,"count":1,"fired":false}])"));
    // A request that never reached the log: the reason and the request.
    EXPECT_EQ(fiscal[3]["result"], 303);
    EXPECT_FALSE(fiscal[3].contains("log"));
    EXPECT_EQ(fiscal[3]["load_failure"]["request"], "<Receipt DocType=\"RECEIPT\">");
    EXPECT_NE(fiscal[3]["load_failure"]["reason"].get<std::string>().find("not well-formed"), std::string::npos);
    // The Z report: the document number back to 0, and the receipt's.
    EXPECT_EQ(fiscal[4]["doc_num"], 0);
    EXPECT_EQ(fiscal[4]["receipt_num"], 0);

    // Every logged call joins its own block, and the scenario's note rides
    // in the write of the call it concerns.
    for (size_t i : {0u, 1u, 2u, 4u}) {
        const std::vector<std::string> blocks = JoinedBlocks(fiscal[i], morning.log);
        ASSERT_EQ(blocks.size(), 1u) << i;
        EXPECT_EQ(blocks[0].rfind(LogHeading("VadrelFiscalDocument"), 0), 0u) << i;
        EXPECT_EQ(blocks[0].find("Scenario ---") != std::string::npos, i == 2) << i;
    }
    EXPECT_EQ(JoinedBlocks(init[0], morning.log).size(), 1u);
    for (const json &line : lines) {
        EXPECT_TRUE(line.contains("time") && line.contains("pid") && line.contains("thread") &&
                    line.contains("duration_us"))
            << line;
    }
}

// The journal off, or unwritable: the same answers, events and log, byte for
// byte, as with it written.
TEST_F(JournalMorning, OffOrUnwritableChangesNothingTheHostOrTheLogSees) {
    const Morning written = RunMorning();
    ASSERT_FALSE(JournalLines().empty());
    const std::string countersWritten = ReadDriverFile(kCountersFileName);

    struct Case {
        const char *name;
        const char *journalSwitch;
        bool unwritable;
    };
    for (const Case &c : {Case{"off", "off", false}, Case{"a directory in its place", nullptr, true}}) {
        SCOPED_TRACE(c.name);
        DriverTest::TearDown();
        registered_.clear();
        RemoveSubdirectory(kJournalFileName);
        ClearEvents();
        SetJournalSwitch(c.journalSwitch);
        if (c.unwritable) {
            ASSERT_TRUE(MakeSubdirectory(kJournalFileName));
        }
        const Morning other = RunMorning();
        EXPECT_EQ(other.results, written.results);
        EXPECT_EQ(other.events, written.events);
        EXPECT_EQ(other.log, written.log);
        EXPECT_EQ(ReadDriverFile(kCountersFileName), countersWritten);
        if (!c.unwritable) {
            EXPECT_FALSE(DriverFileExists(kJournalFileName));
        }
    }
}

TEST_F(Journal, FirstRegistrationTellsTheFaultItRead) {
    WriteDriverFile(kFaultFileName, "202 Device not ready\r\n");
    RegisterOk(kDevice, 1);
    RegisterOk(kDevice + 1, 2);
    const std::vector<json> init = LinesOf(JournalLines(), "VadrelInit");
    ASSERT_EQ(init.size(), 2u);
    EXPECT_EQ(init[0]["fault_read"], json::parse(R"({"set":true,"code":202,"message":"Device not ready"})"));
    EXPECT_FALSE(init[1].contains("fault_read")) << "only the first registration reads the file";
}

// Why a request did not load, and what the host sent, for each way it fails.
TEST_F(Journal, RequestsThatFailToLoadKeepTheirReasonAndText) {
    RegisterOk(kDevice, 1);
    const std::string longRequest = "<Receipt>" + std::string(5000, 'x');
    struct Case {
        std::string request;
        const char *reason;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"", "the request is empty", ""},
        {"no markup at all", "neither XML", "no markup at all"},
        {"<Receipt><Item></Receipt>", "not well-formed", "<Receipt><Item></Receipt>"},
        {longRequest, "not well-formed", longRequest.substr(0, 4096)},
        // Windows-1251 bytes, told in UTF-8.
        {"<\xC0\xC1", "not well-formed", "<\xD0\x90\xD0\x91"},
        // UTF-8 kept in part: the character cut in two is left out.
        {"<R>" + std::string(4092, 'y') + "\xD0\x90\xD0\x91", "not well-formed", "<R>" + std::string(4092, 'y')},
    };
    for (const Case &c : cases) VadrelUnfiscalPrint(kDevice, c.request.c_str(), 0);
    const std::vector<json> lines = LinesOf(JournalLines(), "VadrelUnfiscalPrint");
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i]["result"], 303);
        EXPECT_EQ(lines[i]["last_error"]["code"], 303);
        const json &failure = lines[i]["load_failure"];
        EXPECT_NE(failure["reason"].get<std::string>().find(cases[i].reason), std::string::npos) << failure;
        EXPECT_EQ(failure["request"], cases[i].kept);
        EXPECT_EQ(failure["size"], cases[i].request.size());
    }
}

// A host polling its printer: the first of a run of identical answers is
// written at once, the rest as one counted line before the next call that
// changes something; two polled exports count apart.
TEST_F(Journal, RunsOfIdenticalPollsAreOneCountedLine) {
    RegisterOk(kDevice, 1);
    TDeviceStatus status{};
    TLogicError error{};
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(VadrelGetStatus(kDevice, &status, 0), 0);
        VadrelGetLastLogicError(kDevice, &error);
    }
    const size_t beforeTheSale = JournalLines().size();
    ASSERT_EQ(VadrelFiscalDocument(kDevice, FiscalRequest("RECEIPT", ReceiptBody(10, 10)).c_str(), nullptr, 0), 0);
    ASSERT_EQ(VadrelGetStatus(kDevice, &status, 0), 0);

    const std::vector<json> lines = JournalLines();
    EXPECT_EQ(beforeTheSale, 3u) << "the registration and the first of each run";
    std::vector<std::string> shape;
    for (const json &line : lines) {
        shape.push_back(line["export"].get<std::string>() + (line.contains("count") ? " x" + line["count"].dump() : ""));
    }
    EXPECT_EQ(shape, (std::vector<std::string>{"VadrelInit", "VadrelGetStatus", "VadrelGetLastLogicError",
                                               "VadrelGetStatus x49", "VadrelGetLastLogicError x49",
                                               "VadrelFiscalDocument", "VadrelGetStatus"}));
    const json &counted = lines[3];
    EXPECT_LE(counted["time"].get<std::string>(), counted["last"].get<std::string>());
    EXPECT_EQ(counted["result"], 0);
}

// Blocks appended from two threads at once: each line's place is where its
// own block landed.
TEST_F(Journal, PlacesAreExactWithCallsFromSeveralThreads) {
    RegisterOk(kDevice, 1);
    constexpr int kEach = 40;
    std::thread fiscal([] {
        for (int i = 0; i < kEach; ++i)
            VadrelFiscalDocument(kDevice, FiscalRequest("RECEIPT", ReceiptBody(10 + i, 10 + i)).c_str(), nullptr, 0);
    });
    std::thread unfiscal([] {
        for (int i = 0; i < kEach; ++i)
            VadrelUnfiscalPrint(kDevice, ("<NonFiscal><Text Value=\"line " + std::to_string(i) + "\"/></NonFiscal>").c_str(), 0);
    });
    fiscal.join();
    unfiscal.join();
    const std::string log = ReadDriverFile(kExchangeLogFileName);
    const std::vector<json> lines = JournalLines();
    size_t joined = 0;
    for (const json &line : lines) {
        if (!line.contains("log")) continue;
        const std::vector<std::string> blocks = JoinedBlocks(line, log);
        ASSERT_EQ(blocks.size(), 1u) << line;
        EXPECT_EQ(blocks[0].rfind(LogHeading(line["export"]), 0), 0u) << line;
        ++joined;
    }
    EXPECT_EQ(joined, 1u + 2 * kEach);

    // A truncated log: the old places no longer join, the new one does.
    WriteDriverFile(kExchangeLogFileName, "");
    ASSERT_EQ(VadrelFiscalDocument(kDevice, FiscalRequest("RECEIPT", ReceiptBody(7, 7)).c_str(), nullptr, 0), 0);
    const std::string truncated = ReadDriverFile(kExchangeLogFileName);
    const std::vector<json> after = JournalLines();
    EXPECT_EQ(after.back()["log"][0]["offset"], 0);
    EXPECT_EQ(JoinedBlocks(after.back(), truncated).size(), 1u);
    EXPECT_TRUE(JoinedBlocks(lines[1], truncated).empty());
}

#if !defined(_WIN32)
// Two host processes in one directory, each journaling long lines at once:
// every line whole, none torn or mixed with another.
TEST_F(Journal, TwoProcessesNeverTearALine) {
    constexpr int kCalls = 150;
    auto host = [](int32_t device, char fill) {
        if (VadrelInit(device, PortParams("COM" + std::to_string(device)).c_str(), nullptr, 0) != 0) _exit(2);
        // 4 KiB kept of each request that fails to load: long lines.
        const std::string request = "<R>" + std::string(6000, fill);
        for (int i = 0; i < kCalls; ++i) VadrelFiscalDocument(device, request.c_str(), nullptr, 0);
        VadrelDone(device);
        _exit(0);
    };
    pid_t first = fork();
    if (first == 0) host(5, 'a');
    pid_t second = fork();
    if (second == 0) host(6, 'b');
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::map<int64_t, int> linesOf;
    for (const json &line : JournalLines()) {
        ++linesOf[line["pid"].get<int64_t>()];
        if (line["export"] != "VadrelFiscalDocument") continue;
        const std::string request = line["load_failure"]["request"];
        const char fill = line["device"] == 5 ? 'a' : 'b';
        EXPECT_EQ(request, "<R>" + std::string(4093, fill));
    }
    EXPECT_EQ(linesOf[first], kCalls + 2);
    EXPECT_EQ(linesOf[second], kCalls + 2);
}
#endif

}  // namespace
}  // namespace vadrel::test
