// A counters save that replaces the file, whose directory then cannot be
// flushed to the disk: the new file is in place, so the save went through.
// The host gets no error event; the exchange log notes it once for a run of
// such saves. This program stands in for fsync, and fails it for directories
// while a test asks it to.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "operations_support.h"

namespace {

std::atomic<bool> g_failDirectoryFlush{false};

bool IsDirectory(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Seen by the driver's library: the stand-in is exported from this program.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (g_failDirectoryFlush && IsDirectory(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

namespace vadrel::test {
namespace {

constexpr int32_t kDevice = 7;
const std::string kUnflushed = "The counters were saved, but their directory could not be flushed to the disk: ";

using UnflushedDirectory = DriverTest;

size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Receipts whose sales total changes width each time, so that every save
// replaces the file: the first adds the device's keys, each later one
// widens its sales value.
TEST_F(UnflushedDirectory, TheSaveStandsAndTheLogNotesItOncePerRun) {
    struct Step {
        int64_t value;      // the receipt's value
        bool failFlush;     // the directory's flush fails
        std::string sales;  // the sales total then in the file
        size_t notes;       // the log's notes of an unflushed save so far
    };
    const Step steps[] = {
        {5, true, "5", 1},          // noted
        {95, true, "100", 1},       // the same run: not again
        {900, true, "1000", 1},     //
        {9000, false, "10000", 1},  // flushed again: the run ends
        {90000, true, "100000", 2}  // a new run: noted again
    };
    RegisterOk(kDevice);
    for (const Step &step : steps) {
        SCOPED_TRACE("receipt of " + std::to_string(step.value));
        ClearEvents();
        g_failDirectoryFlush = step.failFlush;
        const int32_t result = Fiscal(kDevice, FiscalRequest("RECEIPT", ReceiptBody(step.value, step.value)));
        g_failDirectoryFlush = false;
        EXPECT_EQ(result, 0);
        for (const Ev &event : Events()) EXPECT_NE(event.kind, 1) << event.text;
        EXPECT_NE(ReadDriverFile(kCountersFileName).find("SaledValue7=" + step.sales + "\r\n"), std::string::npos)
            << ReadDriverFile(kCountersFileName);
        const std::string log = ReadDriverFile(kExchangeLogFileName);
        EXPECT_EQ(Count(log, "The counters could not be saved"), 0u);
        EXPECT_EQ(Count(log, LogHeading("Counters")), step.notes);
        EXPECT_EQ(Count(log, kUnflushed + HostDir().substr(0, HostDir().size() - 1) + ": "), step.notes) << log;
    }
}

}  // namespace
}  // namespace vadrel::test
