// The counters file in the layouts and states that a save meets less often: a
// key line that crosses a page of the file, sections and keys written twice,
// a file moved aside or made read-only between two saves, the host's directory
// replaced while the host runs, a file the host may not write, a lock that
// cannot be taken, and a child process of the host that inherits the driver's
// open files. Through the
// exports, as a host sees it: the result codes, what a registration reads
// back, and the file's bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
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

using CountersFilePaths = DriverTest;

Counters ReadBack(int32_t deviceNumber) {
    TDeviceStatus status{};
    VadrelGetStatus(deviceNumber, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS);
    return {int64_t{status.LastDocNum}, int64_t{status.LastReceiptNum}, int64_t{status.LastShiftNum},
            int64_t{status.SaledValue}, int64_t{status.CashRegValue}};
}

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A receipt of 120 moves the device from {10, 20, 3, 500, 500} to
// {11, 21, 3, 620, 620}: every changed value keeps its width.
std::string ReceiptOf120() { return FiscalRequest("RECEIPT", ReceiptBody(120, 120)); }

// The line "LastDocNum7=10" placed so that the file's first page ends at
// each of its bytes in turn, and at the line's end: the save changes the
// bytes on both sides of the page's end and nothing else.
TEST_F(CountersFilePaths, AKeyLineAcrossTwoPages) {
    const std::string line = "LastDocNum7=10\r\n";
    for (size_t before = 0; before <= line.size(); ++before) {
        SCOPED_TRACE("the page ends " + std::to_string(before) + " bytes into the line");
        const std::string head = "[Counters Configuration]\r\n";
        const std::string comment = "; ";
        const size_t padding = 4096 - before - head.size() - comment.size() - 2;
        const std::string original = head + comment + std::string(padding, '.') + "\r\n" + line +
                                     "LastReceiptNum7=20\r\nLastShiftNum7=3\r\n[Money Counters]\r\n"
                                     "SaledValue7=500\r\nCashRegValue7=500\r\n";
        ASSERT_EQ(original.find(line), 4096 - before);
        WriteDriverFile(kCountersFileName, original);
        RegisterOk(kDevice);
        ASSERT_EQ(Fiscal(kDevice, ReceiptOf120()), 0);
        std::string expected = Replaced(original, line, "LastDocNum7=11\r\n");
        expected = Replaced(expected, "LastReceiptNum7=20", "LastReceiptNum7=21");
        expected = Replaced(expected, "SaledValue7=500", "SaledValue7=620");
        expected = Replaced(expected, "CashRegValue7=500", "CashRegValue7=620");
        EXPECT_EQ(ReadDriverFile(kCountersFileName), expected);
        VadrelDone(kDevice);
        RegisterOk(kDevice);
        EXPECT_EQ(ReadBack(kDevice), (Counters{11, 21, 3, 620, 620}));
        VadrelDone(kDevice);
        registered_.clear();
    }
}

// A section or key written twice: the first key of the first section is the
// one that counts, for the registration that reads it and for the save that
// replaces it. The others stay as they are.
struct DuplicateCase {
    const char *name;
    std::string file;
    Counters loaded;
    Counters saved;                 // after a receipt of 120
    std::vector<std::string> kept;  // lines that must stay as they were
};

TEST_F(CountersFilePaths, SectionsAndKeysWrittenTwice) {
    const DuplicateCase cases[] = {
        {"every key in the first sections, values of the same width",
         "[Counters Configuration]\r\nLastDocNum7=10\r\nLastReceiptNum7=20\r\nLastShiftNum7=3\r\nLASTDOCNUM7=90\r\n"
         "[Money Counters]\r\nSaledValue7=500\r\nCashRegValue7=500\r\nsaledvalue7=999\r\n"
         "[counters configuration]\r\nLastDocNum7=70\r\nLastReceiptNum7=80\r\n[MONEY "
         "COUNTERS]\r\nCashRegValue7=800\r\n",
         {10, 20, 3, 500, 500},
         {11, 21, 3, 620, 620},
         {"LASTDOCNUM7=90\r\n", "saledvalue7=999\r\n",
          "[counters configuration]\r\nLastDocNum7=70\r\nLastReceiptNum7=80\r\n",
          "[MONEY COUNTERS]\r\nCashRegValue7=800\r\n"}},
        {"keys only in the second sections",
         "[Counters Configuration]\r\nLastDocNum7=10\r\nlastdocnum7=90\r\n[Money Counters]\r\nSaledValue7=500\r\n"
         "[COUNTERS CONFIGURATION]\r\nLastDocNum7=70\r\nLastReceiptNum7=80\r\n[money counters]\r\n"
         "SaledValue7=900\r\nCashRegValue7=900\r\n",
         {10, 0, 0, 500, 0},
         {11, 1, 0, 620, 120},
         {"lastdocnum7=90\r\n", "[COUNTERS CONFIGURATION]\r\nLastDocNum7=70\r\nLastReceiptNum7=80\r\n",
          "[money counters]\r\nSaledValue7=900\r\nCashRegValue7=900\r\n"}},
        {"a value that changes width",
         "[Counters Configuration]\r\nLastDocNum7=9\r\nLastReceiptNum7=9\r\nLastShiftNum7=3\r\nLastDocNum7=55\r\n"
         "[Money Counters]\r\nSaledValue7=900\r\nCashRegValue7=900\r\n[Counters Configuration]\r\nLastDocNum7=66\r\n",
         {9, 9, 3, 900, 900},
         {10, 10, 3, 1020, 1020},
         {"LastShiftNum7=3\r\nLastDocNum7=55\r\n", "[Counters Configuration]\r\nLastDocNum7=66\r\n"}},
    };
    for (const DuplicateCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriteDriverFile(kCountersFileName, c.file);
        RegisterOk(kDevice);
        EXPECT_EQ(ReadBack(kDevice), c.loaded);
        ASSERT_EQ(Fiscal(kDevice, ReceiptOf120()), 0);
        EXPECT_EQ(ReadBack(kDevice), c.saved);
        VadrelDone(kDevice);
        RegisterOk(kDevice);
        EXPECT_EQ(ReadBack(kDevice), c.saved) << "the save wrote where the registration does not read";
        VadrelDone(kDevice);
        registered_.clear();
        const std::string after = ReadDriverFile(kCountersFileName);
        for (const std::string &kept : c.kept) EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
    }
}

// --- A file the host may not write, a lock it cannot take ---------------------

// Runs `calls` as a host without the privileges that let root write any
// file: in a child process that has given them up, when this one has them.
// The calls' own answer (0 for all well) comes back as the child's exit code.
#if !defined(_WIN32)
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

// A registration, a receipt and the release, as a host makes them: 0 when
// every call gave what it gives with a writable file, else the step that did
// not. With `fromTheFile`, the counters must have started from the file's.
int RegisterReceiptRelease(bool fromTheFile) {
    if (VadrelInit(kDevice, PortParams("COM1").c_str(), nullptr, 0) != 0) return 1;
    TDeviceStatus status{};
    int step = 0;
    if (VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0) != 0) step = 2;
    if (!step && VadrelGetStatus(kDevice, &status, VADREL_STATUS_DOC_NUMBERS) != 0) step = 3;
    if (!step && fromTheFile && status.LastReceiptNum != 21) step = 4;  // the device record moved on all the same
    VadrelDone(kDevice);
    return step;
}

const std::string kStoredCounters =
    "[Counters Configuration]\r\nLastDocNum7=10\r\nLastReceiptNum7=20\r\nLastShiftNum7=3\r\n"
    "[Money Counters]\r\nSaledValue7=500\r\nCashRegValue7=500\r\n";

// Between two saves of one host the counters file is moved aside, or removed
// and written anew by someone else: the second save writes the file that
// has the name now, never the one moved away.
TEST_F(CountersFilePaths, TheSecondSaveWritesTheFileAtTheNameNow) {
    const std::string path = DriverFilePath(kCountersFileName);
    const std::string aside = DriverFilePath("counters-moved-aside.ini");
    struct Case {
        const char *name;
        std::string written;  // what stands at the name before the second save; empty: nothing
    };
    const Case cases[] = {{"moved aside", ""}, {"moved aside, another file written", kStoredCounters}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteDriverFile(kCountersFileName, kStoredCounters);
        RegisterOk(kDevice);
        TDeviceStatus status{};
        ASSERT_EQ(VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0), 0);
        const std::string moved = ReadDriverFile(kCountersFileName);
        std::remove(aside.c_str());  // Windows renames over no file
        ASSERT_EQ(std::rename(path.c_str(), aside.c_str()), 0);
        if (!c.written.empty()) WriteDriverFile(kCountersFileName, c.written);
        ASSERT_EQ(VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0), 0);
        EXPECT_EQ(ReadDriverFile("counters-moved-aside.ini"), moved) << "the file moved aside was written";
        const std::string now = ReadDriverFile(kCountersFileName);
        EXPECT_NE(now.find("LastReceiptNum7=22"), std::string::npos) << now;
        VadrelDone(kDevice);
        registered_.clear();
        std::remove(aside.c_str());
    }
}

// A read-only counters file is read and never written: the results are those
// of a writable one, the file keeps its bytes, and no temporary file stays.
TEST_F(CountersFilePaths, AReadOnlyFileIsLeftAlone) {
    WriteDriverFile(kCountersFileName, kStoredCounters);
    const std::string path = DriverFilePath(kCountersFileName);
#if defined(_WIN32)
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const int outcome = RegisterReceiptRelease(true);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    // The directory open to all, so that only the file's own mode keeps the
    // unprivileged host from replacing it.
    const std::string directory = HostDir();
    struct stat before {};
    ASSERT_EQ(stat(directory.c_str(), &before), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const int outcome = RunUnprivileged([] { return RegisterReceiptRelease(true); });
    chmod(path.c_str(), 0644);
    chmod(directory.c_str(), before.st_mode & 07777);
    RemoveDriverFile(kExchangeLogFileName);  // written by the unprivileged host
#endif
    EXPECT_EQ(outcome, 0) << "the step that went otherwise than with a writable file";
    EXPECT_EQ(ReadDriverFile(kCountersFileName), kStoredCounters);
    EXPECT_FALSE(DriverFileExists(std::string(kCountersFileName) + ".tmp"));
}

// The host's directory renamed, and another made at its path, while the host
// runs: the driver follows the path. The counters are saved, the log written
// and the scenario read in the directory at the path now, and the directory
// moved away keeps what it held. (A system that does not rename the
// directory of a running program skips this.)
TEST_F(CountersFilePaths, AHostDirectoryReplacedWhileTheHostRunsIsFollowed) {
    namespace fs = std::filesystem;
    const fs::path directory = fs::path(DriverFilePath(kCountersFileName)).parent_path();
    const fs::path moved = directory.string() + "-moved";
    auto readMoved = [&moved](const char *name) {
        std::ifstream in(moved / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    WriteDriverFile(kCountersFileName, kStoredCounters);
    RegisterOk(kDevice);
    ASSERT_EQ(Fiscal(kDevice, ReceiptOf120()), 0);  // from here on the driver's files are known to it

    std::error_code refused;
    fs::remove_all(moved, refused);
    fs::rename(directory, moved, refused);
    if (refused) GTEST_SKIP() << "the directory of the running program cannot be renamed: " << refused.message();
    struct PutBack {
        const fs::path &directory, &moved;
        ~PutBack() {
            std::error_code ignored;
            fs::remove_all(directory, ignored);
            fs::rename(moved, directory, ignored);
        }
    } putBack{directory, moved};
    ASSERT_TRUE(fs::create_directory(directory));
    const std::string movedCounters = readMoved(kCountersFileName), movedLog = readMoved(kExchangeLogFileName);
    WriteDriverFile(kCountersFileName, kStoredCounters);

    EXPECT_EQ(Fiscal(kDevice, ReceiptOf120()), 0);
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastReceiptNum7=22\r\n"), std::string::npos)
        << ReadDriverFile(kCountersFileName);
    EXPECT_NE(ReadDriverFile(kExchangeLogFileName).find("VadrelFiscalDocument"), std::string::npos);
    WriteDriverFile(kScenarioFileName, "program: fail 203 Paper out\r\n");
    EXPECT_EQ(VadrelProgram(kDevice, "<Program/>"), 203) << "the scenario at the path was not read";
    VadrelDone(kDevice);
    registered_.clear();
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastReceiptNum7=22\r\n"), std::string::npos);
    EXPECT_EQ(readMoved(kCountersFileName), movedCounters) << "the counters were saved in the directory moved away";
    EXPECT_EQ(readMoved(kExchangeLogFileName), movedLog) << "the log was written in the directory moved away";
}

#if !defined(_WIN32)
// The lock on the counters file is the file's directory; a host that may not
// read the directory cannot take it. The directory stays searchable, so the
// files inside can still be opened by name.
bool SetLockable(bool lockable) { return chmod(HostDir().c_str(), lockable ? 0755 : 0311) == 0; }

bool SetReadable(bool readable) {
    return chmod(DriverFilePath(kCountersFileName).c_str(), readable ? 0666 : 0222) == 0;
}

// Runs `calls` as an unprivileged host that owns the test's directory and the
// counters file, so that it can take the lock or the reading away and give
// it back (SetLockable, SetReadable) between its calls. The counters file is
// writable by anyone, so that only the lock keeps a save from writing it.
// Owners and modes are put back afterwards.
int RunAsOwnerOfTheFiles(const std::function<int()> &calls) {
    const std::string directory = HostDir();
    const std::string path = DriverFilePath(kCountersFileName);
    struct stat before {};
    if (stat(directory.c_str(), &before) != 0 || chmod(path.c_str(), 0666) != 0) return 92;
    const bool root = geteuid() == 0;
    if (root && (chown(directory.c_str(), 65534, 65534) != 0 || chown(path.c_str(), 65534, 65534) != 0)) return 93;
    const int outcome = RunUnprivileged(calls);
    if (root) {
        chown(directory.c_str(), before.st_uid, before.st_gid);
        chown(path.c_str(), before.st_uid, before.st_gid);
    }
    chmod(directory.c_str(), before.st_mode & 07777);
    chmod(path.c_str(), 0644);
    RemoveDriverFile(kExchangeLogFileName);  // written by the unprivileged host
    return outcome;
}

// A registration that cannot read the counters file, while the file is there,
// cannot know the stored counters: it fails, and nothing the host does with
// that device number can write over them, not even once the file can be read
// again. From then on the device starts from the stored counters.
TEST_F(CountersFilePaths, ARegistrationThatCannotReadTheStoredCountersFails) {
    struct Case {
        const char *name;
        bool (*allow)(bool);
    };
    const Case cases[] = {{"the lock cannot be taken", SetLockable}, {"the file may not be read", SetReadable}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteDriverFile(kCountersFileName, kStoredCounters);
        const int outcome = RunAsOwnerOfTheFiles([&c] {
            if (!c.allow(false)) return 90;
            ClearEvents();
            const int32_t registered = VadrelInit(kDevice, PortParams("COM1").c_str(), RecordEvent, 0);
            const std::vector<Ev> events = Events();
            if (!c.allow(true)) return 91;
            TDeviceStatus status{};
            const int32_t receipt = VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0);
            VadrelDone(kDevice);
            if (registered != 200) return 10;
            const std::vector<Ev> expected = {{kDevice, 2, "Driver initializing"},
                                              {kDevice, 1, "Driver initializing error"}};
            if (events != expected) return 11;
            if (receipt != 202) return 12;  // no such device
            if (ReadDriverFile(kCountersFileName) != kStoredCounters) return 13;
            const int step = RegisterReceiptRelease(true);
            return step == 0 ? 0 : 20 + step;
        });
        EXPECT_EQ(outcome, 0) << "the step that went otherwise";
        EXPECT_EQ(ReadDriverFile(kCountersFileName),
                  "[Counters Configuration]\r\nLastDocNum7=11\r\nLastReceiptNum7=21\r\nLastShiftNum7=3\r\n"
                  "[Money Counters]\r\nSaledValue7=620\r\nCashRegValue7=620\r\n");
    }
}

// Runs `calls` in a child process, which ends with exit() as a host's child
// does, running every exit handler of the driver; gives its exit code.
int InChildProcess(const std::function<int()> &calls) {
    std::fflush(nullptr);  // nothing of this process's buffers is written twice
    pid_t child = fork();
    if (child == 0) std::exit(calls());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 94;
    return WEXITSTATUS(status);
}

// A file made read-only between two saves of one host is not written by the
// second, though the host has saved through it before.
TEST_F(CountersFilePaths, AFileMadeReadOnlyBetweenTwoSavesIsLeftAlone) {
    WriteDriverFile(kCountersFileName, kStoredCounters);
    const int outcome = RunAsOwnerOfTheFiles([] {
        if (VadrelInit(kDevice, PortParams("COM1").c_str(), nullptr, 0) != 0) return 1;
        TDeviceStatus status{};
        if (VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0) != 0) return 2;
        if (chmod(DriverFilePath(kCountersFileName).c_str(), 0444) != 0) return 90;
        const std::string before = ReadDriverFile(kCountersFileName);
        const int32_t second = VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0);
        const std::string after = ReadDriverFile(kCountersFileName);
        VadrelDone(kDevice);
        if (second != 0) return 3;
        return after == before ? 0 : 4;
    });
    EXPECT_EQ(outcome, 0) << "the step that went otherwise";
}

// A child process of the host that closes what it inherited and opens files
// of its own, which take the same numbers: neither the driver's calls in the
// child nor the child's end, where exit() runs the driver's exit handlers,
// close them. What the child writes to its files waits in its buffers until
// exit() flushes them, after those handlers: it reaches the files only
// through numbers that are still the child's.
TEST_F(CountersFilePaths, AChildsOwnFilesUnderInheritedNumbersStayOpen) {
    constexpr int kOwnFiles = 24;
    auto ownFile = [](int i) { return "child-own-" + std::to_string(i) + ".txt"; };
    RegisterOk(kDevice);
    TDeviceStatus status{};
    ASSERT_EQ(VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0), 0);
    for (const bool callsTheDriver : {true, false}) {
        SCOPED_TRACE(callsTheDriver ? "the child calls the driver, then ends" : "the child only ends");
        const int outcome = InChildProcess([&] {
            for (int fd = 3; fd < 256; ++fd) close(fd);
            for (int i = 0; i < kOwnFiles; ++i) {
                FILE *own = std::fopen(DriverFilePath(ownFile(i)).c_str(), "w");
                if (!own) return 90;
                std::fputs("flushed at the end\n", own);  // left open: exit() flushes and closes it
            }
            TDeviceStatus status{};
            if (callsTheDriver && VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0) != 0) return 1;
            return 0;
        });
        EXPECT_EQ(outcome, 0) << "1: the call failed";
        for (int i = 0; i < kOwnFiles; ++i) {
            EXPECT_EQ(ReadDriverFile(ownFile(i)), "flushed at the end\n") << "a file of the child's was closed or taken";
            RemoveDriverFile(ownFile(i));
        }
    }
}

// A device registered while the lock could be taken, whose saves then cannot
// take it: the saves write nothing, and every call answers as it would with
// the lock. A process keeps the directory open from one save to the next, so
// the saves are made by a child process of the host, which must open it.
TEST_F(CountersFilePaths, SavesThatCannotTakeTheLockWriteNothing) {
    WriteDriverFile(kCountersFileName, kStoredCounters);
    const int outcome = RunAsOwnerOfTheFiles([] {
        if (VadrelInit(kDevice, PortParams("COM1").c_str(), nullptr, 0) != 0) return 1;
        if (!SetLockable(false)) return 90;
        const int step = InChildProcess([] {
            TDeviceStatus status{};
            int step = 0;
            if (VadrelFiscalDocument(kDevice, ReceiptOf120().c_str(), &status, 0) != 0) step = 2;
            if (!step && VadrelGetStatus(kDevice, &status, VADREL_STATUS_DOC_NUMBERS) != 0) step = 3;
            if (!step && status.LastReceiptNum != 21) step = 4;
            VadrelDone(kDevice);
            return step;
        });
        VadrelDone(kDevice);
        if (!SetLockable(true)) return 91;
        return step;
    });
    EXPECT_EQ(outcome, 0) << "the step that went otherwise than with the lock";
    EXPECT_EQ(ReadDriverFile(kCountersFileName), kStoredCounters);
}
#endif

}  // namespace
}  // namespace vadrel::test
