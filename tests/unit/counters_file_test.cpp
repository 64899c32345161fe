/*
 * Checks how a device's five counters travel between memory, INI text and disk. ApplyCounters and
 * ParseCounters work on plain strings, where the device number ends each key, so that many devices
 * share the same two sections. AddToCounter is checked on numbers alone. The last test goes
 * through SaveCounters to real files in the host directory, and clears the counters file and its
 * temporary neighbour before and after, because leftovers would change the outcomes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host_directory/host_directory.h"

#include "driver/device_table.h"
#include "storage/counters_file.h"

namespace vadrel {
namespace {

TEST(CountersFile, SavesTheDocumentedForm) {
    std::string text;
    TDeviceCounters counters{12, 10, 3, 950, 400};
    ApplyCounters(text, 7, counters);
    EXPECT_EQ(text,
              "[Counters Configuration]\r\nLastDocNum7=12\r\nLastReceiptNum7=10\r\nLastShiftNum7=3\r\n"
              "[Money Counters]\r\nSaledValue7=950\r\nCashRegValue7=400\r\n");
    auto loaded = ParseCounters(text, 7);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->LastDocNum, 12u);
    EXPECT_EQ(loaded->CashRegValue, 400u);

    // Saving the same values again must replace them in place: not a byte changes and no key is
    // added twice.
    std::string again = text;
    ApplyCounters(again, 7, counters);
    EXPECT_EQ(again, text);
}

TEST(CountersFile, NegativeDeviceNumbersAndOtherDevicesKeepTheirKeys) {
    std::string text = "[Counters Configuration]\r\nLastDocNum5=1\r\n";
    ApplyCounters(text, -3, TDeviceCounters{1, 2, -2, 3, 4});
    EXPECT_NE(text.find("LastDocNum-3=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("LastShiftNum-3=-2\r\n"), std::string::npos);
    EXPECT_NE(text.find("LastDocNum5=1\r\n"), std::string::npos);
    EXPECT_EQ(ParseCounters(text, -3)->LastShiftNum, -2);
}

// Text that is no number and a missing key both read as 0; 0x10 is 16, and $20 between blanks is
// 32. A negative value refuses the whole read, except for the shift number. $FFFFFFFF is refused
// too, as it is -1 in 32 bits.
TEST(CountersFile, ReadingRules) {
    const std::string text =
        "[Counters Configuration]\r\nLastDocNum5=abc\r\nLastReceiptNum5=0x10\r\n"
        "LastShiftNum5=-2\r\n[Money Counters]\r\nSaledValue5= $20 \r\n";
    auto counters = ParseCounters(text, 5);
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->LastDocNum, 0u);
    EXPECT_EQ(counters->LastReceiptNum, 16u);
    EXPECT_EQ(counters->LastShiftNum, -2);
    EXPECT_EQ(counters->SaledValue, 32u);
    EXPECT_EQ(counters->CashRegValue, 0u);

    for (const char *key : {"LastDocNum5", "LastReceiptNum5"}) {
        std::string negative = std::string("[Counters Configuration]\r\n") + key + "=-1\r\n";
        EXPECT_FALSE(ParseCounters(negative, 5)) << key;
    }
    EXPECT_FALSE(ParseCounters("[Money Counters]\r\nCashRegValue5=$FFFFFFFF\r\n", 5));
}

TEST(CountersFile, CountersStayInTheStorableRange) {
    EXPECT_EQ(AddToCounter(0, -300), 0u);
    EXPECT_EQ(AddToCounter(2147483000u, 10000), 2147483647u);
    // 5 + INT64_MAX does not fit 64 bits, so the limits 0 and 2147483647 have to hold without a
    // plain signed addition.
    EXPECT_EQ(AddToCounter(5, INT64_MIN), 0u);
    EXPECT_EQ(AddToCounter(5, INT64_MAX), 2147483647u);
    EXPECT_EQ(AddToCounter(500, 475), 975u);
}

// A save that fails says why, and names the file it could not write.
TEST(CountersFile, AFailedSaveSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path file = HostFilePath(kCountersFileName);
    const fs::path temporary = file.string() + ".tmp";
    fs::remove_all(file);
    fs::remove_all(temporary);

    EXPECT_TRUE(SaveCounters(7, TDeviceCounters{1, 2, 3, 4, 5}).Ok());
    // The document number grows from 1 to 10, so every byte after it moves by one.
    EXPECT_TRUE(SaveCounters(7, TDeviceCounters{10, 2, 3, 4, 5}).Ok()) << "a width change";

    fs::remove(file);
    fs::create_directory(file);
    platform::TFileStatus status = SaveCounters(7, TDeviceCounters{1, 2, 3, 4, 5});
    EXPECT_EQ(status.Outcome, platform::TFileStatus::Kind::NotRegular);
    EXPECT_EQ(status.Path, file.string());
    EXPECT_NE(platform::DescribeFileStatus(status).find(kCountersFileName), std::string::npos);
    fs::remove(file);

    // Something at the temporary file's name that is not ours to remove.
    std::ofstream(file, std::ios::binary) << "[Money Counters]\r\n";
    // Lies outside the counters file's own directory; the hard link then makes the temporary name
    // a second name for this file's data.
    const fs::path other = file.parent_path().parent_path() / "counters-file-test-other.txt";
    std::ofstream(other, std::ios::binary) << "another file";
    fs::create_hard_link(other, temporary);
    status = SaveCounters(7, TDeviceCounters{1, 2, 3, 4, 5});
    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Path, temporary.string());
    EXPECT_NE(status.SystemError, 0);
    fs::remove(temporary);
    fs::remove(other);
    fs::remove(file);
}

}  // namespace
}  // namespace vadrel
