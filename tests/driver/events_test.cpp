// Delivery of host events: to the right callback, in order, exactly once,
// also when a callback calls back into the driver.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "driver_fixture.h"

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
    EXPECT_TRUE(DriverFileExists(kCountersFileName));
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

// Two threads whose callbacks each call the other thread's export. The first
// callback waits until the second thread is inside its call, then calls that
// thread's export: the second thread must be waiting for its delivery without
// holding its entry lock, or neither finishes.
std::atomic<bool> g_secondCallStarted{false};
std::atomic<int> g_crossCalls{0};
std::atomic<int32_t> g_nestedFiscal{-1};
std::atomic<int32_t> g_nestedStatus{-1};
thread_local bool t_nested = false;

bool WaitFor(const std::atomic<bool> &flag) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

extern "C" void VADREL_CALL CrossCallback(void *, int32_t deviceNumber, int32_t, int32_t, TDrvEvent *event) {
    if (t_nested || (event->Kind != 4 && std::string(event->MessageText) != "Getting the device status")) return;
    t_nested = true;
    ++g_crossCalls;
    TDeviceStatus status{};
    if (deviceNumber == 1) {
        // Delivering the status call's events: meet the fiscal call first.
        if (WaitFor(g_secondCallStarted)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into its body and past it
            g_nestedFiscal = VadrelFiscalDocument(1, "<D DocType='INVOICE'/>", &status, 0);
        }
    } else {
        g_nestedStatus = VadrelGetStatus(2, &status, 0x800);
    }
    t_nested = false;
}

TEST_F(Events_, CallbacksOnTwoThreadsMayCallEachOthersExport) {
    g_secondCallStarted = false;
    g_crossCalls = 0;
    g_nestedFiscal = -1;
    g_nestedStatus = -1;
    ASSERT_EQ(Register(1, PortParams("COM1"), CrossCallback), 0);
    ASSERT_EQ(Register(2, PortParams("COM2"), CrossCallback), 0);
    auto statusCall = std::async(std::launch::async, [] {
        TDeviceStatus status{};
        return VadrelGetStatus(1, &status, 0x800);
    });
    auto fiscalCall = std::async(std::launch::async, [] {
        TDeviceStatus status{};
        g_secondCallStarted = true;
        return VadrelFiscalDocument(2, "<D DocType='INVOICE'/>", &status, 0);
    });
    bool finished = statusCall.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                    fiscalCall.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "the two calls wait for each other";
        std::_Exit(1);  // the stuck threads cannot be joined
    }
    EXPECT_EQ(statusCall.get(), 0);
    EXPECT_EQ(fiscalCall.get(), 0);
    EXPECT_EQ(g_crossCalls.load(), 2) << "both callbacks ran their cross call";
    EXPECT_EQ(g_nestedFiscal.load(), 0) << "the fiscal call made from the first callback";
    EXPECT_EQ(g_nestedStatus.load(), 0) << "the status call made from the second callback";
}

// Callbacks that note when they start and end: a host that updates a form
// from its callback without a lock relies on them never overlapping, and on
// each call's events arriving together and in order.
std::atomic<int> g_callbacksInside{0};
std::atomic<int> g_overlaps{0};
std::mutex g_deliveredMutex;
std::vector<std::pair<std::thread::id, std::string>> g_delivered;

extern "C" void VADREL_CALL NotingCallback(void *, int32_t, int32_t, int32_t, TDrvEvent *event) {
    if (g_callbacksInside.fetch_add(1) != 0) ++g_overlaps;
    {
        std::lock_guard<std::mutex> hold(g_deliveredMutex);
        g_delivered.emplace_back(std::this_thread::get_id(), event->MessageText);
    }
    // Long enough for another thread's delivery to start meanwhile.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    g_callbacksInside.fetch_sub(1);
}

TEST_F(Events_, CallbacksOfCallsOnManyThreadsNeverOverlap) {
    g_overlaps = 0;
    ASSERT_EQ(Register(1, PortParams("COM1"), NotingCallback), 0);
    ASSERT_EQ(Register(2, PortParams("COM2"), NotingCallback), 0);
    g_delivered.clear();
    constexpr int kRounds = 40;
    const std::vector<std::string> statusEvents = {"Getting the device status",
                                                   "The device status has successfully obtained"};
    const std::vector<std::string> fiscalEvents = {"Start the fiscal printing",
                                                   "The fiscal printing has been successfully completed"};
    std::vector<std::thread> threads;
    std::map<std::thread::id, const std::vector<std::string> *> expectedOf;
    std::mutex expectedMutex;
    std::atomic<int> failedCalls{0};
    for (int t = 0; t < 4; ++t) {
        const bool fiscal = t % 2 == 1;  // two threads on the same export, two on another
        threads.emplace_back([&, fiscal, t] {
            {
                std::lock_guard<std::mutex> hold(expectedMutex);
                expectedOf[std::this_thread::get_id()] = fiscal ? &fiscalEvents : &statusEvents;
            }
            for (int i = 0; i < kRounds; ++i) {
                TDeviceStatus status{};
                int32_t result = fiscal ? VadrelFiscalDocument(1 + t / 2, "<D DocType='INVOICE'/>", &status, 0)
                                        : VadrelGetStatus(1 + t / 2, &status, 0x800);
                if (result != 0) ++failedCalls;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failedCalls.load(), 0);
    EXPECT_EQ(g_overlaps.load(), 0) << "callbacks of two threads ran at the same time";
    // Each call's events arrive whole: read the log as runs of whole calls.
    ASSERT_EQ(g_delivered.size(), 4u * kRounds * 2);
    for (size_t at = 0; at < g_delivered.size(); at += 2) {
        const std::vector<std::string> &expected = *expectedOf.at(g_delivered[at].first);
        EXPECT_EQ(g_delivered[at].second, expected[0]) << "event " << at;
        EXPECT_EQ(g_delivered[at + 1].first, g_delivered[at].first) << "event " << at + 1 << " of another call";
        EXPECT_EQ(g_delivered[at + 1].second, expected[1]) << "event " << at + 1;
    }
}

}  // namespace
}  // namespace vadrel::test
