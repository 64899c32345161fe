#include "host_fixture.h"

namespace vadrel::test {
namespace {

using Registration = DriverTest;

TEST_F(Registration, SuccessDeliversTwoEvents) {
    ASSERT_EQ(Register(7, PortParams("COM3")), 0);
    auto events = RecordedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, 2);
    EXPECT_EQ(events[0].text, "Driver initializing");
    EXPECT_EQ(events[0].textBytes, 20u);
    EXPECT_EQ(events[1].kind, 3);
    EXPECT_EQ(events[1].text, "Driver successfully initialized");
    for (const RecordedEvent &event : events) {
        EXPECT_EQ(event.deviceNumber, 7);
        EXPECT_EQ(event.third, 5);
        EXPECT_EQ(event.fourth, 1);
        EXPECT_EQ(event.recordSize, static_cast<int32_t>(sizeof(TDrvEvent)));
        EXPECT_EQ(event.data, nullptr);
        EXPECT_EQ(event.dataSize, 0);
        EXPECT_NE(event.instance, nullptr);
    }
}

}  // namespace
}  // namespace vadrel::test
