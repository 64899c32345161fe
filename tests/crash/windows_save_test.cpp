// The Windows save path against other processes: a process that died holding
// the counters file's lock, and one that holds the file open while a save
// has to replace it. Run under Wine, whose server plays the kernel's part.
#include <windows.h>

#include <chrono>
#include <string>

#include "../driver/driver_fixture.h"
#include "hang_guard.h"

namespace vadrel::test {
namespace {

constexpr int32_t kDevice = 7;

// A file_holder_host process that has said it holds what it was told to.
class Holder {
public:
    explicit Holder(const std::string &arguments) {
        const std::string program = HostDir() + "..\\file_holder_host\\file_holder_host.exe";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&output_, &writeEnd, &inherit, 0)) return;
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string commandLine = "\"" + program + "\" " + arguments;
        PROCESS_INFORMATION started{};
        if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &started)) {
            CloseHandle(started.hThread);
            process_ = started.hProcess;
        }
        CloseHandle(writeEnd);
        char said[8] = {};
        DWORD got = 0;
        held_ = process_ && ReadFile(output_, said, 5, &got, nullptr) && got == 5 && std::string(said, 5) == "held\n";
    }
    ~Holder() {
        Kill();
        if (output_) CloseHandle(output_);
    }
    bool Held() const { return held_; }
    void Kill() {
        if (!process_) return;
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
        process_ = nullptr;
    }

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    bool held_ = false;
};

const std::string kStored =
    "[Counters Configuration]\r\nLastDocNum7=10\r\nLastReceiptNum7=20\r\nLastShiftNum7=3\r\n"
    "[Money Counters]\r\nSaledValue7=500\r\nCashRegValue7=500\r\n";

std::string Receipt(int value) {
    const std::string amount = std::to_string(value);
    return "<D DocType=\"RECEIPT\"><Receipt><Items><Item Value=\"" + amount +
           "\"/></Items><Payments><Payment Value=\"" + amount + "\"/></Payments></Receipt></D>";
}

using WindowsSave = DriverTest;

// A process killed while it held the lock leaves it abandoned: the next save
// takes it over, and the saves after that take it as usual.
TEST_F(WindowsSave, ALockAbandonedByAKilledProcessIsTakenOver) {
    WriteDriverFile(kCountersFileName, kStored);
    RegisterOk(kDevice);
    {
        Holder holder("lock \"" + DriverFilePath(kCountersFileName) + "\"");
        ASSERT_TRUE(holder.Held()) << "the other process did not take the lock";
        holder.Kill();
    }
    HangGuard guard("a save after the lock was abandoned", std::chrono::seconds(120));
    ASSERT_EQ(Fiscal(kDevice, Receipt(120)), 0);
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("SaledValue7=620\r\n"), std::string::npos)
        << ReadDriverFile(kCountersFileName);
    ASSERT_EQ(Fiscal(kDevice, Receipt(5000)), 0);  // a replace of the whole file, under the lock again
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("SaledValue7=5620\r\n"), std::string::npos)
        << ReadDriverFile(kCountersFileName);
}

// A save that must replace the whole file (a value grows a digit) while
// another program holds the file open, shared for writing, with or without
// deletion. A file open elsewhere cannot be replaced by name (not even when
// shared for deletion: its name stays until the other program closes it),
// so the file stays as it was, whole, with no temporary file beside it; the
// counters stay in the device, and the next save after the other program let
// go writes the newest of them.
TEST_F(WindowsSave, AReplaceWhileAnotherProcessHoldsTheFileOpen) {
    for (const char *sharing : {"rwd", "rw"}) {
        SCOPED_TRACE(sharing);
        WriteDriverFile(kCountersFileName, kStored);
        RegisterOk(kDevice);
        Holder holder("open \"" + DriverFilePath(kCountersFileName) + "\" " + sharing);
        ASSERT_TRUE(holder.Held()) << "the other process did not open the file";
        ASSERT_EQ(Fiscal(kDevice, Receipt(9600)), 0);
        const std::string during = ReadDriverFile(kCountersFileName);
        if (during.find("SaledValue7=10100\r\n") == std::string::npos) {
            EXPECT_EQ(during, kStored) << "neither the old file nor the new one";
        }
        EXPECT_FALSE(DriverFileExists(std::string(kCountersFileName) + ".tmp"));
        holder.Kill();
        ASSERT_EQ(Fiscal(kDevice, Receipt(1)), 0);
        EXPECT_NE(ReadDriverFile(kCountersFileName).find("SaledValue7=10101\r\n"), std::string::npos)
            << ReadDriverFile(kCountersFileName);
        VadrelDone(kDevice);
        registered_.clear();
    }
}

}  // namespace
}  // namespace vadrel::test
