/*
 * Feeds small XML requests to the walk that adds up a fiscal document and compares its result code
 * and totals with tables of expected values. Each walk case is loaded once and walked twice, as a
 * check and as a printing, because the two may differ in the total. The value of a single item and
 * the reading of type names are tested apart from the walk, so a wrong total can be told from a
 * wrong item or a wrong type. The tests share no state, and their order does not matter.
 */
#include <gtest/gtest.h>

#include "operations/fiscal_types.h"
#include "operations/fiscal_walk.h"
#include "requests/node_access.h"
#include "requests/request_document.h"

namespace vadrel {
namespace {

// One document body with the outcome of both walks. The result code is the same for the two, so it
// stands once; the totals stand apart because cash documents have a total in printing alone.
struct WalkCase {
    const char *name;
    TFiscalDocType type;
    std::string body;  // children of the top element
    // 0 when the payments match what is owed, 301 when a receipt is left with a difference in
    // either direction.
    int32_t result;
    int64_t checkingTotal;
    int64_t printingTotal;
};

// These helpers only wrap text and leave the order of the parts to the caller, which matters
// because the walk's totals depend on that order.
std::string Receipt(const std::string &inner) { return "<Receipt>" + inner + "</Receipt>"; }
std::string Items(const std::string &inner) { return "<Items>" + inner + "</Items>"; }
std::string Pay(const std::string &inner) { return "<Payments>" + inner + "</Payments>"; }

TEST(FiscalWalk, Table) {
    using T = TFiscalDocType;
    // The receipt figures fit a running balance: items and discounts add to it, a Payments element
    // adds the balance it finds to the total, and its payments are then taken off. With items of
    // 1000 and payments of 600 and 400 in two elements, the total is 1000 + 400 = 1400 and the
    // balance ends at 0. With the payments first, they find 0 and leave -1000, which the items
    // bring back to 0, so the result is 0 with a total of 0. In the last case 9223372036854775807
    // + 1 wraps to INT64_MIN, and the equal payment clears it.
    const WalkCase cases[] = {
        {"empty", T::Receipt, "", 0, 0, 0},
        {"balanced", T::Receipt, Receipt(Items("<Item Value='1000'/>") + Pay("<Payment Value='1000'/>")), 0, 1000,
         1000},
        {"unbalanced", T::Receipt, Receipt(Items("<Item Value='1000'/>") + Pay("<Payment Value='900'/>")), 301, 1000,
         1000},
        {"overpaid", T::Receipt, Receipt(Items("<Item Value='1000'/>") + Pay("<Payment Value='1100'/>")), 301, 1000,
         1000},
        {"payment defaults to 1", T::Receipt, Receipt(Items("<Item Value='1'/>") + Pay("<Payment/>")), 0, 1, 1},
        {"payments before items", T::Receipt, Receipt(Pay("<Payment Value='1000'/>") + Items("<Item Value='1000'/>")),
         0, 0, 0},
        {"two payments elements", T::Receipt,
         Receipt(Items("<Item Value='1000'/>") + Pay("<Payment Value='600'/>") + Pay("<Payment Value='400'/>")), 0,
         1400, 1400},
        {"receipt discount between the items and the payments", T::Receipt,
         Receipt(Items("<Item Value='1000'/>") + "<Discounts><Discount Value='-100'/></Discounts>" +
                 Pay("<Payment Value='900'/>")),
         0, 900, 900},
        {"receipt discount after the payments does not count", T::Receipt,
         Receipt(Items("<Item Value='1000'/>") + Pay("<Payment Value='900'/>") +
                 "<Discounts><Discount Value='-100'/></Discounts>"),
         0, 1000, 1000},
        {"item discount", T::Return,
         Receipt(Items("<Item Value='450'><Discounts><Discount Value='-50'/></Discounts></Item>") +
                 Pay("<Payment Value='400'/>")),
         0, 400, 400},
        {"stray discounts do not count", T::Deletion,
         Receipt(Items("<Discount Value='5'/><Item Value='10'><Discount Value='7'/></Item>") +
                 Pay("<Payment Value='10'/>")),
         0, 10, 10},
        {"names in other case", T::Receipt,
         Receipt("<ITEMS><item value='3'/></ITEMS><payments><PAYMENT VALUE='3'/></payments>"), 0, 3, 3},
        {"two receipts", T::Receipt,
         Receipt(Items("<Item Value='5'/>") + Pay("<Payment Value='5'/>")) +
             Receipt(Items("<Item Value='7'/>") + Pay("<Payment Value='7'/>")),
         0, 12, 12},
        {"cash in and out", T::CashInOut,
         "<Payment Value='500'/><Payment Value='-200'/>" + Receipt(Items("<Item Value='9'/>")), 0, 0, 300},
        {"top payment outside cash documents", T::Receipt, "<Payment Value='500'/>", 0, 0, 0},
        {"invoice ignores receipts", T::Invoice, Receipt(Items("<Item Value='9'/>")), 0, 0, 0},
        {"ignored vocabulary", T::Receipt,
         "<Header><Operator Name='Ann'/><Unfiscal/></Header>" +
             Receipt(Items("<Item Name='a very long name that goes past forty characters' Value='10'>"
                           "<Taxes><Tax Value='99'/></Taxes></Item>") +
                     Pay("<Payment Value='10' TypeIndex='99999999999'/>")),
         0, 10, 10},
        {"money wraps in 64 bits", T::Receipt,
         Receipt(Items("<Item Value='9223372036854775807'/><Item Value='1'/>") +
                 Pay("<Payment Value='-9223372036854775808'/>")),
         0, INT64_MIN, INT64_MIN},
    };
    for (const WalkCase &c : cases) {
        std::string request = "<FiscalDocument>" + c.body + "</FiscalDocument>";
        auto document = LoadRequestDocument(request.c_str());
        // Stops the test here, since the walks below dereference the document.
        ASSERT_TRUE(document) << c.name;
        // The last argument chooses the walk: false checks, true prints. In the cash case 500 -
        // 200 gives 300 when printing and 0 when checking.
        TWalkResult checking = WalkFiscalDocument(c.type, GetRootElement(*document), false);
        TWalkResult printing = WalkFiscalDocument(c.type, GetRootElement(*document), true);
        EXPECT_EQ(checking.Result, c.result) << c.name;
        EXPECT_EQ(printing.Result, c.result) << c.name;
        EXPECT_EQ(checking.Total, c.checkingTotal) << c.name;
        EXPECT_EQ(printing.Total, c.printingTotal) << c.name;
    }
}

TEST(FiscalWalk, ItemValue) {
    // Quantity is in thousandths: 250 * 500 / 1000 = 125, and without a Quantity the price is
    // taken once. The division drops the fraction toward zero, so 999 * 1 and -999 * 1 both give
    // 0, where rounding down would make the second -1. A Value wins over price and quantity: 600,
    // not 125. Text that is not a number counts as 0 and is no error.
    struct ItemCase {
        const char *attributes;
        int64_t value;
    } cases[] = {
        {"PricePerOne='250' Quantity='500'", 125},
        {"PricePerOne='999' Quantity='1'", 0},
        {"PricePerOne='-999' Quantity='1'", 0},
        {"PricePerOne='250'", 250},
        {"PricePerOne='250' Quantity='500' Value='600'", 600},
        {"PricePerOne='' Value='700'", 700},
        {"PricePerOne='abc'", 0},
        {"PricePerOne='abc' Quantity='2000'", 0},
        {"Quantity='0' Value='500'", 500},
        {"Value='x'", 0},
        {"", 0},
        {"PricePerOne='150' Quantity='500'", 75},
        {"PricePerOne='-1500' Quantity='1500'", -2250},
    };
    for (const ItemCase &c : cases) {
        std::string request = std::string("<Item ") + c.attributes + "/>";
        auto document = LoadRequestDocument(request.c_str());
        ASSERT_TRUE(document) << c.attributes;
        // The item is itself the root element here, so its value is worked out without any receipt
        // around it.
        EXPECT_EQ(ItemValue(*GetRootElement(*document)), c.value) << c.attributes;
    }
}

TEST(FiscalTypes, Resolution) {
    EXPECT_EQ(ResolveDocType("receipt"), TFiscalDocType::Receipt);
    EXPECT_EQ(ResolveDocType("Receipt"), TFiscalDocType::Receipt);
    EXPECT_EQ(ResolveDocType("RECEIPT"), TFiscalDocType::Receipt);
    // Letter case is ignored but spaces are not trimmed, so a name with a space at either end is
    // an unknown one. Unknown and empty names fall back to Invoice, and the caller cannot tell
    // them from a real "INVOICE".
    EXPECT_EQ(ResolveDocType(" RECEIPT"), TFiscalDocType::Invoice);
    EXPECT_EQ(ResolveDocType("RECEIPT "), TFiscalDocType::Invoice);
    EXPECT_EQ(ResolveDocType("return"), TFiscalDocType::Return);
    EXPECT_EQ(ResolveDocType("Deletion"), TFiscalDocType::Deletion);
    EXPECT_EQ(ResolveDocType("receiptcopy"), TFiscalDocType::ReceiptCopy);
    EXPECT_EQ(ResolveDocType("CashInOut"), TFiscalDocType::CashInOut);
    EXPECT_EQ(ResolveDocType("collectall"), TFiscalDocType::CollectAll);
    EXPECT_EQ(ResolveDocType("report"), TFiscalDocType::Report);
    EXPECT_EQ(ResolveDocType("INVOICE"), TFiscalDocType::Invoice);
    EXPECT_EQ(ResolveDocType(""), TFiscalDocType::Invoice);
    EXPECT_EQ(ResolveDocType("SALE"), TFiscalDocType::Invoice);

    EXPECT_EQ(ResolveReportType("x"), TReportType::X);
    EXPECT_EQ(ResolveReportType("z"), TReportType::Z);
    EXPECT_EQ(ResolveReportType("BriefByDate"), TReportType::BriefByDate);
    EXPECT_EQ(ResolveReportType("detailbydate"), TReportType::DetailByDate);
    EXPECT_EQ(ResolveReportType("BRIEFBYNUMBER"), TReportType::BriefByNumber);
    EXPECT_EQ(ResolveReportType("DetailByNumber"), TReportType::DetailByNumber);
    // Report types have no fallback: an unknown, empty or padded name gives no value, so a caller
    // has to test the answer before using it.
    EXPECT_EQ(ResolveReportType("Y"), std::nullopt);
    EXPECT_EQ(ResolveReportType(""), std::nullopt);
    EXPECT_EQ(ResolveReportType(" Z"), std::nullopt);
}

}  // namespace
}  // namespace vadrel
