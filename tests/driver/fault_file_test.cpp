// The fault file as registration reads it: only its first line, however large
// the file behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "driver_fixture.h"

namespace vadrel::test {
namespace {

// Bytes this process has read from files so far, where the system counts
// them; nothing where it does not.
std::optional<uint64_t> BytesReadSoFar() {
#if defined(_WIN32)
    IO_COUNTERS counters{};
    if (!GetProcessIoCounters(GetCurrentProcess(), &counters)) return std::nullopt;
    return counters.ReadTransferCount;
#else
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    return std::nullopt;
#endif
}

// Whether the counter above moves when a file is read here.
bool ReadsAreCounted() {
    WriteDriverFile("counted.bin", std::string(256 << 10, 'c'));
    std::optional<uint64_t> before = BytesReadSoFar();
    std::string contents = ReadDriverFile("counted.bin");
    std::optional<uint64_t> after = BytesReadSoFar();
    RemoveDriverFile("counted.bin");
    return before && after && contents.size() == (256u << 10) && *after - *before >= (256u << 10);
}

// `head` followed by zero bytes up to `size`, without the disk space for them
// where the file system allows.
bool MakeSparseFile(const std::string &path, const std::string &head, uint64_t size) {
#if defined(_WIN32)
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // where it is known
    DWORD written = 0;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    bool made = WriteFile(file, head.data(), static_cast<DWORD>(head.size()), &written, nullptr) &&
                written == head.size() && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return made;
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool made = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    return made;
#endif
}

constexpr uint64_t kGiB = uint64_t{1} << 30;
// The most that registration may read of any fault file: the first line's
// bound, and the counters file and a little more beside it.
constexpr uint64_t kLargestRead = uint64_t{1} << 20;

class FaultFile : public DriverTest {
protected:
    void TearDown() override {
        RemoveDriverFile(kFaultFileName);
        DriverTest::TearDown();
    }
};

// Registration reads the first line and stops: the fault is in force whatever
// follows it, and the bytes read stay within the line's bound, so neither the
// time nor the memory of the registration depends on the size of the file.
TEST_F(FaultFile, OnlyTheFirstLineOfAHugeFileIsRead) {
    const bool counted = ReadsAreCounted();
    if (!counted) std::printf("fault file: this system does not count the bytes a process reads\n");
    struct SizeCase {
        const char *name;
        std::string head;
        uint64_t size;
    };
    const SizeCase cases[] = {
        {"a line, then 6 GiB of zeros", "202 Device not ready\r\nsecond line\r\n", 6 * kGiB},
        {"no line end in 6 GiB", "202 Device not ready", 6 * kGiB},
        {"a line, then 100 MiB of zeros", "202 Device not ready\r\n", 100 << 20},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MakeSparseFile(DriverFilePath(kFaultFileName), c.head, c.size));
        std::optional<uint64_t> before = BytesReadSoFar();
        RegisterOk(1);
        std::optional<uint64_t> after = BytesReadSoFar();
        if (counted) {
            EXPECT_LT(*after - *before, kLargestRead);
        }
        ClearEvents();
        // The message is the line up to its end; where the file has none
        // within the bound, what was read of the line (here the text, and
        // the zeros that follow it cut it short as the parser sees them).
        EXPECT_EQ(VadrelUnfiscalPrint(1, "<D><TextLine Text=\"x\"/></D>", 0), 202);
        LastError error = ReadLastError(1);
        EXPECT_EQ(error.code, 202);
        EXPECT_EQ(error.text.substr(0, 16), "Device not ready");
        VadrelDone(1);
        registered_.clear();
        RemoveDriverFile(kFaultFileName);
    }
}

}  // namespace
}  // namespace vadrel::test
