// Delivery of host events: to the right callback, in order, exactly once,
// also when a callback calls back into the driver.
#include <atomic>
#include <stdexcept>

#include "host_fixture.h"

namespace vadrel::test {
namespace {

using Events_ = DriverTest;

std::vector<Ev> g_second;
extern "C" void VADREL_CALL SecondCallback(void *, int32_t deviceNumber, int32_t, int32_t, TDrvEvent *event) {
    g_second.push_back({deviceNumber, event->Kind, event->MessageText});
}

TEST_F(Events_, EachDeviceHearsOnlyItsOwnEvents) {
    g_second.clear();
    RegisterOk(1, 1);
    ASSERT_EQ(Register(2, PortParams("COM2"), SecondCallback), 0);
    ClearEvents();
    g_second.clear();
    TDeviceStatus status{};
    VadrelGetStatus(2, &status, 0);
    VadrelGetStatus(1, &status, 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{{1, 10, "Getting the device status"},
                                         {1, 10, "The device status has successfully obtained"}}));
    EXPECT_EQ(g_second, (std::vector<Ev>{{2, 10, "Getting the device status"},
                                         {2, 10, "The device status has successfully obtained"}}));
}

// A callback that calls the driver again from inside a delivery.
std::vector<Ev> g_reentrant;
int g_depth = 0;
extern "C" void VADREL_CALL ReentrantCallback(void *, int32_t deviceNumber, int32_t, int32_t, TDrvEvent *event) {
    g_reentrant.push_back({deviceNumber, event->Kind, event->MessageText});
    if (event->Kind == 4 && g_depth == 0) {
        ++g_depth;
        TDeviceStatus status{};
        EXPECT_EQ(VadrelFiscalDocument(deviceNumber, "<D DocType='RECEIPTCOPY'/>", &status, 0), 0);
        EXPECT_EQ(VadrelGetStatus(deviceNumber, &status, 0x800), 0);
        --g_depth;
    }
}

TEST_F(Events_, CallbackThatCallsBackLosesAndRepeatsNothing) {
    g_reentrant.clear();
    ASSERT_EQ(Register(3, PortParams("COM3"), ReentrantCallback), 0);
    g_reentrant.clear();
    ASSERT_EQ(Fiscal(3, "<D DocType='INVOICE'/>"), 0);
    EXPECT_EQ(g_reentrant, (std::vector<Ev>{
                               {3, 4, "Start the fiscal printing"},
                               {3, 10, "The fiscal printing has been successfully completed"},
                               {3, 10, "Getting the device status"},
                               {3, 10, "The device status has successfully obtained"},
                               {3, 10, "The fiscal printing has been successfully completed"},
                           }));
}

// A callback that releases its own device while it is being told about it.
extern "C" void VADREL_CALL ReleasingCallback(void *, int32_t deviceNumber, int32_t, int32_t, TDrvEvent *event) {
    if (event->Kind == 3) VadrelDone(deviceNumber);
}

TEST_F(Events_, CallbackMayReleaseItsDevice) {
    ASSERT_EQ(Register(4, PortParams("COM4"), ReleasingCallback), 0);
    EXPECT_EQ(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202);
    EXPECT_TRUE(HostFileExists(kIni));
}

extern "C" void VADREL_CALL ThrowingCallback(void *, int32_t, int32_t, int32_t, TDrvEvent *) {
    throw std::runtime_error("host failure");
}

TEST_F(Events_, CallbackThatThrowsLeavesTheDriverUsable) {
#if defined(_WIN32)
    GTEST_SKIP() << "a C++ exception cannot cross into a DLL with its own runtime";
#endif
    ASSERT_EQ(Register(5, PortParams("COM5"), ThrowingCallback), 0);
    EXPECT_EQ(Fiscal(5, "<D DocType='INVOICE'/>"), 0);
    EXPECT_EQ(Fiscal(5, "<D DocType='INVOICE'/>"), 0) << "the entry lock was left free";
    RegisterOk(6, 6);
}

}  // namespace
}  // namespace vadrel::test
