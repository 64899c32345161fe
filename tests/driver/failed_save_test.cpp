// A counters save that fails: the document stands (result 0, the device's
// counters move on), the host is told with an error event, the exchange log
// with a "Counters" block, the next save writes what the failed one missed,
// and a release whose save fails names the counters it loses.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

constexpr int32_t kDevice = 7;
const std::string kPrinted = "The fiscal printing has been successfully completed";
const std::string kNotSaved = "The counters could not be saved: ";

using FailedSave = DriverTest;

bool StartsWith(const std::string &text, const std::string &start) { return text.rfind(start, 0) == 0; }

// The exchange log's "Counters" blocks, each without its heading.
std::vector<std::string> CountersBlocks() {
    const std::string log = ReadDriverFile(kExchangeLogFileName);
    const std::string heading = LogHeading("Counters");
    std::vector<std::string> blocks;
    for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at)) {
        at += heading.size();
        const size_t end = log.find("\r\n\r\n", at);
        blocks.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return blocks;
}

// Each document that saves, with a directory standing at the counters
// file's name: no save can write it, not even root's. The document's own
// events come first, then the error event; the log says the same.
TEST_F(FailedSave, TheDocumentStandsAndTheHostIsTold) {
    struct Case {
        const char *name;
        std::string request;
        std::vector<Ev> ownEvents;
        Counters after;  // from {0, 0, 0, 0, 0}
    };
    const Case cases[] = {
        {"a receipt",
         FiscalRequest("RECEIPT", ReceiptBody(120, 120)),
         {{kDevice, 4, "Start the fiscal printing"}, {kDevice, 10, kPrinted}},
         {1, 1, 0, 120, 120}},
        {"a collection", FiscalRequest("COLLECTALL", ""), {{kDevice, 10, kPrinted}}, {1, 0, 0, 0, 0}},
        {"a Z report", ReportRequest("Z"), {{kDevice, 10, kPrinted}}, {0, 0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MakeSubdirectory(kCountersFileName));
        RemoveDriverFile(kExchangeLogFileName);
        RegisterOk(kDevice);
        ClearEvents();
        EXPECT_EQ(Fiscal(kDevice, c.request), 0) << "the document was made";
        const std::vector<Ev> events = Events();
        ASSERT_EQ(events.size(), c.ownEvents.size() + 1);
        EXPECT_EQ(std::vector<Ev>(events.begin(), events.end() - 1), c.ownEvents);
        const Ev &told = events.back();
        EXPECT_EQ(told.kind, 1);
        EXPECT_TRUE(StartsWith(told.text, kNotSaved + DriverFilePath(kCountersFileName) + ": ")) << told.text;
        EXPECT_GT(told.text.size(), kNotSaved.size() + DriverFilePath(kCountersFileName).size() + 2) << "no reason";
        ASSERT_EQ(CountersBlocks().size(), 1u);
        EXPECT_EQ(CountersBlocks()[0], told.text);
        EXPECT_EQ(StatusOf(kDevice).counters, c.after) << "the device's counters moved on";
        EXPECT_EQ(ReadLastError(kDevice).code, 0) << "a success leaves the register as it was";
        VadrelDone(kDevice);
        registered_.clear();
        RemoveSubdirectory(kCountersFileName);
    }
}

// A save that has to rewrite the file (the device's keys are added) fails
// while another file stands at the temporary file's name, which the save
// never writes through. The error event names that file and the system's
// error; once it is gone, the next save writes every counter the failed one
// missed, and the release saves without a word.
TEST_F(FailedSave, TheNextSaveWritesWhatTheFailedOneMissed) {
    const std::string other = "[Counters Configuration]\r\nLastDocNum5=4\r\n";
    WriteDriverFile(kCountersFileName, other);
    WriteDriverFile("someone-elses.txt", "kept");
    const std::string temporary = DriverFilePath(kCountersFileName) + ".tmp";
    std::filesystem::create_hard_link(DriverFilePath("someone-elses.txt"), temporary);
    RegisterOk(kDevice);
    ClearEvents();
    ASSERT_EQ(Fiscal(kDevice, FiscalRequest("RECEIPT", ReceiptBody(120, 120))), 0);
    std::vector<Ev> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, 1);
    EXPECT_TRUE(StartsWith(events[2].text, kNotSaved + temporary + ": ")) << events[2].text;
    EXPECT_NE(events[2].text.find(" (error "), std::string::npos) << "the system's error: " << events[2].text;
    EXPECT_EQ(ReadDriverFile(kCountersFileName), other);
    EXPECT_EQ(ReadDriverFile("someone-elses.txt"), "kept");

    std::filesystem::remove(temporary);
    ClearEvents();
    ASSERT_EQ(Fiscal(kDevice, FiscalRequest("RECEIPT", ReceiptBody(100, 100))), 0);
    EXPECT_EQ(Events().size(), 2u) << "no error event";
    EXPECT_EQ(FileCounters(kDevice), (Counters{2, 2, 0, 220, 220}));
    VadrelDone(kDevice);
    registered_.clear();
    EXPECT_EQ(CountersBlocks().size(), 1u) << "only the failed save is in the log";
    RemoveDriverFile("someone-elses.txt");
}

// The release's save is the counters' last chance: when it fails, the log
// holds them as the counters file's lines, to be put back by hand.
TEST_F(FailedSave, TheReleaseNamesTheCountersItLoses) {
    ASSERT_TRUE(MakeSubdirectory(kCountersFileName));
    RegisterOk(kDevice);
    ASSERT_EQ(Fiscal(kDevice, FiscalRequest("RECEIPT", ReceiptBody(120, 120))), 0);
    ClearEvents();
    VadrelDone(kDevice);
    registered_.clear();
    EXPECT_EQ(Events(), std::vector<Ev>{}) << "a release delivers no events";
    const std::vector<std::string> blocks = CountersBlocks();
    ASSERT_EQ(blocks.size(), 2u) << "the receipt's, then the release's";
    const std::string lost =
        "\r\nDevice 7 was released, and these counters of it are lost:\r\n"
        "[Counters Configuration]\r\nLastDocNum7=1\r\nLastReceiptNum7=1\r\nLastShiftNum7=0\r\n"
        "[Money Counters]\r\nSaledValue7=120\r\nCashRegValue7=120";
    EXPECT_TRUE(StartsWith(blocks[1], kNotSaved + DriverFilePath(kCountersFileName) + ": ")) << blocks[1];
    ASSERT_GE(blocks[1].size(), lost.size());
    EXPECT_EQ(blocks[1].substr(blocks[1].size() - lost.size()), lost);
    RemoveSubdirectory(kCountersFileName);
}

// A counters file the host may read but not write: the error event carries
// the system's "access denied" text and number.
#if !defined(_WIN32)
// Runs `calls` as a host that the file's mode binds: in a child process
// that has given up root's privileges, when this one has them. The calls'
// answer (0 for all well) comes back as the child's exit code.
int RunUnprivileged(const std::function<int()> &calls) {
    if (geteuid() != 0) return calls();
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        _exit(calls());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 91;
    return WEXITSTATUS(status);
}
#endif

// 0 when a receipt on a read-only file answers 0 and tells the host, else
// the step that went otherwise.
int ReceiptOnAReadOnlyFile() {
    if (VadrelInit(kDevice, PortParams("COM1").c_str(), RecordEvent, 0) != 0) return 1;
    ClearEvents();
    TDeviceStatus status{};
    const int32_t result =
        VadrelFiscalDocument(kDevice, FiscalRequest("RECEIPT", ReceiptBody(120, 120)).c_str(), &status, 0);
    const std::vector<Ev> events = Events();
    VadrelDone(kDevice);
    if (result != 0) return 2;
    if (events.size() != 3 || events[2].kind != 1) return 3;
    const std::string &text = events[2].text;
    if (!StartsWith(text, kNotSaved + DriverFilePath(kCountersFileName) + ": ")) return 4;
#if defined(_WIN32)
    if (text.find(" (error 5)") == std::string::npos) return 5;
#else
    if (text.find(" (error 13)") == std::string::npos) return 5;
#endif
    return 0;
}

TEST_F(FailedSave, AReadOnlyFileIsNamedWithTheSystemsError) {
    const std::string stored = "[Counters Configuration]\r\nLastDocNum7=10\r\n";
    WriteDriverFile(kCountersFileName, stored);
    const std::string path = DriverFilePath(kCountersFileName);
#if defined(_WIN32)
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const int outcome = ReceiptOnAReadOnlyFile();
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    // The directory open to all, so that only the file's own mode keeps the
    // unprivileged host from replacing it.
    struct stat before {};
    ASSERT_EQ(stat(HostDir().c_str(), &before), 0);
    ASSERT_EQ(chmod(HostDir().c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const int outcome = RunUnprivileged(ReceiptOnAReadOnlyFile);
    chmod(path.c_str(), 0644);
    chmod(HostDir().c_str(), before.st_mode & 07777);
#endif
    EXPECT_EQ(outcome, 0) << "the step that went otherwise";
    EXPECT_EQ(ReadDriverFile(kCountersFileName), stored);
    RemoveDriverFile(kExchangeLogFileName);  // perhaps written by the unprivileged host
}

}  // namespace
}  // namespace vadrel::test
