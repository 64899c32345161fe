// The console's own file commands: what they do to the driver's files, and
// the reason they give when the system refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/driver_files.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

// Only SetFault is given a code and a message here; the other kinds go with 0 and an empty text.
ConsoleStatement Command(ConsoleStatement::Kind kind, int32_t code = 0, std::string message = {}) {
    return ConsoleStatement{kind, code, std::move(message), {}};
}

// Binary mode keeps "\r\n" as it is on Windows, so line ends can be compared. A file that cannot
// be opened reads as an empty string.
std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The commands work in the driver's own directory, so counters and a fault file already there are
// lost when these tests run.
class ConsoleFiles : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        std::error_code ignored;
        // A test may have left a directory under one of these names, hence remove_all. The error
        // code keeps a refusal from throwing out of SetUp or TearDown.
        for (const char *name : {kCountersFileName, kFaultFileName})
            std::filesystem::remove_all(DriverFilesDirectory() + name, ignored);
    }
};

TEST_F(ConsoleFiles, FaultIsWrittenAndRemoved) {
    const std::string path = DriverFilesDirectory() + kFaultFileName;
    { std::ofstream(path, std::ios::binary) << "old first line\r\nold second line\r\n"; }
    ConsoleOutcome written =
        RunConsoleCommand(Command(ConsoleStatement::Kind::SetFault, 202, "Device not ready"), false);
    EXPECT_TRUE(written.done) << written.message;
    // The file held two lines before, so this also shows that the old contents are replaced and
    // not just overwritten at the start.
    EXPECT_EQ(Contents(path), "202 Device not ready\r\n");
    EXPECT_TRUE(RunConsoleCommand(Command(ConsoleStatement::Kind::ClearFault), false).done);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Clearing a fault that is not there counts as done; only the message differs. rfind with
    // position 0 tests for a beginning.
    ConsoleOutcome again = RunConsoleCommand(Command(ConsoleStatement::Kind::ClearFault), false);
    EXPECT_TRUE(again.done);
    EXPECT_EQ(again.message.rfind("no fault file to remove", 0), 0u) << again.message;
}

// A directory where a file should be: each command fails, and says which path
// and what the system answered.
TEST_F(ConsoleFiles, AFailedFileOperationSaysWhy) {
    const struct {
        const char *name;
        ConsoleStatement command;
        const char *file;
    } cases[] = {
        {"fault", Command(ConsoleStatement::Kind::SetFault, 202, "Device not ready"), kFaultFileName},
        {"fault clear", Command(ConsoleStatement::Kind::ClearFault), kFaultFileName},
        {"counters clear", Command(ConsoleStatement::Kind::ClearCounters), kCountersFileName},
    };
    for (const auto &c : cases) {
        const std::string path = DriverFilesDirectory() + c.file;
        // The directory is empty, and std::filesystem::remove deletes an empty directory without
        // complaint. A clear command must therefore refuse a directory itself to pass.
        ASSERT_TRUE(std::filesystem::create_directory(path)) << c.name;
        ConsoleOutcome outcome = RunConsoleCommand(c.command, false);
        EXPECT_FALSE(outcome.done) << c.name;
        EXPECT_NE(outcome.message.find(path + ": "), std::string::npos) << c.name << ": " << outcome.message;
        EXPECT_NE(outcome.message.find("(error "), std::string::npos) << c.name << ": " << outcome.message;
        // Two cases use the fault file's name, so the directory must go before the next one is
        // created, or the assertion above ends the test.
        std::filesystem::remove_all(path);
    }
}

}  // namespace
}  // namespace vadrel::console
