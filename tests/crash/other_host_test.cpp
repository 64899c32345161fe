// Another host process saves into the same counters file. Its saves go in
// place: the file keeps its size and its identity, and a save within the same
// tick of the file system's clock keeps even the modification time. A device
// registered afterwards must start from what the file holds now.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../driver/driver_fixture.h"
#include "../support/kept_file_time.h"

namespace vadrel::test {
namespace {

// Overwrites `from` with `to` (of the same length) where it stands in the file.
bool WriteInPlace(const std::string &path, const std::string &from, const std::string &to) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t at = text.find(from);
    if (at == std::string::npos || from.size() != to.size()) return false;
    file.clear();
    file.seekp(static_cast<std::streamoff>(at));
    file.write(to.data(), static_cast<std::streamsize>(to.size()));
    return static_cast<bool>(file.flush());
}

using OtherHost = DriverTest;

TEST_F(OtherHost, RegistrationReadsWhatAnotherHostSavedInPlace) {
    WriteDriverFile(kCountersFileName,
                    "[Counters Configuration]\r\nLastDocNum7=11\r\nLastReceiptNum7=10\r\nLastShiftNum7=3\r\n"
                    "[Money Counters]\r\nSaledValue7=500\r\nCashRegValue7=400\r\n");
    RegisterOk(5, 1);  // this host has now read the file once

    // The other host's save of device 7, all in the same clock tick.
    KeptTime time(DriverFilePath(kCountersFileName));
    ASSERT_TRUE(WriteInPlace(DriverFilePath(kCountersFileName), "LastDocNum7=11", "LastDocNum7=12"));
    ASSERT_TRUE(WriteInPlace(DriverFilePath(kCountersFileName), "SaledValue7=500", "SaledValue7=507"));
    ASSERT_TRUE(time.Restore());

    RegisterOk(7, 2);
    TDeviceStatus status{};
    ASSERT_EQ(VadrelGetStatus(7, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS), 0);
    EXPECT_EQ(int32_t{status.LastDocNum}, 12);
    EXPECT_EQ(int64_t{status.SaledValue}, 507);

    // And its next save builds on those values, not on older ones.
    ASSERT_EQ(Fiscal(7,
                     "<D DocType=\"RECEIPT\"><Receipt><Items><Item Value=\"7\"/></Items><Payments>"
                     "<Payment Value=\"7\"/></Payments></Receipt></D>"),
              0);
    std::string ini = ReadDriverFile(kCountersFileName);
    EXPECT_NE(ini.find("LastDocNum7=13\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SaledValue7=514\r\n"), std::string::npos) << ini;
}

}  // namespace
}  // namespace vadrel::test
