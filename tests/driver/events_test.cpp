// Delivery of host events: to the right callback, in order, exactly once,
// also when a callback calls back into the driver.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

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

// Two threads whose callbacks each call the other thread's export while both
// are still being delivered to: neither may wait for the other.
std::atomic<int> g_inCallback{0};
thread_local bool t_nested = false;

bool WaitForBothInCallback() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_inCallback.load() < 2) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

extern "C" void VADREL_CALL CrossCallback(void *, int32_t deviceNumber, int32_t, int32_t, TDrvEvent *event) {
    if (t_nested || (event->Kind != 4 && std::string(event->MessageText) != "Getting the device status")) return;
    t_nested = true;
    ++g_inCallback;
    if (WaitForBothInCallback()) {
        TDeviceStatus status{};
        if (deviceNumber == 1) {
            VadrelFiscalDocument(1, "<D DocType='INVOICE'/>", &status, 0);
        } else {
            VadrelGetStatus(2, &status, 0x800);
        }
    }
    t_nested = false;
}

TEST_F(Events_, CallbacksOnTwoThreadsMayCallEachOthersExport) {
    g_inCallback = 0;
    ASSERT_EQ(Register(1, PortParams("COM1"), CrossCallback), 0);
    ASSERT_EQ(Register(2, PortParams("COM2"), CrossCallback), 0);
    auto statusCall = std::async(std::launch::async, [] {
        TDeviceStatus status{};
        return VadrelGetStatus(1, &status, 0x800);
    });
    auto fiscalCall = std::async(std::launch::async, [] {
        TDeviceStatus status{};
        return VadrelFiscalDocument(2, "<D DocType='INVOICE'/>", &status, 0);
    });
    bool finished = statusCall.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                    fiscalCall.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "the two calls wait for each other";
        std::_Exit(1);  // the stuck threads cannot be joined
    }
    EXPECT_EQ(statusCall.get(), 0);
    EXPECT_EQ(fiscalCall.get(), 0);
    EXPECT_EQ(g_inCallback.load(), 2);
}

}  // namespace
}  // namespace vadrel::test
