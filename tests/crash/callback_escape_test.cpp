// A host callback that never returns to the driver: on 32-bit Windows it
// raises a Windows exception (a custom one, or an access violation) that the
// host's own structured handler catches around its call of the export;
// elsewhere it leaves with longjmp, or ends its thread with pthread_exit.
// Whichever export was delivering, every lock must be
// free afterwards: the next calls of every export return, on this thread and
// on another.
#include <cctype>
#include <chrono>
#include <csetjmp>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "../driver/driver_fixture.h"
#include "hang_guard.h"

// The events of an interrupted delivery stay behind in memory that only the
// abandoned frames knew: the price of a host that leaves a callback that way.
// The leak checker looks away from what the escaping call allocates, and
// from nothing else in this program.
#if defined(__SANITIZE_ADDRESS__)
#define VADREL_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VADREL_LEAK_CHECKER 1
#endif
#endif
#if defined(VADREL_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace vadrel::test {
namespace {

thread_local bool t_armed = false;

#if defined(_WIN32) && defined(__i386__)

constexpr DWORD kHostException = 0xE0564452;
thread_local DWORD t_raise = kHostException;

// What a host built with structured exception handling puts around a call:
// a record on the thread's exception chain whose handler unwinds the frames
// above it and resumes after the call. The frame buffer is GCC's, for
// __builtin_setjmp.
struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD record;  // first: the chain points here
    void *resume[5];
    DWORD code;
};

EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD *exception, void *establisher, CONTEXT *, void *) {
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    auto *frame = static_cast<GuardFrame *>(establisher);
    frame->code = exception->ExceptionCode;
    RtlUnwind(establisher, nullptr, exception, nullptr);
    __builtin_longjmp(frame->resume, 1);
}

// Runs `call` under the guard: the code of the exception that ended it, or 0.
__attribute__((noinline)) DWORD CallGuarded(void (*call)(int32_t), int32_t number) {
    GuardFrame frame{};
    frame.record.Next = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD *>(__readfsdword(0));
    frame.record.Handler = GuardHandler;
    if (__builtin_setjmp(frame.resume) == 0) {
        __writefsdword(0, reinterpret_cast<DWORD>(&frame.record));
        call(number);
    }
    // Back on the chain as it was before the call.
    __writefsdword(0, reinterpret_cast<DWORD>(frame.record.Next));
    return frame.code;
}

extern "C" void VADREL_CALL EscapingCallback(void *, int32_t, int32_t, int32_t, TDrvEvent *) {
    if (!t_armed) return;
    t_armed = false;
    if (t_raise == EXCEPTION_ACCESS_VIOLATION) {
        // Through a pointer the compiler cannot see through: a plain null
        // store would be compiled into a trap instead.
        int *volatile nowhere = nullptr;
        *nowhere = 1;
    }
    RaiseException(t_raise, 0, 0, nullptr);
}

struct Escape {
    const char *name;
    DWORD code;
};
const Escape kEscapes[] = {{"a host exception", kHostException}, {"an access violation", EXCEPTION_ACCESS_VIOLATION}};

// True when the callback left the call the way it was told to.
bool Escapes(const Escape &escape, void (*call)(int32_t), int32_t number) {
    t_raise = escape.code;
    t_armed = true;
    DWORD code = CallGuarded(call, number);
    t_armed = false;
    return code == escape.code;
}

#else

thread_local std::jmp_buf *t_escape = nullptr;
// Whether the armed callback ends its thread instead of jumping out.
thread_local bool t_endThread = false;
int g_threadEnded;  // its address is the ended thread's exit value

extern "C" void VADREL_CALL EscapingCallback(void *, int32_t, int32_t, int32_t, TDrvEvent *) {
    if (!t_armed) return;
    t_armed = false;
    if (t_endThread) pthread_exit(&g_threadEnded);
    std::longjmp(*t_escape, 1);
}

struct Escape {
    const char *name;
    bool endsThread;
};
#if defined(_WIN32)
const Escape kEscapes[] = {{"a longjmp", false}};
#else
// pthread_exit unwinds the thread's stack through the driver's frames
// (glibc's forced unwind), which must pass on through them.
const Escape kEscapes[] = {{"a longjmp", false}, {"pthread_exit", true}};
#endif

struct ThreadCall {
    void (*call)(int32_t);
    int32_t number;
};

void *CallOnThread(void *argument) {
    const ThreadCall &thread = *static_cast<const ThreadCall *>(argument);
    t_endThread = true;
    t_armed = true;
    thread.call(thread.number);
    return nullptr;  // the callback did not end the thread
}

__attribute__((noinline)) bool Escapes(const Escape &how, void (*call)(int32_t), int32_t number) {
    if (how.endsThread) {
        ThreadCall thread{call, number};
        pthread_t id;
        if (pthread_create(&id, nullptr, CallOnThread, &thread) != 0) return false;
        void *ended = nullptr;
        return pthread_join(id, &ended) == 0 && ended == &g_threadEnded;
    }
    std::jmp_buf escape;
    t_escape = &escape;
    t_armed = true;
    if (setjmp(escape) != 0) return true;
    call(number);
    t_armed = false;
    return false;
}

#endif

// The exports that deliver events, each called so that it delivers one.
struct Delivery {
    const char *name;
    void (*call)(int32_t number);
};
// No temporaries in the calls below: an escape would leave them behind.
const std::string kSecondDevice = PortParams("COM9");
const Delivery kDeliveries[] = {
    {"VadrelInit", [](int32_t) { VadrelInit(9, kSecondDevice.c_str(), EscapingCallback, 0); }},
    {"VadrelGetStatus",
     [](int32_t number) {
         TDeviceStatus status{};
         VadrelGetStatus(number, &status, 0);
     }},
    {"VadrelUnfiscalPrint", [](int32_t number) { VadrelUnfiscalPrint(number, "<U/>", 0); }},
    {"VadrelFiscalDocument",
     [](int32_t number) {
         TDeviceStatus status{};
         VadrelFiscalDocument(number, "<D DocType=\"RECEIPTCOPY\"/>", &status, 0);
     }},
    {"VadrelProgram", [](int32_t number) { VadrelProgram(number, "not a request"); }},
    {"VadrelGetOptions",
     [](int32_t number) {
         int64_t options = 0;
         VadrelGetOptions(number, &options, nullptr, 0, nullptr, 0, nullptr, 0);
     }},
    {"VadrelGetZReportData",
     [](int32_t number) {
         int32_t size = 0;
         VadrelGetZReportData(number, nullptr, &size);
     }},
};

// Every export once, with the results a free driver gives.
std::vector<std::string> CallEveryExport(int32_t number) {
    std::vector<std::string> wrong;
    auto expect = [&](const char *name, int32_t got, int32_t wanted) {
        if (got != wanted) wrong.push_back(std::string(name) + " gave " + std::to_string(got));
    };
    expect("VadrelInit", VadrelInit(8, PortParams("COM8").c_str(), nullptr, 0), 0);
    VadrelDone(8);
    TDeviceStatus status{};
    expect("VadrelGetStatus", VadrelGetStatus(number, &status, 0), 0);
    expect("VadrelUnfiscalPrint", VadrelUnfiscalPrint(number, "<U/>", 0), 0);
    expect("VadrelFiscalDocument", VadrelFiscalDocument(number, "<D DocType=\"RECEIPTCOPY\"/>", &status, 0), 0);
    expect("VadrelProgram", VadrelProgram(number, "<P/>"), 0);
    int64_t options = 0;
    expect("VadrelGetOptions", VadrelGetOptions(number, &options, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    expect("VadrelOpenDrawer", VadrelOpenDrawer(number, 0), 0);
    char buffer[64];
    int32_t size = sizeof buffer;
    expect("VadrelGetZReportData", VadrelGetZReportData(number, buffer, &size), 0);
    TLogicError error{};
    VadrelGetLastLogicError(number, &error);
    expect("VadrelCustomerDisplay", VadrelCustomerDisplay(0, 0, 0), 4);
    expect("VadrelMaxProtocolSupported", VadrelMaxProtocolSupported(), 1);
    return wrong;
}

struct EscapeCase {
    const Escape *escape;
    const Delivery *delivery;
};

std::vector<EscapeCase> AllCases() {
    std::vector<EscapeCase> cases;
    for (const Escape &escape : kEscapes)
        for (const Delivery &delivery : kDeliveries) cases.push_back({&escape, &delivery});
    return cases;
}

class CallbackEscape : public DriverTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(CallbackEscape, LeavesEveryLockFree) {
    const Escape &escape = *GetParam().escape;
    const Delivery &delivery = *GetParam().delivery;
    ASSERT_EQ(Register(1, PortParams("COM1"), EscapingCallback), 0);
    {
#if defined(VADREL_LEAK_CHECKER)
        __lsan::ScopedDisabler leftBehindByTheEscape;
#endif
        EXPECT_TRUE(Escapes(escape, delivery.call, 1)) << "the callback did not leave the call as told";
    }
    VadrelDone(9);  // registered when the escape was out of VadrelInit

    HangGuard guard(std::string("the calls after ") + escape.name + " out of " + delivery.name,
                    std::chrono::seconds(600));
    std::vector<std::string> elsewhere;
    std::thread other([&] { elsewhere = CallEveryExport(1); });
    other.join();
    EXPECT_EQ(elsewhere, std::vector<std::string>{}) << "on another thread";
    EXPECT_EQ(CallEveryExport(1), std::vector<std::string>{}) << "on the same thread";
}

INSTANTIATE_TEST_SUITE_P(EveryDelivery, CallbackEscape, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<EscapeCase> &info) {
                             std::string name =
                                 std::string(info.param.escape->name) + "_from_" + info.param.delivery->name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vadrel::test
