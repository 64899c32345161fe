// A DeviceNumber that no registration used: every export that takes one acts
// on the first registered device (its callback and its state), while the
// counters it saves go under the number the host gave.
#include <functional>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace vadrel::test {
namespace {

// The loop below registers kFirst before kSecond and never registers kUnknown, so events carrying
// 3 and the counter value 11 show that a call fell back to the first device; 8 or 22 would mean
// the second.
constexpr int32_t kFirst = 3;
constexpr int32_t kSecond = 8;
constexpr int32_t kUnknown = 99;

struct UnknownNumberCase {
    const char *name;
    std::function<int32_t()> call;  // on kUnknown
    int32_t result;
    std::vector<Ev> events;
    // Runs while both devices are still registered, so it may query them.
    std::function<void()> check;  // what the call left behind, beyond its result and events
};

using UnknownNumber = DriverTest;

TEST_F(UnknownNumber, ActsOnTheFirstDevice) {
    const UnknownNumberCase cases[] = {
        {"VadrelGetStatus",
         [] {
             // The counters file gives device 3 the number 11 and device 8 the number 22, so the
             // value tells which device's state was read.
             TDeviceStatus status{};
             int32_t result = VadrelGetStatus(kUnknown, &status, VADREL_STATUS_DOC_NUMBERS);
             EXPECT_EQ(int32_t{status.LastDocNum}, 11) << "the first device's document number";
             return result;
         },
         0,
         {{kFirst, 10, "Getting the device status"}, {kFirst, 10, "The device status has successfully obtained"}},
         [] {}},
        {"VadrelGetOptions",
         [] {
             int64_t options = 0;
             int32_t result = VadrelGetOptions(kUnknown, &options, nullptr, 0, nullptr, 0, nullptr, 0);
             EXPECT_EQ(options, 0x0388DD3F);
             return result;
         },
         0,
         {{kFirst, 10, "Getting the device options"}, {kFirst, 10, "The device options has successfully obtained"}},
         [] {}},
        {"VadrelGetZReportData",
         [] {
             // A null buffer with size 0 makes the call fail with 304, which shows whose
             // last-error register a failure lands in.
             int32_t size = 0;
             return VadrelGetZReportData(kUnknown, nullptr, &size);
         },
         304,
         {{kFirst, 10, "Getting Z-Report data"}, {kFirst, 1, "Insufficient buffer size"}},
         [] {
             EXPECT_EQ(ReadLastError(kFirst).code, 304);
             EXPECT_EQ(ReadLastError(kSecond).code, 0);
         }},
        {"VadrelGetLastLogicError",
         [] {
             TDeviceStatus status{};
             // Plants 303 in the first device's register, so that the lookup through kUnknown has
             // something to find.
             EXPECT_EQ(VadrelFiscalDocument(kFirst, "<broken", &status, 0), 303);
             // Drops the events of the planted failure, as this case expects an empty list.
             ClearEvents();
             TLogicError error{};
             VadrelGetLastLogicError(kUnknown, &error);
             EXPECT_EQ(error.ErrorCode, 303) << "the first device's last error";
             EXPECT_EQ(ReadLastError(kSecond).code, 0);
             return int32_t{0};
         },
         0,
         {},
         [] {}},
        {"VadrelFiscalDocument",
         [] {
             TDeviceStatus status{};
             return VadrelFiscalDocument(kUnknown, "<D DocType='INVOICE'/>", &status, 0);
         },
         0,
         {{kFirst, 4, "Start the fiscal printing"},
          {kFirst, 10, "The fiscal printing has been successfully completed"}},
         [] {
             // The first device's counters, one document on, saved under the
             // number the host gave; the first device's own keys stay.
             std::string ini = ReadDriverFile(kCountersFileName);
             // The document moves 11 on to 12, written under key 99, while key 3 keeps 11 in the
             // file.
             EXPECT_NE(ini.find("LastDocNum99=12\r\n"), std::string::npos) << ini;
             EXPECT_NE(ini.find("LastDocNum3=11\r\n"), std::string::npos) << ini;
             TDeviceStatus status{};
             // In memory the first device itself has advanced to 12, although its own key in the
             // file has not.
             EXPECT_EQ(VadrelGetStatus(kFirst, &status, VADREL_STATUS_DOC_NUMBERS), 0);
             EXPECT_EQ(int32_t{status.LastDocNum}, 12);
             EXPECT_EQ(VadrelGetStatus(kSecond, &status, VADREL_STATUS_DOC_NUMBERS), 0);
             EXPECT_EQ(int32_t{status.LastDocNum}, 22);
         }},
    };
    for (const UnknownNumberCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the registrations and anew for each case, so every case starts from 11
        // and 22.
        WriteDriverFile(kCountersFileName, "[Counters Configuration]\r\nLastDocNum3=11\r\nLastDocNum8=22\r\n");
        RegisterOk(kFirst, 1);
        RegisterOk(kSecond, 2);
        ClearEvents();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(Events(), c.events);
        // Comes after the events are compared, because a check may call VadrelGetStatus, which
        // raises events of its own.
        c.check();
        VadrelDone(kFirst);
        VadrelDone(kSecond);
        // Both devices were released by hand just above, so the list is emptied to match before
        // the next case registers the same numbers.
        registered_.clear();
        RemoveDriverFile(kCountersFileName);
    }
}

}  // namespace
}  // namespace vadrel::test
