// The counters file as a host's runs see it: loaded at registration, saved
// after documents and at release.
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../support/kept_file_time.h"
#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

using CountersFile = DriverTest;

TDeviceStatus Status(int32_t deviceNumber) {
    TDeviceStatus status{};
    VadrelGetStatus(deviceNumber, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS);
    return status;
}

TEST_F(CountersFile, NoFileStartsAtZeroAndTheReleaseCreatesIt) {
    RegisterOk(7);
    TDeviceStatus status = Status(7);
    EXPECT_EQ(status.LastDocNum, 0);
    EXPECT_EQ(status.LastReceiptNum, 0);
    EXPECT_EQ(status.LastShiftNum, 0);
    EXPECT_EQ(status.SaledValue, 0);
    EXPECT_EQ(status.CashRegValue, 0);
    EXPECT_EQ(status.ShiftOpen, 0);
    EXPECT_FALSE(DriverFileExists(kCountersFileName));
    VadrelDone(7);
    EXPECT_EQ(ReadDriverFile(kCountersFileName),
              "[Counters Configuration]\r\nLastDocNum7=0\r\nLastReceiptNum7=0\r\nLastShiftNum7=0\r\n"
              "[Money Counters]\r\nSaledValue7=0\r\nCashRegValue7=0\r\n");
}

TEST_F(CountersFile, StoredValuesAreLoaded) {
    WriteDriverFile(kCountersFileName,
                    "[counters configuration]\r\nLastDocNum5=abc\r\nLastReceiptNum5=4\r\nLastShiftNum5=0x10\r\n"
                    "[Money Counters]\r\nSaledValue5= 950 \r\nCashRegValue5=$190\r\n");
    RegisterOk(5);
    TDeviceStatus status = Status(5);
    EXPECT_EQ(status.LastDocNum, 0);
    EXPECT_EQ(status.LastReceiptNum, 4);
    EXPECT_EQ(status.ShiftOpen, 1) << "a receipt number means an open shift";
    EXPECT_EQ(status.LastShiftNum, 16);
    EXPECT_EQ(status.SaledValue, 950);
    EXPECT_EQ(status.CashRegValue, 400);
}

TEST_F(CountersFile, NegativeShiftNumberLoads) {
    WriteDriverFile(kCountersFileName, "[Counters Configuration]\r\nLastShiftNum5=-2\r\n");
    RegisterOk(5);
    ASSERT_EQ(Fiscal(5, "<D DocType='REPORT'><Report ReportType='Z'/></D>"), 0);
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastShiftNum5=-1\r\n"), std::string::npos);
}

TEST_F(CountersFile, NegativeStoredCounterFailsTheRegistration) {
    for (const char *line :
         {"[Counters Configuration]\r\nLastDocNum5=-1", "[Counters Configuration]\r\nLastReceiptNum5=-1",
          "[Money Counters]\r\nSaledValue5=-1", "[Money Counters]\r\nCashRegValue5=$80000000"}) {
        WriteDriverFile(kCountersFileName, line);
        ClearEvents();
        EXPECT_EQ(Register(5, PortParams("COM1")), 200) << line;
        EXPECT_EQ(Events(), (std::vector<Ev>{{5, 2, "Driver initializing"}, {5, 1, "Driver initializing error"}}));
        EXPECT_EQ(ReadDriverFile(kCountersFileName), line) << "a failed registration writes nothing";
    }
}

TEST_F(CountersFile, NegativeDeviceNumberKeys) {
    RegisterOk(-3);
    VadrelDone(-3);
    std::string ini = ReadDriverFile(kCountersFileName);
    for (const char *key :
         {"LastDocNum-3=0", "LastReceiptNum-3=0", "LastShiftNum-3=0", "SaledValue-3=0", "CashRegValue-3=0"})
        EXPECT_NE(ini.find(key), std::string::npos) << key;
}

TEST_F(CountersFile, SavingTheSameCountersLeavesTheFileAsItWas) {
    const std::string original =
        "; kept\r\n[Other]\r\nX=1\r\n[Counters Configuration]\r\nlastdocnum7=0\r\n"
        "LastReceiptNum7=0\r\nLastShiftNum7=0\r\n[Money Counters]\r\nSaledValue7=0\r\n"
        "CashRegValue7=0\r\n";
    WriteDriverFile(kCountersFileName, original);
    RegisterOk(7);
    VadrelDone(7);
    EXPECT_EQ(ReadDriverFile(kCountersFileName), original);
}

TEST_F(CountersFile, OtherDevicesAndGarbageAreKept) {
    const std::string garbage = "\x01\x02 not an ini line\r\n[Counters Configuration]\r\nLastDocNum8=5\r\n=\r\n[";
    WriteDriverFile(kCountersFileName, garbage);
    RegisterOk(7);
    ASSERT_EQ(Fiscal(7, "<D DocType='INVOICE'/>"), 0);
    std::string ini = ReadDriverFile(kCountersFileName);
    EXPECT_EQ(ini.find("\x01\x02 not an ini line\r\n"), 0u);
    EXPECT_NE(ini.find("LastDocNum8=5\r\n"), std::string::npos);
    EXPECT_NE(ini.find("LastDocNum7=1\r\n"), std::string::npos);
    VadrelDone(7);
    RegisterOk(7);
    EXPECT_EQ(Status(7).LastDocNum, 1);
}

TEST_F(CountersFile, UnwritableFileChangesNoResult) {
    // A directory in the file's place can be neither read nor replaced, even by root.
    ASSERT_TRUE(MakeSubdirectory(kCountersFileName));
    RegisterOk(7);
    EXPECT_EQ(Fiscal(7, "<D DocType='INVOICE'/>"), 0);
    EXPECT_EQ(Status(7).LastDocNum, 1);
    VadrelDone(7);
    RemoveSubdirectory(kCountersFileName);
}

// Receipts save their values in place: in a file whose sections lie pages
// apart, and after another writer changed the lines between them without
// changing the file's size or time. A save that must rewrite the whole file
// after such a change builds on it too.
TEST_F(CountersFile, InPlaceSavesKeepWhatOthersWroteBetweenTheValues) {
    const std::string padding = "; " + std::string(5000, '.') + "\r\n";
    auto file = [&](const char *note, int doc, int receipt, int money) {
        return "[Counters Configuration]\r\nLastDocNum7=" + std::to_string(doc) + "\r\nNote=" + note +
               "\r\nLastReceiptNum7=" + std::to_string(receipt) + "\r\nLastShiftNum7=3\r\n" + padding +
               "[Money Counters]\r\nSaledValue7=" + std::to_string(money) +
               "\r\nCashRegValue7=" + std::to_string(money) + "\r\n";
    };
    WriteDriverFile(kCountersFileName, file("a", 10, 20, 500));
    RegisterOk(7);
    ASSERT_EQ(Fiscal(7, FiscalRequest("RECEIPT", ReceiptBody(120, 120))), 0);
    ASSERT_EQ(ReadDriverFile(kCountersFileName), file("a", 11, 21, 620));

    // Another writer's change of the same width, with the time put back
    // exactly, as when it writes within one tick of the file system's clock.
    KeptTime written(DriverFilePath(kCountersFileName));
    WriteDriverFile(kCountersFileName, file("b", 11, 21, 620));
    ASSERT_TRUE(written.Restore());
    ASSERT_EQ(Fiscal(7, FiscalRequest("RECEIPT", ReceiptBody(130, 130))), 0);
    ASSERT_EQ(ReadDriverFile(kCountersFileName), file("b", 12, 22, 750));

    // The same kind of change, then money that grows a digit: the values no
    // longer fit in place, and the file is rewritten from what it holds now.
    KeptTime rewritten(DriverFilePath(kCountersFileName));
    WriteDriverFile(kCountersFileName, file("c", 12, 22, 750));
    ASSERT_TRUE(rewritten.Restore());
    ASSERT_EQ(Fiscal(7, FiscalRequest("RECEIPT", ReceiptBody(300, 300))), 0);
    EXPECT_EQ(ReadDriverFile(kCountersFileName), file("c", 13, 23, 1050));
}

// The first save after another writer changed the file in a later tick of
// the clock without changing its size: the values it wrote between the
// device's lines stay, and a key it gave another device's number is no
// longer the device's key, which the save then adds.
TEST_F(CountersFile, AFirstSaveBuildsOnWhatAnotherWriterChangedInPlace) {
    const std::string padding = "; " + std::string(5000, '.') + "\r\n";
    auto file = [&](const char *docKey, int doc, int other, int receipt, int money, const char *added) {
        return std::string("[Counters Configuration]\r\n") + docKey + "=" + std::to_string(doc) +
               "\r\nLastDocNum9=" + std::to_string(other) + "\r\nLastReceiptNum7=" + std::to_string(receipt) +
               "\r\nLastShiftNum7=3\r\n" + padding + added +
               "[Money Counters]\r\nSaledValue7=" + std::to_string(money) +
               "\r\nCashRegValue7=" + std::to_string(money) + "\r\n";
    };
    WriteDriverFile(kCountersFileName, file("LastDocNum7", 10, 50, 20, 500, ""));
    RegisterOk(7);
    ASSERT_EQ(Fiscal(7, FiscalRequest("RECEIPT", ReceiptBody(120, 120))), 0);
    ASSERT_EQ(ReadDriverFile(kCountersFileName), file("LastDocNum7", 11, 50, 21, 620, ""));

    KeptTime first(DriverFilePath(kCountersFileName));
    WriteDriverFile(kCountersFileName, file("LastDocNum7", 11, 51, 21, 620, ""));
    ASSERT_TRUE(first.SetLater(1));
    ASSERT_EQ(Fiscal(7, FiscalRequest("RECEIPT", ReceiptBody(130, 130))), 0);
    ASSERT_EQ(ReadDriverFile(kCountersFileName), file("LastDocNum7", 12, 51, 22, 750, ""));

    KeptTime second(DriverFilePath(kCountersFileName));
    WriteDriverFile(kCountersFileName, file("LastDocNum8", 12, 51, 22, 750, ""));
    ASSERT_TRUE(second.SetLater(1));
    ASSERT_EQ(Fiscal(7, FiscalRequest("RECEIPT", ReceiptBody(140, 140))), 0);
    EXPECT_EQ(ReadDriverFile(kCountersFileName), file("LastDocNum8", 12, 51, 23, 890, "LastDocNum7=13\r\n"));
}

}  // namespace
}  // namespace vadrel::test

namespace vadrel::test {
namespace {

// Outside the driver's directory: a file of the user's that a link planted at
// the temporary file's name points to.
class PlantedTemporary : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Beside the test's directory, on the same volume, so that it can be linked.
        outside_ = std::filesystem::path(DriverFilePath(kCountersFileName)).parent_path().parent_path() /
                   "counters-test-outside.txt";
        std::ofstream(outside_, std::ios::binary) << "the user's own file";
        temporary_ = DriverFilePath(kCountersFileName) + ".tmp";
        WriteDriverFile(kCountersFileName, kOldFile);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        std::filesystem::remove(outside_, ignored);
        DriverTest::TearDown();
    }
    std::string Outside() const {
        std::ifstream in(outside_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Registers device 7, which the file does not hold: its release adds its
    // keys, which takes a rewrite of the whole file.
    void SaveNewDevice() {
        RegisterOk(7);
        VadrelDone(7);
        registered_.clear();
    }

    static constexpr const char *kOldFile = "[Counters Configuration]\r\nLastDocNum5=4\r\n";
    std::filesystem::path outside_;
    std::string temporary_;
};

TEST_F(PlantedTemporary, AHardLinkIsNeverWrittenThrough) {
    std::filesystem::create_hard_link(outside_, temporary_);
    SaveNewDevice();
    EXPECT_EQ(Outside(), "the user's own file");
    EXPECT_EQ(ReadDriverFile(kCountersFileName), kOldFile) << "the save fails and leaves the file as it was";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(DriverFilePath(kCountersFileName))));

    // Once it is gone, saves go through again.
    std::filesystem::remove(temporary_);
    SaveNewDevice();
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastDocNum7=0\r\n"), std::string::npos);
    EXPECT_EQ(Outside(), "the user's own file");
}

// Whether the directory entry at `path` is a symbolic link (on Windows, a
// reparse point), whatever it leads to.
bool IsSymbolicLink(const std::string &path) {
#if defined(_WIN32)
    WIN32_FIND_DATAA entry;
    HANDLE found = FindFirstFileA(path.c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) return false;
    FindClose(found);
    return entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
#else
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

// A symbolic link at `link` to `target`; false where the system or the
// account cannot make one (Wine answers that it made it, and made nothing).
bool PlantSymbolicLink(const std::filesystem::path &target, const std::string &link) {
#if defined(_WIN32)
    CreateSymbolicLinkA(link.c_str(), target.string().c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    symlink(target.c_str(), link.c_str());
#endif
    return IsSymbolicLink(link);
}

// A symbolic link at the temporary file's name, to the user's file or to a
// name where nothing is yet, is never followed: the save fails, nothing is
// written or created through the link, and the link stays.
TEST_F(PlantedTemporary, ASymbolicLinkIsNeverFollowed) {
    const std::filesystem::path nowhere = outside_.parent_path() / "counters-test-nowhere.txt";
    struct Case {
        const char *name;
        std::filesystem::path target;
    };
    const Case cases[] = {{"to the user's file", outside_}, {"to a name where nothing is", nowhere}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(nowhere);
        if (!PlantSymbolicLink(c.target, temporary_)) GTEST_SKIP() << "no symbolic link can be made here";
        SaveNewDevice();
        EXPECT_EQ(Outside(), "the user's own file");
        EXPECT_FALSE(std::filesystem::exists(nowhere)) << "a file was created through the link";
        EXPECT_EQ(ReadDriverFile(kCountersFileName), kOldFile);
        EXPECT_TRUE(IsSymbolicLink(temporary_)) << "not ours to remove";
        EXPECT_FALSE(IsSymbolicLink(DriverFilePath(kCountersFileName)));
        std::filesystem::remove(temporary_);
    }
    std::filesystem::remove(nowhere);
}

// Gives the file another account as its owner; false where this process
// cannot.
bool GiveToAnotherAccount(const std::string &path) {
#if defined(_WIN32)
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof system;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size)) return false;
    if (SetNamedSecurityInfoA(const_cast<char *>(path.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, system,
                              nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // Some systems take the call and keep no owner: ask again.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool given = owner && EqualSid(owner, system);
    LocalFree(descriptor);
    return given;
#else
    return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
#endif
}

// A plain file at the temporary file's name that belongs to another account
// is not one that a writer of ours left behind: it stays, and the save fails.
TEST_F(PlantedTemporary, AnotherAccountsFileStays) {
    WriteDriverFile(kCountersFileName + std::string(".tmp"), "another account's file");
    if (!GiveToAnotherAccount(temporary_)) GTEST_SKIP() << "this process cannot give a file to another account";
    SaveNewDevice();
    EXPECT_EQ(ReadDriverFile(kCountersFileName), kOldFile) << "the save fails and leaves the file as it was";
    EXPECT_EQ(ReadDriverFile(kCountersFileName + std::string(".tmp")), "another account's file");
}

TEST_F(PlantedTemporary, WhatAKilledWriterLeftIsRemoved) {
    WriteDriverFile(kCountersFileName + std::string(".tmp"), "[Counters Configuration]\r\nLastDocNum5=");
    SaveNewDevice();
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastDocNum7=0\r\n"), std::string::npos);
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastDocNum5=4\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary_))) << "nothing is left behind";
}

}  // namespace
}  // namespace vadrel::test
