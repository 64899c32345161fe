// The live panel's replacement of a control file (the fault file, the
// scenario file) against the system calls that make it survive a power cut
// (see recorded_system_calls.h): as durable as the driver's counters file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel/control_files.h"
#include "platform/platform.h"
#include "recorded_system_calls.h"

namespace vadrel::test {
namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Where the first call of `op` on a file whose path starts with `start`
// stands; calls.size() when there is none.
size_t IndexOfStart(const std::vector<Call> &calls, const std::string &op, const std::string &start) {
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == op && calls[i].target.rfind(start, 0) == 0) return i;
    return calls.size();
}

TEST(DurableControlFile, TheDataThenTheRenameReachTheDisk) {
    const std::string directory = platform::HostDirectory() + "control-files";
    const std::string target = directory + "/FRNextOpError.txt";
    // The temporary file has a new hidden name beside the target each time.
    const std::string temporaries = directory + "/.FRNextOpError.txt.";
    const Call flushData{"fdatasync", temporaries + "*"}, closeData{"close", temporaries + "*"},
        renamed{"rename", target}, flushDirectory{"fsync", directory};
    struct Case {
        const char *name;
        Call failing;
        int error;
        bool done;  // the write answers done, with the new contents at the name
    };
    const Case cases[] = {
        {"nothing fails", {}, 0, true},
        {"the flush of the data fails", flushData, EIO, false},
        {"the close of the written file fails", closeData, EDQUOT, false},
        // After the rename the new file is in place: the write is done.
        {"the flush of the directory fails", flushDirectory, EIO, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(directory);
        ASSERT_TRUE(std::filesystem::create_directory(directory));
        std::ofstream(target, std::ios::binary) << "202 Old fault\r\n";
        console::ControlDirectory control(directory + "/");
        StartRecording(c.failing, c.error);
        const console::ControlOutcome outcome = control.Write("FRNextOpError.txt", "203 New fault\r\n");
        const std::vector<Call> calls = StopRecording();

        EXPECT_EQ(outcome.Done(), c.done) << outcome.message;
        EXPECT_EQ(ReadFile(target), c.done ? "203 New fault\r\n" : "202 Old fault\r\n");
        size_t files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(directory)) files += entry.exists();
        EXPECT_EQ(files, 1u) << "a temporary file was left behind";

        const size_t flushAt = IndexOfStart(calls, "fdatasync", temporaries),
                     closeAt = IndexOfStart(calls, "close", temporaries), renameAt = IndexOf(calls, renamed),
                     directoryAt = IndexOf(calls, flushDirectory);
        if (c.done) {
            EXPECT_LT(flushAt, calls.size()) << "the data was not flushed";
            EXPECT_LT(directoryAt, calls.size()) << "the directory was not flushed";
            EXPECT_LT(flushAt, closeAt) << "the data was not flushed before the file was closed";
            EXPECT_LT(closeAt, renameAt) << "the written file was not closed before the rename";
            EXPECT_LT(renameAt, directoryAt) << "the directory was flushed before the rename";
        } else {
            EXPECT_EQ(renameAt, calls.size()) << "renamed all the same";
        }
    }
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace vadrel::test
