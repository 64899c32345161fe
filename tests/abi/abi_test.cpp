// The binary interface of VadrelTesting.dll as a host compiled by anything
// else would meet it: the DLL is loaded by name, every export is looked up
// by name and by ordinal, and every call goes through a few instructions of
// assembly that push the arguments, call, and measure the stack pointer
// afterwards, so that no compiler's idea of the convention hides a mistake.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VadrelTesting.h"

// Calls `function` with `count` 32-bit arguments pushed right to left and
// gives its EAX. `*espShift` receives how far ESP stands after the return
// from where it stood before the first push: 0 when the callee removed
// exactly the arguments, as stdcall requires.
extern "C" uint32_t AbiCallStdcall(const void *function, const uint32_t *args, uint32_t count, int32_t *espShift);
// Calls `function` with `eaxValue` in EAX and `stackValue` pushed where a
// stack argument would be, and gives how far ESP stands after the return from
// where it stood at the call: 0 when the callee removed nothing.
extern "C" int32_t AbiCallWithEax(const void *function, uint32_t eaxValue, uint32_t stackValue);
// A host callback that notes where its arguments lay (AbiNoteCallback) and
// returns with "ret 20", as a stdcall callee of five arguments does.
extern "C" void __stdcall AbiCallbackThunk(void *, int32_t, int32_t, int32_t, TDrvEvent *);
extern "C" void AbiNoteCallback(const uint32_t *frame);

asm(R"(
    .text
    .globl _AbiCallStdcall
_AbiCallStdcall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $4, %esp
    movl %esp, -16(%ebp)
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %ecx
    subl -16(%ebp), %ecx
    movl -16(%ebp), %esp
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    addl $4, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _AbiCallWithEax
_AbiCallWithEax:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $4, %esp
    pushl 16(%ebp)
    movl %esp, -16(%ebp)
    movl 12(%ebp), %eax
    call *8(%ebp)
    movl %esp, %eax
    subl -16(%ebp), %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _AbiCallbackThunk@20
_AbiCallbackThunk@20:
    movl %esp, %eax
    pushl %eax
    call _AbiNoteCallback
    addl $4, %esp
    ret $20
)");

namespace {

struct NotedCall {
    uintptr_t entryEsp;  // where the return address lay
    uint32_t instance;
    int32_t deviceNumber;
    int32_t third;
    int32_t fourth;
    int32_t recordSize;
    int32_t kind;
    std::string text;
};

std::vector<NotedCall> g_noted;

}  // namespace

extern "C" void AbiNoteCallback(const uint32_t *frame) {
    const auto *event = reinterpret_cast<const TDrvEvent *>(frame[5]);
    g_noted.push_back({reinterpret_cast<uintptr_t>(frame), frame[1], static_cast<int32_t>(frame[2]),
                       static_cast<int32_t>(frame[3]), static_cast<int32_t>(frame[4]), event ? event->RecordSize : -1,
                       event ? event->Kind : -1, event && event->MessageText ? event->MessageText : ""});
}

namespace {

struct Export {
    const char *name;
    WORD ordinal;
};

constexpr Export kExports[] = {
    {"VadrelGetZReportData", 1},
    {"VadrelOpenDrawer", 2},
    {"VadrelGetLastLogicError", 3},
    {"VadrelCustomerDisplay", 4},
    {"VadrelGetOptions", 5},
    {"VadrelProgram", 6},
    {"VadrelFiscalDocument", 7},
    {"VadrelUnfiscalPrint", 8},
    {"VadrelGetStatus", 9},
    {"VadrelDone", 10},
    {"VadrelMaxProtocolSupported", 11},
    {"VadrelInit", 12},
};

uint32_t Arg(const void *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

const char kParams[] =
    "<Parameters><Parameter Name=\"PortName\" StringValue=\"COM1\"/>"
    "<Parameter Name=\"PortConfiguration\" StringValue=\"Baud=9600\"/></Parameters>";

class Abi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string directory(path, length);
        directory.resize(directory.find_last_of('\\') + 1);
        directory_ = directory;
        module_ = LoadLibraryA((directory + "VadrelTesting.dll").c_str());
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(module_, nullptr) << "VadrelTesting.dll did not load";
        RemoveDriverFiles();
        g_noted.clear();
        ASSERT_EQ(CallStdcall("VadrelGetOptions", {0, 0, 0, 0, 0, 0, 0, 0}), 202u)
            << "a device is still registered from an earlier test";
    }
    void TearDown() override {
        if (!module_) return;
        for (int32_t deviceNumber : registered_) AbiCallWithEax(Proc("VadrelDone"), deviceNumber, 0);
        EXPECT_EQ(CallStdcall("VadrelGetOptions", {0, 0, 0, 0, 0, 0, 0, 0}), 202u)
            << "the test left a device registered";
        RemoveDriverFiles();
    }

    static void RemoveDriverFiles() {
        for (const char *name : {"VadrelTestingDrv.ini", "VadrelTestingDriver.log", "FRNextOpError.txt"})
            DeleteFileA((directory_ + name).c_str());
    }

    static const void *Proc(const char *name) { return reinterpret_cast<const void *>(GetProcAddress(module_, name)); }

    // Calls an export through the measuring thunk and expects the stack
    // pointer back where it was before the arguments.
    static uint32_t CallStdcall(const char *name, const std::vector<uint32_t> &args) {
        const void *function = Proc(name);
        if (!function) {
            ADD_FAILURE() << name << " is not exported";
            return 0xFFFFFFFFu;
        }
        int32_t shift = 0x7FFFFFFF;
        uint32_t result = AbiCallStdcall(function, args.data(), static_cast<uint32_t>(args.size()), &shift);
        EXPECT_EQ(shift, 0) << name << " removed " << static_cast<int32_t>(args.size() * 4) + shift
                            << " bytes of arguments instead of " << args.size() * 4;
        return result;
    }

    uint32_t Register(int32_t deviceNumber, const void *callback = nullptr) {
        uint32_t result =
            CallStdcall("VadrelInit", {static_cast<uint32_t>(deviceNumber), Arg(kParams), Arg(callback), 0xDEADBEEF});
        if (result == 0) registered_.push_back(deviceNumber);
        return result;
    }

    static inline HMODULE module_ = nullptr;
    static inline std::string directory_;
    std::vector<int32_t> registered_;
};

TEST_F(Abi, EveryExportIsFoundByNameAndByOrdinalAtOneAddress) {
    for (const Export &e : kExports) {
        FARPROC byName = GetProcAddress(module_, e.name);
        FARPROC byOrdinal = GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name << " is not ordinal " << e.ordinal;
    }
    // Decorated names stay inside the DLL.
    for (const char *decorated : {"VadrelInit@16", "_VadrelInit@16", "VadrelGetStatus@12"})
        EXPECT_EQ(GetProcAddress(module_, decorated), nullptr) << decorated;
}

struct StdcallCase {
    const char *name;
    std::vector<uint32_t> args;      // their count times four is what the export must remove
    std::optional<uint32_t> result;  // none for an export that returns nothing
};

TEST_F(Abi, EachStdcallExportRemovesExactlyItsArguments) {
    ASSERT_EQ(Register(7), 0u);
    // A record of its own for each call that fills one: the fiscal call
    // zero-fills its record, as it must.
    TDeviceStatus status{};
    TDeviceStatus fiscalStatus{};
    int64_t options = 0;
    char description[256];
    char version[256];
    char statusText[256];
    int32_t zReportSize = 0;
    TLogicError error{};
    const StdcallCase cases[] = {
        {"VadrelMaxProtocolSupported", {}, 1},
        {"VadrelCustomerDisplay", {1, 2, 3}, 4},
        {"VadrelOpenDrawer", {7, 0xDEADBEEF}, 0},
        {"VadrelGetStatus", {7, Arg(&status), VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS}, 0},
        {"VadrelUnfiscalPrint", {7, Arg("<Doc><TextLine Text=\"abi\"/></Doc>"), 0xDEADBEEF}, 0},
        {"VadrelFiscalDocument",
         {7, Arg("<FiscalDocument DocType=\"RECEIPTCOPY\"/>"), Arg(&fiscalStatus), 0xDEADBEEF},
         0},
        {"VadrelProgram", {7, Arg("<Program/>")}, 0},
        {"VadrelGetOptions",
         {7, Arg(&options), Arg(description), sizeof description - 1, Arg(version), sizeof version - 1, Arg(statusText),
          sizeof statusText - 1},
         0},
        // Without a buffer it only reports the size it needs.
        {"VadrelGetZReportData", {7, 0, Arg(&zReportSize)}, 304},
        // A failed request, so that the register holds something to read.
        {"VadrelProgram", {7, Arg("<broken")}, 303},
        {"VadrelGetLastLogicError", {7, Arg(&error)}, std::nullopt},
    };
    for (const StdcallCase &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result = CallStdcall(c.name, c.args);
        if (c.result) {
            EXPECT_EQ(result, *c.result);
        }
    }
    // The arguments arrived where they belong, not just in the right number.
    EXPECT_EQ(error.ErrorCode, 303) << "VadrelGetLastLogicError did not fill the record it was given";
    EXPECT_EQ(std::string(status.Serial, sizeof status.Serial), "12345");
    EXPECT_GT(static_cast<unsigned char>(description[0]), 0) << "VadrelGetOptions wrote no description";
    EXPECT_GT(zReportSize, 0) << "VadrelGetZReportData did not report its size";
}

TEST_F(Abi, DoneTakesItsDeviceNumberInEaxAndRemovesNothing) {
    ASSERT_EQ(Register(7), 0u);
    // The stack slot where a stdcall argument would be holds another number:
    // a Done that read it would release nothing.
    EXPECT_EQ(AbiCallWithEax(Proc("VadrelDone"), 7, 8), 0);
    EXPECT_EQ(CallStdcall("VadrelGetOptions", {7, 0, 0, 0, 0, 0, 0, 0}), 202u) << "device 7 is still registered";
    registered_.clear();
    // With no device registered it returns at once, still removing nothing.
    EXPECT_EQ(AbiCallWithEax(Proc("VadrelDone"), 7, 7), 0);
}

TEST_F(Abi, DoneLeavesOtherDevicesRegistered) {
    ASSERT_EQ(Register(7), 0u);
    ASSERT_EQ(CallStdcall("VadrelInit", {8,
                                         Arg("<P><Parameter Name=\"PortName\" StringValue=\"COM2\"/>"
                                             "<Parameter Name=\"PortConfiguration\" StringValue=\"\"/></P>"),
                                         0, 0}),
              0u);
    registered_.push_back(8);
    EXPECT_EQ(AbiCallWithEax(Proc("VadrelDone"), 8, 7), 0);
    // Device 7 is still there: registering its number again is refused.
    EXPECT_EQ(CallStdcall("VadrelInit", {7,
                                         Arg("<P><Parameter Name=\"PortName\" StringValue=\"COM3\"/>"
                                             "<Parameter Name=\"PortConfiguration\" StringValue=\"\"/></P>"),
                                         0, 0}),
              1u);
    // Device 8 is gone: its number registers again.
    EXPECT_EQ(CallStdcall("VadrelInit", {8,
                                         Arg("<P><Parameter Name=\"PortName\" StringValue=\"COM2\"/>"
                                             "<Parameter Name=\"PortConfiguration\" StringValue=\"\"/></P>"),
                                         0, 0}),
              0u);
}

TEST_F(Abi, CallbackGetsFiveArgumentsAndRemovesThem) {
    ASSERT_EQ(Register(7, reinterpret_cast<const void *>(&AbiCallbackThunk)), 0u);
    ASSERT_EQ(g_noted.size(), 2u);
    const struct {
        int32_t kind;
        const char *text;
    } expected[] = {{2, "Driver initializing"}, {3, "Driver successfully initialized"}};
    for (size_t i = 0; i < g_noted.size(); ++i) {
        const NotedCall &call = g_noted[i];
        SCOPED_TRACE(call.text);
        EXPECT_EQ(call.instance, Arg(module_)) << "the instance is not the DLL's module handle";
        EXPECT_EQ(call.deviceNumber, 7);
        EXPECT_EQ(call.third, 5);
        EXPECT_EQ(call.fourth, 1);
        EXPECT_EQ(call.recordSize, 20);
        EXPECT_EQ(call.kind, expected[i].kind);
        EXPECT_EQ(call.text, expected[i].text);
    }
    // Both events were delivered by one loop of the driver: had it taken the
    // callback for one that leaves its arguments on the stack, the second
    // call would have found the stack 20 bytes away from the first.
    EXPECT_EQ(g_noted[0].entryEsp, g_noted[1].entryEsp);

    // Events of a later call come the same way, and the call still leaves
    // the stack where it was (CallStdcall checks).
    g_noted.clear();
    TDeviceStatus status{};
    const char receipt[] =
        "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Tea\" Value=\"150\"/></Items>"
        "<Payments><Payment Value=\"150\"/></Payments></Receipt></FiscalDocument>";
    EXPECT_EQ(CallStdcall("VadrelFiscalDocument", {7, Arg(receipt), Arg(&status), 0}), 0u);
    ASSERT_EQ(g_noted.size(), 2u);
    EXPECT_EQ(g_noted[0].kind, 4);
    EXPECT_EQ(g_noted[1].kind, 10);
    EXPECT_EQ(g_noted[0].entryEsp, g_noted[1].entryEsp);
}

}  // namespace
