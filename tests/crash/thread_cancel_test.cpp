// A host that gives up on a call it finds hung: it cancels the calling
// thread (pthread_cancel), as a host does after its own time-out. The host
// process must live on, the cancelled thread must end promptly, and the next
// call from another thread must get through at once: no lock is left held and
// no half-made state is left behind.
//
// Each row runs in a process of its own (a death test that must exit with 0),
// so that a driver that takes the host down fails its row and no other.
//
// Linux only: a Windows host has no cancellation that unwinds a thread.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "../driver/driver_fixture.h"

#if defined(__SANITIZE_THREAD__)
#define VADREL_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VADREL_UNDER_TSAN 1
#endif
#endif

namespace vadrel::test {
namespace {

constexpr int32_t kDevice = 4;
const std::string kParams = PortParams("COM4");
const char *const kReceipt =
    "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Tea\" Value=\"150\"/></Items>"
    "<Payments><Payment Value=\"150\"/></Payments></Receipt></FiscalDocument>";
const char *const kPrintout = "<UnfiscalDocument><TextLine Text=\"hello\"/></UnfiscalDocument>";

// When the host's cancellation reaches the thread.
enum class Moment {
    // while the call waits in the scenario's delay
    InTheDelay,
    // already pending when the call begins: the call's log write, its file
    // opens and its parse all come before the delay, and none of them may
    // end the thread
    PendingAtEntry,
};

struct CancelCase {
    const char *name;
    const char *scenario;  // delays the first call of the device, and no other
    int32_t (*call)();
    bool registeredFirst;  // whether the device is registered before the call
    Moment moment;
};

void PrintTo(const CancelCase &row, std::ostream *out) { *out << row.name; }

int32_t Init() { return VadrelInit(kDevice, kParams.c_str(), RecordEvent, 0); }
int32_t Fiscal() {
    TDeviceStatus status{};
    return VadrelFiscalDocument(kDevice, kReceipt, &status, 0);
}
int32_t Unfiscal() { return VadrelUnfiscalPrint(kDevice, kPrintout, 0); }

const CancelCase kCases[] = {
    {"init_in_the_delay", "init #1: delay 5000\r\n", Init, false, Moment::InTheDelay},
    {"fiscal_in_the_delay", "fiscal #1: delay 5000\r\n", Fiscal, true, Moment::InTheDelay},
    {"unfiscal_in_the_delay", "unfiscal #1: delay 5000\r\n", Unfiscal, true, Moment::InTheDelay},
    {"init_pending_at_entry", "init #1: delay 5000\r\n", Init, false, Moment::PendingAtEntry},
    {"fiscal_pending_at_entry", "fiscal #1: delay 5000\r\n", Fiscal, true, Moment::PendingAtEntry},
    {"unfiscal_pending_at_entry", "unfiscal #1: delay 5000\r\n", Unfiscal, true, Moment::PendingAtEntry},
};

struct Worker {
    const CancelCase *row;
    std::atomic<bool> ready{false};      // the thread holds off cancellation (PendingAtEntry)
    std::atomic<bool> cancelled{false};  // the host has cancelled it
    std::atomic<bool> returned{false};   // the call came back instead of ending the thread
};

void *CallThenReturn(void *argument) {
    auto &worker = *static_cast<Worker *>(argument);
    if (worker.row->moment == Moment::PendingAtEntry) {
        // The host's cancellation arrives while this thread holds it off,
        // and is pending when the call begins. Waiting on atomics only: no
        // cancellation point here.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        worker.ready = true;
        while (!worker.cancelled) {
        }
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    }
    worker.row->call();
    worker.returned = true;
    return nullptr;
}

// Waits until the first call has logged its request with the Scenario block
// of its delay: a call writes both, whole, just before it waits. False when
// that never comes.
bool DelayLogged() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadDriverFile(kExchangeLogFileName).find("delay 5000") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int Fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    return 1;
}

// The row as a host lives it; 0 when everything held, else 1 with the reason
// on stderr.
int RunRow(const CancelCase &row) {
    if (row.registeredFirst && Init() != 0) return Fail("the device could not be registered");
    WriteDriverFile(kScenarioFileName, row.scenario);

    Worker worker;
    worker.row = &row;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, CallThenReturn, &worker) != 0) return Fail("no thread");
    if (row.moment == Moment::PendingAtEntry) {
        while (!worker.ready) std::this_thread::yield();
        pthread_cancel(thread);
        worker.cancelled = true;
        if (!DelayLogged()) return Fail("the cancelled call never logged its request and its delay");
    } else {
        if (!DelayLogged()) return Fail("the call never logged its request and its delay");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the pause itself
        pthread_cancel(thread);
        worker.cancelled = true;
    }

    // The same call again from another thread: the second matching call, not
    // delayed. It waits for nothing the cancelled call could have kept, and
    // gets through within a second of the cancellation.
    auto second = std::async(std::launch::async, row.call);
    if (second.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return Fail("the second call did not get through within a second");
    if (second.get() != 0) return Fail("the second call failed");

    void *ended = nullptr;
    if (pthread_join(thread, &ended) != 0) return Fail("the cancelled thread could not be joined");
    if (worker.returned || ended != PTHREAD_CANCELED) return Fail("the cancelled call ran on to its end");

    // The cancelled call made nothing: one receipt counted, one registration.
    TDeviceStatus status{};
    if (VadrelGetStatus(kDevice, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS) != 0)
        return Fail("the device is not registered after the calls");
    if (row.call == Fiscal && int32_t{status.LastReceiptNum} != 1) return Fail("not exactly one receipt counted");
    VadrelDone(kDevice);
    if (VadrelInit(kDevice, kParams.c_str(), RecordEvent, 0) != 0) return Fail("registration afterwards failed");
    VadrelDone(kDevice);
    return 0;
}

class ThreadCancel : public DriverTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ThreadCancel, HostLivesOnAndTheNextCallGetsThrough) {
#ifdef VADREL_UNDER_TSAN
    // ThreadSanitizer loses track of a thread cancelled inside one of its
    // intercepted calls (the pause's nanosleep): the unlocks that thread's
    // unwinding makes afterwards go unrecorded, and the second call's lock
    // is then reported as a double lock. Without the report halting it the
    // rows pass; the native and AddressSanitizer builds run them in full.
    GTEST_SKIP() << "ThreadSanitizer does not follow a thread cancelled inside an intercepted call";
#endif
    // The row runs in a fresh process of this program, which starts no
    // thread before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(RunRow(GetParam())), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cancelled, ThreadCancel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CancelCase> &info) { return info.param.name; });

}  // namespace
}  // namespace vadrel::test
