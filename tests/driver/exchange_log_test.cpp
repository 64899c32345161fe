// The exchange log and the injected fault, seen from the host's directory.
#include <cstdio>

#include "driver_fixture.h"

namespace vadrel::test {
namespace {

using ExchangeLog = DriverTest;
using InjectedFault = DriverTest;

// Parentheses matter: they give 65 dashes, while braces would make a two-character string.
const std::string kRule(65, '-');
// The space before the equals sign is part of the expected bytes. Requests in these tests write
// their declarations without it, so a match shows the log's own heading and not a copied one.
const std::string kUtf8 = "<?xml version=\"1.0\" encoding =\"utf-8\"?>\r\n";
const std::string k1251 = "<?xml version=\"1.0\" encoding =\"windows-1251\"?>\r\n";

// Item and payment are both 10, so the receipt balances and is accepted; an item of 5 with no
// payment gets 301 further down.
const std::string kBalanced =
    "<FiscalDocument DocType='RECEIPT'><Receipt><Items><Item Value='10'/></Items>"
    "<Payments><Payment Value='10'/></Payments></Receipt></FiscalDocument>";

// A block is the export's name, a space, the rule, a declaration, the request and a blank line.
// Line feeds inside the request come out as "\r\n". Comparing the whole file also proves the order
// and that nothing else is written.
TEST_F(ExchangeLog, OneBlockPerAcceptedRequest) {
    const std::string params = PortParams("COM1");
    ASSERT_EQ(Register(1, params), 0);
    const std::string text = "<Doc>\n<TextLine Text='hello'/>\n</Doc>";
    ASSERT_EQ(VadrelUnfiscalPrint(1, text.c_str(), 0), 0);
    ASSERT_EQ(Fiscal(1, kBalanced), 0);
    EXPECT_EQ(ReadDriverFile(kExchangeLogFileName),
              "VadrelInit " + kRule + "\r\n" + kUtf8 + params + "\r\n\r\n" + "VadrelUnfiscalPrint " + kRule + "\r\n" +
                  kUtf8 + "<Doc>\r\n<TextLine Text='hello'/>\r\n</Doc>\r\n\r\n" + "VadrelFiscalDocument " + kRule +
                  "\r\n" + kUtf8 + kBalanced + "\r\n\r\n");
}

TEST_F(ExchangeLog, ShowsTheDeclarationThatParsed) {
    RegisterOk(1);
    // Drops the registration's block, so the next one must start at position 0.
    RemoveDriverFile(kExchangeLogFileName);
    // "Чай" (tea) in Windows-1251 and in UTF-8, each behind a declaration of its own.
    const std::string cp1251 =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><D DocType='RECEIPT'><Receipt>"
        "<Items><Item Name='\xD7\xE0\xE9' Value='5'/></Items><Payments><Payment Value='5'/>"
        "</Payments></Receipt></D>";
    ASSERT_EQ(Fiscal(1, cp1251), 0);
    std::string log = ReadDriverFile(kExchangeLogFileName);
    EXPECT_EQ(log.find("VadrelFiscalDocument " + kRule + "\r\n" + k1251 + "<D DocType='RECEIPT'>"), 0u) << log;
    EXPECT_NE(log.find("Name='\xD7\xE0\xE9'"), std::string::npos) << "logged byte for byte";

    RemoveDriverFile(kExchangeLogFileName);
    // These bytes are valid UTF-8 although the declaration says windows-1251, and the log is
    // expected to show utf-8. The bytes D7 E0 E9 above are not valid UTF-8, so there the declared
    // encoding holds.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><D Name='\xD0\xA7\xD0\xB0\xD0\xB9'/>";
    ASSERT_EQ(Fiscal(1, utf8), 0);
    EXPECT_EQ(ReadDriverFile(kExchangeLogFileName).find("VadrelFiscalDocument " + kRule + "\r\n" + kUtf8 + "<D Name="),
              0u);
}

TEST_F(ExchangeLog, RejectedButWellFormedRequestsAreLogged) {
    EXPECT_EQ(Register(1, "<P><Parameter Name='PortName' StringValue='COM1'/></P>"), 302);
    RegisterOk(2);
    std::string before = ReadDriverFile(kExchangeLogFileName);
    // Only the refused request quotes its values with apostrophes; PortParams uses double quotes.
    // A match therefore cannot come from device 2, which also names COM1.
    EXPECT_NE(before.find("StringValue='COM1'"), std::string::npos);
    EXPECT_EQ(Fiscal(2, "<D DocType='RECEIPT'><Receipt><Items><Item Value='5'/></Items></Receipt></D>"), 301);
    std::string afterUnbalanced = ReadDriverFile(kExchangeLogFileName);
    EXPECT_GT(afterUnbalanced.size(), before.size());
    EXPECT_EQ(Fiscal(2, "<D DocType='RECEIPT'>"), 303);
    EXPECT_EQ(VadrelUnfiscalPrint(2, "<Doc><Wait></Doc>", 0), 303);
    EXPECT_EQ(ReadDriverFile(kExchangeLogFileName), afterUnbalanced) << "requests that do not parse are not logged";
}

// A log moved aside between two calls keeps its bytes; the second call's
// block starts a new log under the name.
TEST_F(ExchangeLog, ALogMovedAsideIsNotWrittenAgain) {
    RegisterOk(1);
    ASSERT_EQ(Fiscal(1, kBalanced), 0);
    const std::string moved = ReadDriverFile(kExchangeLogFileName);
    const std::string aside = DriverFilePath("exchange-log-moved-aside.log");
    std::remove(aside.c_str());  // Windows renames over no file
    ASSERT_EQ(std::rename(DriverFilePath(kExchangeLogFileName).c_str(), aside.c_str()), 0);
    // The log has to be opened by name for this call. A handle kept from the earlier calls could
    // go on writing to the renamed file.
    ASSERT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 0);
    EXPECT_EQ(ReadDriverFile("exchange-log-moved-aside.log"), moved);
    EXPECT_EQ(ReadDriverFile(kExchangeLogFileName), "VadrelUnfiscalPrint " + kRule + "\r\n" + kUtf8 + "<Doc/>\r\n\r\n");
    std::remove(aside.c_str());
}

TEST_F(ExchangeLog, UnwritableLogChangesNoResult) {
    // A directory at the log's name keeps it from being opened as a file. It is made before
    // registering, so the registration's own block fails as well; TearDown removes it.
    ASSERT_TRUE(MakeSubdirectory(kExchangeLogFileName));
    RegisterOk(1);
    EXPECT_EQ(Fiscal(1, kBalanced), 0);
    EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 0);
}

struct FaultCase {
    std::string firstLine;
    int32_t result;
    std::string message;  // empty: no fault event
};

// The rules of the first line are the fault reader's own table (the unit
// test); through the exports, one file that sets a fault and one that does not.
TEST_F(InjectedFault, FirstLineDecides) {
    // The first case takes code 5 and "Jam" from line one and ignores the 7 on line two. The
    // second has a code but no message, so calls succeed with 0.
    const FaultCase cases[] = {
        {"5 Jam\r\n7 Second line", 5, "Jam"},
        {"5 ", 0, ""},
    };
    for (const FaultCase &c : cases) {
        // The file must be in place before RegisterOk, because the registration is what reads it.
        WriteDriverFile(kFaultFileName, c.firstLine);
        RegisterOk(1);
        for (int round = 0; round < 2; ++round) {  // the fault is not used up
            ClearEvents();
            EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), c.result) << c.firstLine;
            // The start event comes either way; the fault replaces only the completion event, with
            // one of kind 1 that carries the message.
            std::vector<Ev> expected = {{1, 10, "Start the non-fiscal printing"}};
            expected.push_back(c.message.empty() ? Ev{1, 10, "The non-fiscal printing has been successfully completed"}
                                                 : Ev{1, 1, c.message});
            EXPECT_EQ(Events(), expected) << c.firstLine;
            // Called after the event comparison, so its own events do not disturb the expected
            // list.
            EXPECT_EQ(Fiscal(1, kBalanced), c.result) << c.firstLine;
        }
        // Releasing the only device makes the next case's registration a first one, which reads
        // the new file.
        VadrelDone(1);
    }
}

TEST_F(InjectedFault, ReadOnlyWhenTheFirstDeviceRegisters) {
    RegisterOk(1, 1);
    WriteDriverFile(kFaultFileName, "5 Jam");
    RegisterOk(2, 2);
    EXPECT_EQ(VadrelUnfiscalPrint(2, "<Doc/>", 0), 0) << "a device was registered: the file is not read again";
    // Both devices have to go: while either stays registered, the next registration would not be
    // the first and the file would stay unread.
    VadrelDone(1);
    VadrelDone(2);
    RegisterOk(1, 1);
    EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 5);
    RemoveDriverFile(kFaultFileName);
    EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 5) << "deleting the file does not clear the fault";
    // With the file gone, another release and registration is what clears the fault, and the print
    // returns 0 again.
    VadrelDone(1);
    RegisterOk(1, 1);
    EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 0);
}

TEST_F(InjectedFault, ReadEvenWhenTheRegistrationFails) {
    WriteDriverFile(kFaultFileName, "7 Paper out");
    // The request has no port parameters, so it fails with 302 and leaves no device behind. The 0
    // at the end shows that code 7 is not carried over into the next registration.
    EXPECT_EQ(Register(1, "<P/>"), 302);
    RemoveDriverFile(kFaultFileName);
    RegisterOk(1);  // the table was empty again: read anew, no file now
    EXPECT_EQ(VadrelUnfiscalPrint(1, "<Doc/>", 0), 0);
}

TEST_F(InjectedFault, ProgrammingAndStatusIgnoreIt) {
    // The fault is set before registering, so it is in force for both calls below, yet each
    // returns 0.
    WriteDriverFile(kFaultFileName, "202 Device not ready");
    RegisterOk(1);
    ClearEvents();
    EXPECT_EQ(VadrelProgram(1, "<Program/>"), 0);
    TDeviceStatus status{};
    EXPECT_EQ(VadrelGetStatus(1, &status, 0x2), 0);
    // The list holds just the status call's pair, so the programming call delivered no event, and
    // no fault event of kind 1 appeared.
    EXPECT_EQ(Events(), (std::vector<Ev>{{1, 10, "Getting the device status"},
                                         {1, 10, "The device status has successfully obtained"}}));
    EXPECT_EQ(ReadLastError(1).code, 0);
}

}  // namespace
}  // namespace vadrel::test
