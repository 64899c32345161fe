// A locked file's replacement against the system calls that make it survive a
// power cut (see recorded_system_calls.h): the order of the flushes, the
// rename and the close, and what each failure leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "recorded_system_calls.h"

namespace vadrel::platform {
namespace {

using test::Call;
using test::IndexOf;
using test::StartRecording;
using test::StopRecording;

std::string TestPath(const std::string &name) { return HostDirectory() + name; }

// The directory as the system names it: no separator at the end.
std::string DirectoryName() {
    std::string directory = HostDirectory();
    directory.pop_back();
    return directory;
}

void WriteFile(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The temporary file's data is flushed and the file closed before the rename,
// and the directory flushed after it; each of them can fail.
TEST(DurableReplace, TheDataThenTheRenameReachTheDisk) {
    const std::string path = TestPath("durable.ini");
    const std::string temporary = path + ".tmp";
    const Call flushData{"fdatasync", temporary}, closeData{"close", temporary}, renamed{"rename", path},
        flushDirectory{"fsync", DirectoryName()};
    struct Case {
        const char *name;
        Call failing;
        int error;
        std::string failedPath;  // empty: the replacement succeeds
        bool replaced;           // the new contents are at the name afterwards
        bool unsynced;           // the replacement went through, its directory unflushed
    };
    const Case cases[] = {
        {"nothing fails", {}, 0, "", true, false},
        {"the flush of the data fails", flushData, EIO, temporary, false, false},
        {"the close of the written file fails", closeData, EDQUOT, temporary, false, false},
        {"the rename fails", renamed, ENOSPC, path, false, false},
        // After the rename the new file is in place: not a failed replacement.
        {"the flush of the directory fails", flushDirectory, EIO, "", true, true},
        {"the file system cannot flush a directory", flushDirectory, EINVAL, "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, "old contents");
        TLockedFile file(path);
        ASSERT_TRUE(file.Locked());
        StartRecording(c.failing, c.error);
        const TFileStatus status = file.Replace("new contents");
        const std::vector<Call> calls = StopRecording();

        EXPECT_EQ(status.Ok(), c.failedPath.empty()) << DescribeFileStatus(status);
        if (!c.failedPath.empty()) {
            EXPECT_EQ(status.SystemError, c.error);
            EXPECT_EQ(status.Path, c.failedPath);
        }
        EXPECT_EQ(ReadFile(path), c.replaced ? "new contents" : "old contents");
        if (status.Ok()) {
            const TFileStatus &directory = file.DirectorySync();
            EXPECT_EQ(directory.Ok(), !c.unsynced) << DescribeFileStatus(directory);
            if (c.unsynced) {
                EXPECT_EQ(directory.SystemError, c.error);
                EXPECT_EQ(directory.Path, DirectoryName());
            }
        }
        EXPECT_FALSE(Exists(temporary));
        if (c.replaced) {
            // Nothing of the old file's handle is left: the next write goes
            // into the file at the name.
            ASSERT_TRUE(file.WriteInPlace(0, "N").Ok());
            EXPECT_EQ(ReadFile(path), "New contents");
        }

        const size_t flushAt = IndexOf(calls, flushData), closeAt = IndexOf(calls, closeData),
                     renameAt = IndexOf(calls, renamed), directoryAt = IndexOf(calls, flushDirectory);
        if (c.failing.op.empty() || c.failing == flushDirectory) {
            ASSERT_LT(directoryAt, calls.size()) << "the directory was not flushed";
            EXPECT_LT(flushAt, closeAt) << "the data was not flushed before the file was closed";
            EXPECT_LT(closeAt, renameAt) << "the written file was not closed before the rename";
            EXPECT_LT(renameAt, directoryAt) << "the directory was flushed before the rename";
        }
        if (c.failing == flushData || c.failing == closeData) {
            EXPECT_EQ(renameAt, calls.size()) << "renamed all the same";
        }
    }
    std::remove(path.c_str());
}

// The directory is locked by its handle. When its path leads elsewhere by
// the time of the replacement (the directory renamed, another made at its
// path), the temporary file, the rename and the flush all stay in the
// locked directory: the file is never replaced in one directory while
// another is flushed.
TEST(DurableReplace, EverythingHappensInTheLockedDirectory) {
    const std::string locked = TestPath("locked-dir"), movedAway = TestPath("moved-away");
    std::filesystem::remove_all(locked);
    std::filesystem::remove_all(movedAway);
    ASSERT_TRUE(std::filesystem::create_directory(locked));
    WriteFile(locked + "/file.ini", "old contents");
    {
        TLockedFile file(locked + "/file.ini");
        ASSERT_TRUE(file.Locked());
        std::filesystem::rename(locked, movedAway);
        ASSERT_TRUE(std::filesystem::create_directory(locked));
        StartRecording();
        const TFileStatus status = file.Replace("new contents");
        const std::vector<Call> calls = StopRecording();
        EXPECT_TRUE(status.Ok()) << DescribeFileStatus(status);
        EXPECT_LT(IndexOf(calls, {"rename", movedAway + "/file.ini"}), calls.size());
        EXPECT_LT(IndexOf(calls, {"fsync", movedAway}), calls.size());
    }
    EXPECT_EQ(ReadFile(movedAway + "/file.ini"), "new contents");
    EXPECT_TRUE(std::filesystem::is_empty(locked)) << "written in the directory now at the path";
    EXPECT_FALSE(Exists(movedAway + "/file.ini.tmp"));
    std::filesystem::remove_all(locked);
    std::filesystem::remove_all(movedAway);
}

// A write in place, the steady save, flushes nothing: its cost stays one write.
TEST(DurableReplace, AWriteInPlaceFlushesNothing) {
    const std::string path = TestPath("in-place.ini");
    WriteFile(path, "old contents");
    {
        TLockedFile file(path);
        ASSERT_TRUE(file.Locked());
        StartRecording();
        EXPECT_TRUE(file.WriteInPlace(0, "OLD").Ok());
        const std::vector<Call> calls = StopRecording();
        for (const Call &call : calls)
            EXPECT_TRUE(call.op != "fdatasync" && call.op != "fsync") << call.op << " " << call.target;
    }
    EXPECT_EQ(ReadFile(path), "OLD contents");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vadrel::platform
