// The last-error register as VadrelGetLastLogicError shows it.
#include <cstring>

#include "driver_fixture.h"

namespace vadrel::test {
namespace {

using LastLogicError = DriverTest;

TEST_F(LastLogicError, StartsEmptyAndRemembersFailuresOnly) {
    RegisterOk(1);
    EXPECT_EQ(ReadLastError(1).code, 0);
    EXPECT_EQ(ReadLastError(1).text, "");
    // The failing call comes first and the successful one second, so the 303 read afterwards shows
    // that the 0 returned by the second call did not clear the register.
    EXPECT_EQ(Fiscal(1, "<broken"), 303);
    EXPECT_EQ(Fiscal(1, "<D DocType='INVOICE'/>"), 0);
    LastError error = ReadLastError(1);
    EXPECT_EQ(error.code, 303);
    EXPECT_EQ(error.text, "Invalid XML parameters");
}

TEST_F(LastLogicError, WritesOnlyTheCodeAndTheText) {
    RegisterOk(1);
    // The receipt has an item worth 5 and no payment at all, which is refused with 301.
    EXPECT_EQ(Fiscal(1, "<D DocType='RECEIPT'><Receipt><Items><Item Value='5'/></Items></Receipt></D>"), 301);
    unsigned char record[sizeof(TLogicError)];
    // The filler differs from anything the call should write, so each byte still holding 0xAB was
    // left alone.
    std::memset(record, 0xAB, sizeof record);
    VadrelGetLastLogicError(1, reinterpret_cast<TLogicError *>(record));
    const std::string text = "Goods price is differ than cash paid";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record[i], 0xAB) << "byte " << i << " belongs to the host";
    int32_t code;
    std::memcpy(&code, record + 4, 4);
    EXPECT_EQ(code, 301);
    // Byte 8 is a length prefix and the text follows without relying on a NUL. This text has 36
    // characters, so it fills bytes 9 to 44 and the filler must survive from byte 45 on.
    EXPECT_EQ(record[8], text.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(record) + 9, text.size()), text);
    for (size_t i = 9 + text.size(); i < sizeof record; ++i) EXPECT_EQ(record[i], 0xAB) << "byte " << i;
}

TEST_F(LastLogicError, NoDeviceLeavesTheRecordAlone) {
    unsigned char record[sizeof(TLogicError)];
    std::memset(record, 0x5A, sizeof record);
    VadrelGetLastLogicError(1, reinterpret_cast<TLogicError *>(record));
    for (unsigned char byte : record) ASSERT_EQ(byte, 0x5A);
    VadrelGetLastLogicError(1, nullptr);
}

TEST_F(LastLogicError, FaultCodesWithoutATextStoreAnEmptyText) {
    WriteDriverFile(kFaultFileName, "999 Printer on fire");
    RegisterOk(1);
    // The number at the start of the fault line becomes the result even though 999 has no text of
    // its own. The words after it do not reach the register.
    EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 999);
    EXPECT_EQ(ReadLastError(1).code, 999);
    EXPECT_EQ(ReadLastError(1).text, "");
}

TEST_F(LastLogicError, FaultCodeZeroChangesNothing) {
    WriteDriverFile(kFaultFileName, "0 Just a warning");
    RegisterOk(1);
    // Puts 303 into the register first, so that a fault of 0 that overwrote it would show in the
    // last check.
    EXPECT_EQ(Fiscal(1, "<broken"), 303);
    ClearEvents();
    EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 0);
    // The fault's words still arrive as an event of kind 1, although the call returns 0 and goes
    // on to leave the register at 303.
    EXPECT_EQ(Events(), (std::vector<Ev>{{1, 10, "Start the non-fiscal printing"}, {1, 1, "Just a warning"}}));
    EXPECT_EQ(ReadLastError(1).code, 303);
}

}  // namespace
}  // namespace vadrel::test
