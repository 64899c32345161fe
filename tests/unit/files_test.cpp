// The platform's file functions: what each reads and writes, and the status
// each gives when it cannot.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <csignal>
#endif

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

std::string TestPath(const std::string &name) { return HostDirectory() + name; }

// Truncation matters because the cases of one test write to the same path: a short text must not
// keep the tail of a longer one.
void WriteFile(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// Read in binary, so that line ends are compared as the bytes that stand in the file on every
// platform.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

using Kind = TFileStatus::Kind;

// The line is returned with its line end, and the bound covers that end too. Reaching the bound is
// no failure: the status is still a success and the line is cut there.
TEST(Files, FirstLineStopsAtTheLineEndOrTheBound) {
    const std::string path = TestPath("first-line.txt");
    struct LineCase {
        const char *name;
        std::string contents;
        size_t longest;
        std::string line;
    };
    // With a bound of 100, 99 characters and their line feed just fit. The last two cases put the
    // line feed at byte 4097 and at byte 4096, on the two sides of a 4096-byte boundary, where a
    // line put together from several reads could lose or repeat a byte.
    const LineCase cases[] = {
        {"one line", "202 Jam\r\nsecond\r\n", 100, "202 Jam\r\n"},
        {"no line end", "202 Jam", 100, "202 Jam"},
        {"empty file", "", 100, ""},
        {"an empty first line", "\nsecond", 100, "\n"},
        {"a line longer than the bound", std::string(10000, 'x') + "\nsecond", 5000, std::string(5000, 'x')},
        {"a line exactly the bound", std::string(99, 'x') + "\nsecond", 100, std::string(99, 'x') + "\n"},
        {"the line end in the second read", std::string(4096, 'x') + "\nsecond", 1 << 16,
         std::string(4096, 'x') + "\n"},
        {"the line end right after the first read", std::string(4095, 'x') + "\nsecond", 1 << 16,
         std::string(4095, 'x') + "\n"},
    };
    for (const LineCase &c : cases) {
        WriteFile(path, c.contents);
        // The old text must be replaced, not added to, even when the file is empty and there is
        // nothing to read.
        std::string line = "stale";
        TFileStatus status = ReadFirstLine(path, line, c.longest);
        EXPECT_TRUE(status.Ok()) << c.name << ": " << DescribeFileStatus(status);
        EXPECT_EQ(line, c.line) << c.name;
    }
    std::remove(path.c_str());
}

TEST(Files, ReadsSayWhatStoodInTheWay) {
    const std::string missing = TestPath("no-such-file.txt");
    const std::string directory = HostDirectory();
    const std::string large = TestPath("large.txt");
    WriteFile(large, std::string(100, 'x'));
    // Filled beforehand, so that the empty string expected after the failed read shows that the
    // function cleared it.
    std::string contents = "stale";
    TFileStatus status = ReadRegularFile(missing, contents);
    EXPECT_EQ(status.Outcome, Kind::Missing);
    EXPECT_EQ(status.Path, missing);
    EXPECT_NE(status.SystemError, 0);
    EXPECT_EQ(contents, "");
    EXPECT_EQ(ReadFirstLine(missing, contents, 10).Outcome, Kind::Missing);
    EXPECT_EQ(ReadRegularFile(directory, contents).Outcome, Kind::NotRegular);
    EXPECT_EQ(ReadFirstLine(directory, contents, 10).Outcome, Kind::NotRegular);
    // One byte over the bound refuses the whole file and hands back nothing, where ReadFirstLine
    // would cut the text; the same 100 bytes are read when the bound is 100.
    status = ReadRegularFile(large, contents, 99);
    EXPECT_EQ(status.Outcome, Kind::TooLarge);
    EXPECT_EQ(contents, "");
    EXPECT_TRUE(ReadRegularFile(large, contents, 100).Ok());
    EXPECT_EQ(contents.size(), 100u);
    std::remove(large.c_str());
}

TEST(Files, AppendAndRemoveSayWhyTheyFailed) {
    const std::string path = TestPath("append.log");
    // The appended text is compared as a whole, so a file left by an earlier run has to go first.
    std::remove(path.c_str());
    ASSERT_TRUE(AppendToFile(path, "one\r\n").Ok());
    ASSERT_TRUE(AppendToFile(path, "two\r\n").Ok());
    EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
    EXPECT_TRUE(RemoveFile(path).Ok());
    // The second removal finds nothing at the path, and that is reported as Missing, not as
    // success.
    TFileStatus status = RemoveFile(path);
    EXPECT_EQ(status.Outcome, Kind::Missing);
    EXPECT_EQ(status.Path, path);

    const std::string unreachable = TestPath("no-such-directory/append.log");
    status = AppendToFile(unreachable, "x");
    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Path, unreachable);
    EXPECT_NE(status.SystemError, 0);
    std::string described = DescribeFileStatus(status);
    // A search backwards from position 0 can match only at the start, so this checks that the
    // description begins with the path.
    EXPECT_EQ(described.rfind(unreachable + ": ", 0), 0u) << described;
    EXPECT_NE(described.find("(error " + std::to_string(status.SystemError) + ")"), std::string::npos) << described;
}

#if defined(__linux__)
// A device that takes no bytes: the write fails after the open succeeded.
TEST(Files, AppendReportsAFailedWrite) {
    TFileStatus status = AppendToFile("/dev/full", "block\r\n");
    EXPECT_EQ(status.Outcome, Kind::Failed);
    EXPECT_EQ(status.SystemError, ENOSPC);
}

// A write that stops short at the file size limit, and whose rest then fails.
TEST(Files, AppendReportsAShortWrite) {
    const std::string path = TestPath("short.log");
    std::remove(path.c_str());
    ASSERT_TRUE(AppendToFile(path, std::string(100, 'a')).Ok());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write goes past the limit; with it ignored,
    // the write fails with EFBIG and the test can look at the status.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The file already holds 100 bytes, so 50 of the next 100 fit and the rest are refused. Just
    // the soft limit is lowered, which lets the process raise it again afterwards.
    limited.rlim_cur = 150;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    TFileStatus status = AppendToFile(path, std::string(100, 'b'));
    // Put back before anything is checked, because the limit holds for every file the process
    // writes, a test report included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(status.Outcome, Kind::Failed);
    EXPECT_EQ(status.SystemError, EFBIG);
    // The 50 bytes that went in before the failure stay in the file: 100 + 50 = 150.
    EXPECT_EQ(ReadFile(path).size(), 150u);
    std::remove(path.c_str());
}
#endif

}  // namespace
}  // namespace vadrel::platform
