// VadrelFiscalDocument as a host calls it: document types, counters in the
// device and in the counters file, events, the last-error register, the
// injected fault and the status record.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

// A parameterised case prints as its name.
template <class Case> auto operator<<(std::ostream &out, const Case &c) -> decltype(out << c.name) {
    // The trailing return type removes this template from overload resolution for types without a
    // streamable name member, so strings and other values keep their own printing. It shares a
    // namespace with the case structs because argument-dependent lookup has to find it there;
    // without it, the test framework would dump a case as raw bytes.
    return out << c.name;
}

// The tests compare these texts whole, so they must match the driver's wording character for
// character.
const std::string kStart = "Start the fiscal printing";
const std::string kPrinted = "The fiscal printing has been successfully completed";
const std::string kInvalidXml = "Invalid XML parameters";
const std::string kUnbalancedText = "Goods price is differ than cash paid";

constexpr int32_t kDevice = 7;

// Shared fixture for the tests below. Counters are written in the order document number, receipt
// number, shift number, sales of the shift, money in the drawer, and DeviceState adds the
// shift-open flag. In the states expected here the flag is 1 exactly when the receipt number is
// not zero, so a test chooses an open or closed shift through the second counter it stores.
class FiscalDocuments : public DriverTest {
protected:
    // Counters stored before the device is registered; the events of the
    // registration are dropped.
    void Start(const Counters &stored, const std::optional<std::string> &faultLine = std::nullopt) {
        // Both files have to be in place before RegisterOk, because registration is what reads
        // them. Written later, they would leave the device with other counters and no fault.
        WriteCountersFile(kDevice, stored);
        // A fault line is a code, a blank and a message, as in "999 Paper jam". Without one the
        // driver works normally.
        if (faultLine) WriteDriverFile(kFaultFileName, *faultLine + "\r\n");
        RegisterOk(kDevice);
        ClearEvents();
    }

    // Leaves 303 in the last-error register, so that a later check can see
    // whether a call changed it.
    void LeaveEarlierFailure() {
        // The element is never closed, so the request fails to parse and gives 303. The assertion
        // ends only this helper on failure, not the test that called it.
        ASSERT_EQ(Fiscal(kDevice, "<FiscalDocument DocType=\"RECEIPT\">"), 303);
        // The refusal itself raises an event, which would otherwise show up in the caller's event
        // comparison.
        ClearEvents();
    }

    // What a document printed in two steps reports: event 4 at the start, then event 10 on
    // success. Documents handled in one step send only the second, so their tests spell the list
    // out.
    static std::vector<Ev> Printed() { return {{kDevice, 4, kStart}, {kDevice, 10, kPrinted}}; }
};

// The steps build on one another: every expected state starts from what the previous document
// left, so reordering or adding a document shifts all the later numbers.
TEST_F(FiscalDocuments, ReceiptRefusalZReportAndCollectionInTurn) {
    Start({7, 3, 12, 500, 300});
    ASSERT_EQ(StatusOf(kDevice), (DeviceState{{7, 3, 12, 500, 300}, 1}));
    ClearEvents();

    // Quantity is in thousandths, so the first item costs 150 * 500 / 1000 = 75. The second costs
    // 450 - 50 = 400 after its discount. The receipt balances only when 475 is paid.
    auto receipt = [](int paid) {
        return FiscalRequest("receipt",
                             "<Receipt><Items><Item PricePerOne=\"150\" Quantity=\"500\"/>"
                             "<Item Value=\"450\"><Discounts><Discount Value=\"-50\"/></Discounts></Item>"
                             "</Items><Payments><Payment Value=\"" +
                                 std::to_string(paid) + "\"/></Payments></Receipt>");
    };

    EXPECT_EQ(Fiscal(kDevice, receipt(475)), 0);
    EXPECT_EQ(Events(), Printed());
    // Document and receipt numbers each go up by one, and 475 is added to both sums: 500 becomes
    // 975 and 300 becomes 775.
    EXPECT_EQ(FileCounters(kDevice), (Counters{8, 4, 12, 975, 775}));
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{8, 4, 12, 975, 775}, 1}));
    EXPECT_EQ(ReadLastError(kDevice).code, 0);

    // Underpaid, and overpaid as by a host that sends the cash tendered as
    // the payment: both are refused.
    for (int paid : {400, 500}) {
        SCOPED_TRACE(paid);
        ClearEvents();
        EXPECT_EQ(Fiscal(kDevice, receipt(paid)), 301);
        EXPECT_EQ(Events(), std::vector<Ev>{});
        // The paid sum makes each request's text different, so this search cannot be satisfied by
        // the accepted receipt of 475 logged earlier.
        EXPECT_NE(ReadDriverFile(kExchangeLogFileName).find("\r\n" + receipt(paid) + "\r\n\r\n"), std::string::npos)
            << "a refused document is logged all the same";
        LastError error = ReadLastError(kDevice);
        EXPECT_EQ(error.code, 301);
        EXPECT_EQ(error.text, kUnbalancedText);
        // A refusal takes no document number and moves no money, in the file or in the device.
        EXPECT_EQ(FileCounters(kDevice), (Counters{8, 4, 12, 975, 775}));
        EXPECT_EQ(StatusOf(kDevice), (DeviceState{{8, 4, 12, 975, 775}, 1}));
    }

    ClearEvents();
    // The Z report clears the document number, the receipt number and the sales, closes the shift
    // and moves the shift number from 12 to 13. The drawer keeps its 775. The report does not
    // count itself: the document number ends at 0, not 1.
    EXPECT_EQ(Fiscal(kDevice, ReportRequest("Z")), 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 10, kPrinted}}));
    EXPECT_EQ(FileCounters(kDevice), (Counters{0, 0, 13, 0, 775}));
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{0, 0, 13, 0, 775}, 0}));

    ClearEvents();
    EXPECT_EQ(Fiscal(kDevice, FiscalRequest("COLLECTALL", "")), 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 10, kPrinted}}));
    // The collection saves before it counts itself.
    EXPECT_EQ(FileCounters(kDevice), (Counters{0, 0, 13, 0, 0}));
    // The device is one document ahead of the file here. The file catches up only when a later
    // document saves.
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{1, 0, 13, 0, 0}, 0}));
    EXPECT_EQ(ReadLastError(kDevice).code, 301) << "successes leave the register as it was";
}

// ---------------------------------------------------------------------------
// Document type resolution.

struct DocTypeCase {
    const char *name;
    // An absent value is the Missing case and is kept apart from an empty one, so both ways of
    // giving no type are tried.
    std::optional<std::string> docType;
    bool isReceipt;  // otherwise registered as an invoice
};

// The second base supplies GetParam, while Start and the other helpers come from the fixture.
class DocTypeResolution : public FiscalDocuments, public ::testing::WithParamInterface<DocTypeCase> {};

TEST_P(DocTypeResolution, RegistersAsReceiptOrInvoice) {
    const DocTypeCase &c = GetParam();
    Start({2, 0, 4, 100, 50});  // shift closed
    // An invoice takes a document number and a receipt number just as a receipt does, but its body
    // adds no money. That difference is how the test tells the two apart.
    const int64_t added = c.isReceipt ? 120 : 0;

    EXPECT_EQ(Fiscal(kDevice, FiscalRequest(c.docType, ReceiptBody(120, 120))), 0);
    EXPECT_EQ(Events(), Printed());
    // Both kinds open the closed shift. A receipt gives sales of 100 + 120 = 220 and a drawer of
    // 50 + 120 = 170, while an invoice leaves 100 and 50.
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{3, 1, 4, 100 + added, 50 + added}, 1}));
    EXPECT_EQ(FileCounters(kDevice), (Counters{3, 1, 4, 100 + added, 50 + added}));

    // An unbalanced receipt refuses a receipt, and is not looked at in an invoice.
    ClearEvents();
    // Goods of 120 against a payment of 20. The same body goes out under each spelling, so the
    // result shows whether the balance check ran.
    int32_t result = Fiscal(kDevice, FiscalRequest(c.docType, ReceiptBody(120, 20)));
    if (c.isReceipt) {
        EXPECT_EQ(result, 301);
        EXPECT_EQ(Events(), std::vector<Ev>{});
        EXPECT_EQ(FileCounters(kDevice), (Counters{3, 1, 4, 220, 170}));
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Events(), Printed());
        // The second invoice is counted like the first, giving document 4 and receipt 2, with the
        // sums still untouched.
        EXPECT_EQ(FileCounters(kDevice), (Counters{4, 2, 4, 100, 50}));
        EXPECT_EQ(ReadLastError(kDevice).code, 0);
    }
}

// Letter case does not matter, but blanks are not trimmed: " RECEIPT" is no receipt. An unknown,
// empty or missing type is not an error and falls through to the invoice. The names become part of
// the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    AllSpellings, DocTypeResolution,
    ::testing::Values(DocTypeCase{"LowerCase", "receipt", true}, DocTypeCase{"MixedCase", "Receipt", true},
                      DocTypeCase{"UpperCase", "RECEIPT", true}, DocTypeCase{"LeadingSpace", " RECEIPT", false},
                      DocTypeCase{"TrailingSpace", "receipt ", false}, DocTypeCase{"Invoice", "INVOICE", false},
                      DocTypeCase{"Empty", "", false}, DocTypeCase{"Missing", std::nullopt, false},
                      DocTypeCase{"OtherWord", "SALE", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Returns, deletions and cash in and out add their totals to both money
// counters and leave the receipt number and the shift alone.

struct MoneyCase {
    const char *name;
    std::string request;
    // The amount the driver should work out from the request, not one the request states outright.
    int64_t total;
};

class MoneyDocuments : public FiscalDocuments, public ::testing::WithParamInterface<MoneyCase> {};

TEST_P(MoneyDocuments, AddTheirTotal) {
    const MoneyCase &c = GetParam();
    Start({5, 0, 2, 1000, 2000});  // shift closed

    EXPECT_EQ(Fiscal(kDevice, c.request), 0);
    EXPECT_EQ(Events(), Printed());
    // Only the document number and the two sums move. For a total of 120 the sums become 1120 and
    // 2120.
    Counters expected{6, 0, 2, 1000 + c.total, 2000 + c.total};
    // The shift stays closed after these documents, whereas a receipt or an invoice would have
    // opened it.
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{expected, 0}));
    EXPECT_EQ(FileCounters(kDevice), expected);
}

// A discount on the whole receipt is taken off the item sum: 1000 - 100 = 900. The deletion uses
// thousandths again: 150 * 500 / 1000 = 75. Cash in and out adds the payments directly under the
// document, 900 - 300 = 600, and ignores the one nested in the receipt. With no payments the total
// is 0, yet the document is still printed and counted.
INSTANTIATE_TEST_SUITE_P(
    Totals, MoneyDocuments,
    ::testing::Values(MoneyCase{"Return", FiscalRequest("RETURN", ReceiptBody(120, 120)), 120},
                      MoneyCase{"ReturnWithReceiptDiscount",
                                FiscalRequest("Return",
                                              "<Receipt><Items><Item Value=\"1000\"/></Items><Discounts>"
                                              "<Discount Value=\"-100\"/></Discounts><Payments><Payment Value=\"900\"/>"
                                              "</Payments></Receipt>"),
                                900},
                      MoneyCase{"Deletion",
                                FiscalRequest("deletion",
                                              "<Receipt><Items><Item PricePerOne=\"150\" Quantity=\"500\"/></Items>"
                                              "<Payments><Payment Value=\"75\"/></Payments></Receipt>"),
                                75},
                      MoneyCase{"CashInOut",
                                FiscalRequest("CASHINOUT", "<Payment Value=\"900\"/>" + ReceiptBody(1000, 1) +
                                                               "<Payment Value=\"-300\"/>"),
                                600},
                      MoneyCase{"CashInOutWithoutPayments", FiscalRequest("CashInOut", "<Header/>"), 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FiscalDocuments, ReceiptCopyCountsInMemoryOnly) {
    Start({5, 2, 2, 1000, 2000});
    const std::string fileBefore = ReadDriverFile(kCountersFileName);

    // Goods of 10 against a payment of 1 would be refused as a receipt. The copy goes through, so
    // its body is not checked for balance.
    EXPECT_EQ(Fiscal(kDevice, FiscalRequest("ReceiptCopy", ReceiptBody(10, 1))), 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 10, kPrinted}}));
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{6, 2, 2, 1000, 2000}, 1}));
    // Comparing the whole text shows that nothing was saved, so the file still says document 5
    // while the device says 6.
    EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
}

// ---------------------------------------------------------------------------
// Reports.

enum class ReportEffect { Counted, ZReport, Ignored };

struct ReportCase {
    const char *name;
    std::string request;
    // Selects the group of expectations in the switch of the test below.
    ReportEffect effect;
};

class Reports : public FiscalDocuments, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, ChangeTheDeviceAsTheirTypeSays) {
    const ReportCase &c = GetParam();
    // The first four counters are not zero and the shift is open, so a Z report's resets stand out
    // from a report that only counts itself.
    Start({5, 2, 12, 400, 300});
    // The 303 left here is checked at the end. It shows that neither a successful report nor an
    // ignored one clears the register.
    LeaveEarlierFailure();
    const std::string fileBefore = ReadDriverFile(kCountersFileName);

    // The result is 0 for an unrecognised report too, so a host cannot learn from it that nothing
    // was printed. Only the missing event and the unchanged counters show it.
    EXPECT_EQ(Fiscal(kDevice, c.request), 0);
    switch (c.effect) {
    case ReportEffect::Counted:
        EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 10, kPrinted}}));
        EXPECT_EQ(StatusOf(kDevice), (DeviceState{{6, 2, 12, 400, 300}, 1}));
        EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore) << "only the Z report saves";
        break;
    case ReportEffect::ZReport:
        EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 10, kPrinted}}));
        // The document number returns to 0 and the shift number goes from 12 to 13, while the
        // drawer's 300 carries over into the next shift.
        EXPECT_EQ(StatusOf(kDevice), (DeviceState{{0, 0, 13, 0, 300}, 0}));
        EXPECT_EQ(FileCounters(kDevice), (Counters{0, 0, 13, 0, 300}));
        break;
    case ReportEffect::Ignored:
        EXPECT_EQ(Events(), std::vector<Ev>{});
        EXPECT_EQ(StatusOf(kDevice), (DeviceState{{5, 2, 12, 400, 300}, 1}));
        EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
        break;
    }
    EXPECT_EQ(ReadLastError(kDevice).code, 303);
    const std::string log = ReadDriverFile(kExchangeLogFileName);
    EXPECT_NE(log.find(LogHeading("VadrelFiscalDocument")), std::string::npos);
    EXPECT_NE(log.find("\r\n" + c.request + "\r\n\r\n"), std::string::npos) << "the request is logged";
}

// Report types and the name of the report element match in any letter case, but a trailing blank
// makes a type unknown. The report is found behind other children, and a "z" inside a comment is
// not mistaken for a type. A missing type or a missing report element counts as an unknown report,
// not as malformed XML.
INSTANTIATE_TEST_SUITE_P(
    ReportTypes, Reports,
    ::testing::Values(
        ReportCase{"X", ReportRequest("X"), ReportEffect::Counted},
        ReportCase{"LowerCaseZ", ReportRequest("z"), ReportEffect::ZReport},
        ReportCase{"BriefByDate",
                   FiscalRequest("REPORT", "<Report ReportType=\"BriefByDate\" Parameters=\"01.01.2024-31.01.2024\"/>"),
                   ReportEffect::Counted},
        ReportCase{"DetailByDate", ReportRequest("DETAILBYDATE"), ReportEffect::Counted},
        ReportCase{"BriefByNumber", ReportRequest("briefbynumber"), ReportEffect::Counted},
        ReportCase{"DetailByNumber", ReportRequest("DetailByNumber"), ReportEffect::Counted},
        ReportCase{"ElementNameInUpperCase", FiscalRequest("report", "<REPORT ReportType=\"x\"/>"),
                   ReportEffect::Counted},
        ReportCase{"ReportNotFirstChild",
                   FiscalRequest("REPORT",
                                 "<Header><Operator Name=\"Anna\"/></Header><!-- z -->"
                                 "<Report ReportType=\"Z\"/>"),
                   ReportEffect::ZReport},
        ReportCase{"UnknownType", ReportRequest("Y"), ReportEffect::Ignored},
        ReportCase{"TypeWithTrailingSpace", ReportRequest("Z "), ReportEffect::Ignored},
        ReportCase{"EmptyType", ReportRequest(""), ReportEffect::Ignored},
        ReportCase{"MissingType", FiscalRequest("REPORT", "<Report/>"), ReportEffect::Ignored},
        ReportCase{"NoReportElement", FiscalRequest("REPORT", "<Header/>"), ReportEffect::Ignored}),
    [](const auto &info) { return std::string(info.param.name); });

// A receipt number of 0 means nothing was sold in the shift. Two reports in a row still move it
// from 12 to 14, so each Z report advances the number whether or not a shift was open.
TEST_F(FiscalDocuments, ZReportWithTheShiftClosedStillAdvancesTheShift) {
    Start({3, 0, 12, 0, 10});
    ASSERT_EQ(StatusOf(kDevice).shiftOpen, 0);
    EXPECT_EQ(Fiscal(kDevice, ReportRequest("Z")), 0);
    EXPECT_EQ(Fiscal(kDevice, ReportRequest("Z")), 0);
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{0, 0, 14, 0, 10}, 0}));
    EXPECT_EQ(FileCounters(kDevice), (Counters{0, 0, 14, 0, 10}));
}

// ---------------------------------------------------------------------------
// The injected fault.

struct MoneyFaultCase {
    const char *name;
    std::string request;
};

class MoneyDocumentFaults : public FiscalDocuments, public ::testing::WithParamInterface<MoneyFaultCase> {};

// Money documents announce the start before they meet the fault, so event 4 comes first and event
// 1 carries the fault's message in place of the success event. No number is taken and no money
// moves.
TEST_P(MoneyDocumentFaults, ReturnTheFaultAndChangeNothing) {
    Start({5, 2, 12, 400, 300}, "999 Paper jam");
    LeaveEarlierFailure();
    const std::string fileBefore = ReadDriverFile(kCountersFileName);

    EXPECT_EQ(Fiscal(kDevice, GetParam().request), 999);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 4, kStart}, {kDevice, 1, "Paper jam"}}));
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{5, 2, 12, 400, 300}, 1}));
    EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
    LastError error = ReadLastError(kDevice);
    // The earlier 303 makes this visible. With an empty register, a driver that cleared it could
    // not be told from one that left it alone.
    EXPECT_EQ(error.code, 303) << "a faulted money document leaves the register as it was";
    EXPECT_EQ(error.text, kInvalidXml);
}

INSTANTIATE_TEST_SUITE_P(Documents, MoneyDocumentFaults,
                         ::testing::Values(MoneyFaultCase{"Receipt", FiscalRequest("RECEIPT", ReceiptBody(80, 80))},
                                           MoneyFaultCase{"Return", FiscalRequest("RETURN", ReceiptBody(80, 80))},
                                           MoneyFaultCase{"CashInOut",
                                                          FiscalRequest("CASHINOUT", "<Payment Value=\"500\"/>")},
                                           MoneyFaultCase{"Invoice", FiscalRequest("INVOICE", "")}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SingleStepFaultCase {
    const char *name;
    std::string request;
    std::string faultLine;
    int32_t code;
    std::string message;
    // Kept apart from the event's message because the two can differ. For 202 the register has a
    // text, while for 999 and 16 the text is empty although the event carries the full message.
    std::string registerText;
};

class SingleStepFaults : public FiscalDocuments, public ::testing::WithParamInterface<SingleStepFaultCase> {};

// Unlike money documents, these send no start event and do record the fault in the register. A
// faulted Z report resets nothing, so the shift stays open with its sales.
TEST_P(SingleStepFaults, SetTheRegisterAndCountNothing) {
    const SingleStepFaultCase &c = GetParam();
    Start({5, 2, 12, 400, 300}, c.faultLine);
    const std::string fileBefore = ReadDriverFile(kCountersFileName);

    EXPECT_EQ(Fiscal(kDevice, c.request), c.code);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 1, c.message}}));
    LastError error = ReadLastError(kDevice);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text, c.registerText);
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{5, 2, 12, 400, 300}, 1}));
    EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
}

// A code that begins with a dollar sign is hexadecimal, so "$10" is 16. The two blanks inside
// "Cover  open" must survive, which shows that the message is passed on as written.
INSTANTIATE_TEST_SUITE_P(
    Documents, SingleStepFaults,
    ::testing::Values(SingleStepFaultCase{"ReceiptCopy", FiscalRequest("RECEIPTCOPY", ""), "202 Device not ready", 202,
                                          "Device not ready", "Device not ready"},
                      SingleStepFaultCase{"XReport", ReportRequest("X"), "999 Paper jam", 999, "Paper jam", ""},
                      SingleStepFaultCase{"ZReport", ReportRequest("Z"), "202 Device not ready", 202,
                                          "Device not ready", "Device not ready"},
                      SingleStepFaultCase{"HexadecimalCode", ReportRequest("DetailByNumber"), "$10 Cover  open", 16,
                                          "Cover  open", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The collection clears the drawer and saves before the fault takes effect, and it counts itself
// only after success. The call therefore fails with 202 while the drawer goes from 300 to 0 and
// the document number stays at 5.
TEST_F(FiscalDocuments, CollectionUnderFaultEmptiesTheDrawerAndCountsNothing) {
    Start({5, 2, 12, 400, 300}, "202 Device not ready");

    EXPECT_EQ(Fiscal(kDevice, FiscalRequest("COLLECTALL", "")), 202);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 1, "Device not ready"}}));
    LastError error = ReadLastError(kDevice);
    EXPECT_EQ(error.code, 202);
    EXPECT_EQ(error.text, "Device not ready");
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{5, 2, 12, 400, 0}, 1}));
    EXPECT_EQ(FileCounters(kDevice), (Counters{5, 2, 12, 400, 0}));
}

struct ZeroFaultCase {
    const char *name;
    std::string request;
    // Event kinds in the order they are expected. Kind 4 keeps its usual start text.
    std::vector<int32_t> kinds;  // the message goes in place of the success text
    Counters after;
};

class ZeroCodeFault : public FiscalDocuments, public ::testing::WithParamInterface<ZeroFaultCase> {};

// A fault with code 0 does not stop the document: the counters move as in a normal run and the
// call returns 0. Only the closing event differs, with kind 1 and the fault's message instead of
// kind 10.
TEST_P(ZeroCodeFault, SendsTheMessageAndSucceeds) {
    const ZeroFaultCase &c = GetParam();
    Start({5, 0, 12, 400, 300}, "0 Printer warming up");

    EXPECT_EQ(Fiscal(kDevice, c.request), 0);
    std::vector<Ev> expected;
    for (int32_t kind : c.kinds) expected.push_back({kDevice, kind, kind == 4 ? kStart : "Printer warming up"});
    EXPECT_EQ(Events(), expected);
    // The shift flag is left out because it depends on the case: the receipt opens the shift, the
    // other two do not.
    EXPECT_EQ(StatusOf(kDevice).counters, c.after);
    EXPECT_EQ(ReadLastError(kDevice).code, 0);
}

// The receipt of 80 gives 400 + 80 = 480 and 300 + 80 = 380. The copy only takes document number
// 6, and the Z report resets and moves to shift 13.
INSTANTIATE_TEST_SUITE_P(
    Documents, ZeroCodeFault,
    ::testing::Values(
        ZeroFaultCase{"Receipt", FiscalRequest("RECEIPT", ReceiptBody(80, 80)), {4, 1}, {6, 1, 12, 480, 380}},
        ZeroFaultCase{"ReceiptCopy", FiscalRequest("RECEIPTCOPY", ""), {1}, {6, 0, 12, 400, 300}},
        ZeroFaultCase{"ZReport", ReportRequest("Z"), {1}, {0, 0, 13, 0, 300}}),
    [](const auto &info) { return std::string(info.param.name); });

// The balance check comes before the fault and before the start event. A receipt of 80 with 79
// paid therefore gives 301 with no events, not 999.
TEST_F(FiscalDocuments, UnbalancedReceiptUnderFaultIsRefusedAsUnbalanced) {
    Start({5, 2, 12, 400, 300}, "999 Paper jam");

    EXPECT_EQ(Fiscal(kDevice, FiscalRequest("RECEIPT", ReceiptBody(80, 79))), 301);
    EXPECT_EQ(Events(), std::vector<Ev>{});
    LastError error = ReadLastError(kDevice);
    EXPECT_EQ(error.code, 301);
    EXPECT_EQ(error.text, kUnbalancedText);
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{5, 2, 12, 400, 300}, 1}));
}

// ---------------------------------------------------------------------------
// Requests that cannot be loaded, and the status record.

TEST_F(FiscalDocuments, MalformedRequestIsRefusedWithOneEvent) {
    Start({5, 2, 12, 400, 300});
    const std::string logBefore = ReadDriverFile(kExchangeLogFileName);
    const std::string fileBefore = ReadDriverFile(kCountersFileName);
    // An empty log would let the comparisons in the loop pass without proving that an existing log
    // was left alone.
    ASSERT_FALSE(logBefore.empty()) << "the registration is logged";

    // The list covers an unclosed element, plain text, an empty request, mismatched tags and two
    // root elements.
    for (const std::string request :
         {"<FiscalDocument DocType=\"RECEIPT\">", "no markup at all", "", "<A></B>", "<A/><B/>"}) {
        SCOPED_TRACE(request);
        ClearEvents();
        // Filling the record with a non-zero byte first is what makes the check meaningful: zeros
        // afterwards can only have been written by the call.
        TDeviceStatus status = FilledStatus(0xAB);
        EXPECT_EQ(VadrelFiscalDocument(kDevice, request.c_str(), &status, 0), 303);
        EXPECT_EQ(BytesOf(status), StatusBytes{});
        EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 1, kInvalidXml}}));
        LastError error = ReadLastError(kDevice);
        EXPECT_EQ(error.code, 303);
        EXPECT_EQ(error.text, kInvalidXml);
        // A request that does not parse is not logged, in contrast to an unbalanced receipt, which
        // parses and is logged before it is refused.
        EXPECT_EQ(ReadDriverFile(kExchangeLogFileName), logBefore);
        EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
    }
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{5, 2, 12, 400, 300}, 1}));
}

// The requests cover an accepted and an unbalanced receipt, one that does not parse, an ignored
// report, a counted one, a collection and a cash document, so the record is checked on success and
// failure paths alike.
TEST_F(FiscalDocuments, EveryCallZeroesTheStatusRecord) {
    Start({5, 2, 12, 400, 300});
    const std::string requests[] = {
        FiscalRequest("RECEIPT", ReceiptBody(10, 10)),
        FiscalRequest("RECEIPT", ReceiptBody(10, 9)),
        "<broken",
        ReportRequest("Y"),
        ReportRequest("X"),
        FiscalRequest("COLLECTALL", ""),
        FiscalRequest("CASHINOUT", "<Payment Value=\"5\"/>"),
    };
    for (const std::string &request : requests) {
        SCOPED_TRACE(request);
        TDeviceStatus status = FilledStatus(0xAB);
        // The result is not checked because it differs between the requests. Only the record
        // matters here, and it is filled afresh for each call.
        VadrelFiscalDocument(kDevice, request.c_str(), &status, 0);
        EXPECT_EQ(BytesOf(status), StatusBytes{});
    }
}

// ---------------------------------------------------------------------------
// Money counters stay within 0 to 2147483647, so the counters file can hold
// them and the next registration reads them back.

struct BoundCase {
    const char *name;
    int64_t payment;
    // The value expected in both sums, since they end at the same bound.
    int64_t held;
};

class MoneyCounterBounds : public FiscalDocuments, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(MoneyCounterBounds, HoldAtTheNearestBound) {
    const BoundCase &c = GetParam();
    Start({4, 2, 12, 800, 300});
    // The Z report brings the sales to 0 and leaves 300 in the drawer, so the two sums start from
    // different values. It also resets the document number, which is why the cash document below
    // is number 1 in shift 13.
    ASSERT_EQ(Fiscal(kDevice, ReportRequest("Z")), 0);

    // Reaching a bound is not an error: the call returns 0 and the document is counted.
    EXPECT_EQ(Fiscal(kDevice, FiscalRequest("CASHINOUT", "<Payment Value=\"" + std::to_string(c.payment) + "\"/>")), 0);
    const Counters expected{1, 0, 13, c.held, c.held};
    EXPECT_EQ(StatusOf(kDevice).counters, expected);
    EXPECT_EQ(FileCounters(kDevice), expected);

    // Ending the registration and starting another makes the driver take its counters from the
    // file, so the last check no longer relies on what the device held in memory.
    VadrelDone(kDevice);
    ClearEvents();
    ASSERT_EQ(VadrelInit(kDevice, PortParams("COM1").c_str(), RecordEvent, 0), 0)
        << "the next registration reads what the driver saved";
    // Exactly these two events mean the saved counters were accepted. An additional or different
    // event would fail the comparison.
    EXPECT_EQ(Events(),
              (std::vector<Ev>{{kDevice, 2, "Driver initializing"}, {kDevice, 3, "Driver successfully initialized"}}));
    EXPECT_EQ(StatusOf(kDevice).counters, expected);
}

// Withdrawing 1000 would take the sums to -1000 and -700, and both are held at 0. The deposit of
// 3000000000 does not fit in 32 signed bits, so the request's amount itself needs a wider type,
// and both sums are held at 2147483647.
INSTANTIATE_TEST_SUITE_P(Payments, MoneyCounterBounds,
                         ::testing::Values(BoundCase{"WithdrawalLargerThanTheDrawer", -1000, 0},
                                           BoundCase{"DepositBeyondTheLargestValue", 3000000000LL, 2147483647}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vadrel::test
