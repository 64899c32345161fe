/*
 * Checks the text that RenderReceipt draws for a request, as a slip of paper 40 columns wide. Each
 * test hands it a call kind, a request and a result code, where the request is XML or the path of
 * a file that holds it, and 0 means that the call succeeded. Row and the two rules build the
 * expected lines to the paper's width, while Lines and Columns take the drawn text apart. Only the
 * full sale and the unreadable requests are compared whole; the other tests look for single lines
 * or pieces, so the rest of the slip may change without breaking them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "receipt/receipt_render.h"

namespace vadrel::console {
namespace {

// A row as the paper shows it: the name, blanks, the amount at column 40.
std::string Row(const std::string &left, const std::string &right, size_t indent = 0) {
    // "Tea" and "300" get 40 - 3 - 3 = 34 blanks between them. The texts and the indent must fit
    // in the width together, as the subtraction is unsigned and would wrap round to a huge count.
    // Lengths are in bytes, so this suits ASCII only.
    return std::string(indent, ' ') + left + std::string(kReceiptWidth - indent - left.size() - right.size(), ' ') +
           right + "\n";
}

const std::string kDouble = std::string(kReceiptWidth, '=') + "\n";
const std::string kSingle = std::string(kReceiptWidth, '-') + "\n";

// Splits at the newlines and leaves them out. A blank line comes out as an empty string, and the
// last newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        lines.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

// Counts characters by skipping UTF-8 continuation bytes, those whose top bits are 10, so a
// Cyrillic letter of two bytes takes one column.
size_t Columns(const std::string &utf8) {
    size_t count = 0;
    for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(Receipts, ASaleWithDiscountsAndPayments) {
    const std::string request =
        "<FiscalDocument DocType=\"receipt\"><Header><Operator Name=\"Ann\"/></Header><Receipt>"
        "<Items><Item Name=\"Tea\" PricePerOne=\"150\" Quantity=\"2000\"><Discounts>"
        "<Discount Name=\"Card\" Value=\"-30\"/></Discounts></Item><Item Name=\"Bun\" Value=\"45\"/></Items>"
        "<Discounts><Discount Value=\"-15\"/></Discounts>"
        "<Payments><Payment TypeIndex=\"0\" Value=\"250\"/><Payment TypeIndex=\"1\" Value=\"50\"/></Payments>"
        "</Receipt></FiscalDocument>";
    // Quantities are in thousandths, so 2000 at 150 is 300; then 300 - 30 + 45 - 15 = 300, which
    // the payments of 250 and 50 cover, and no unpaid row appears. The discount without a name
    // gets a general label. The title has (40 - 7) / 2 = 16 blanks before it, rounded down.
    std::string expected = kDouble + std::string(16, ' ') + "RECEIPT\n" + "Operator: Ann\n" + kSingle +
                           Row("Tea", "300") + "  2 x 150\n" + Row("Card", "-30", 2) + Row("Bun", "45") +
                           Row("Discount", "-15") + kSingle + Row("TOTAL", "300") + Row("Payment type 0", "250") +
                           Row("Payment type 1", "50") + kDouble;
    EXPECT_EQ(RenderReceipt(CallKind::Fiscal, request, 0), expected);
}

TEST(Receipts, AnUnbalancedReceiptShowsWhatIsMissingAndThatItWasRefused) {
    const std::string request =
        "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Water\" PricePerOne=\"50\" "
        "Quantity=\"500\"/></Items><Payments><Payment/></Payments></Receipt></FiscalDocument>";
    std::string text = RenderReceipt(CallKind::Fiscal, request, 301);
    // Half a unit at 50 is 25; a payment without a value pays 1.
    EXPECT_NE(text.find(Row("Water", "25") + "  0.5 x 50\n"), std::string::npos) << text;
    // 25 less the 1 paid leaves 24. Without a TypeIndex the label is plain "Payment", with no type
    // after it.
    EXPECT_NE(text.find(Row("Payment", "1") + Row("UNPAID", "24")), std::string::npos) << text;
    // The refusal wraps like any other text: the first line takes 38 columns, and "than" would
    // bring it to 43.
    EXPECT_NE(text.find("NOT PRINTED: 301 Goods price is differ\nthan cash paid\n"), std::string::npos) << text;
}

TEST(Receipts, CashInAndOut) {
    const std::string request =
        "<FiscalDocument DocType=\"CASHINOUT\"><Payment Value=\"500\"/><Payment Value=\"-200\"/></FiscalDocument>";
    std::string text = RenderReceipt(CallKind::Fiscal, request, 0);
    // The sign picks the label and stays on the amount; the total is 500 - 200 = 300.
    EXPECT_NE(text.find(Row("CASH IN", "500") + Row("CASH OUT", "-200") + kSingle + Row("TOTAL", "300")),
              std::string::npos)
        << text;
}

// One row of the table below: a request and the title it must print, without the blanks that
// centre it.
struct TitleCase {
    std::string request;
    std::string title;
};

class DocumentTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(DocumentTitles, NameTheDocument) {
    std::string text = RenderReceipt(CallKind::Fiscal, GetParam().request, 0);
    ASSERT_GE(Lines(text).size(), 2u) << text;
    std::string title = Lines(text)[1];
    EXPECT_EQ(title.substr(title.find_first_not_of(' ')), GetParam().title);
}

// The mixed cases show that neither the types nor the Report element depend on upper or lower
// case. An unknown or missing DocType falls back to an invoice that quotes what was given, while
// an unknown report type prints nothing but says so.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentTitles,
    ::testing::Values(
        TitleCase{"<D DocType=\"Return\"/>", "RETURN"}, TitleCase{"<D DocType=\"DELETION\"/>", "DELETION"},
        TitleCase{"<D DocType=\"receiptcopy\"/>", "COPY OF THE LAST RECEIPT"},
        TitleCase{"<D DocType=\"COLLECTALL\"/>", "COLLECTION OF ALL CASH"},
        TitleCase{"<D DocType=\"REPORT\"><Report ReportType=\"x\"/></D>", "X REPORT"},
        TitleCase{"<D DocType=\"REPORT\"><Header/><report ReportType=\"Z\"/></D>", "Z REPORT: SHIFT CLOSED"},
        TitleCase{"<D DocType=\"REPORT\"><Report ReportType=\"BriefByDate\" Parameters=\"01.03-02.03\"/></D>",
                  "BRIEF REPORT BY DATE 01.03-02.03"},
        TitleCase{"<D DocType=\"REPORT\"><Report ReportType=\"DETAILBYNUMBER\"/></D>", "DETAILED REPORT BY NUMBER"},
        TitleCase{"<D DocType=\"REPORT\"><Report ReportType=\"Y\"/></D>", "REPORT TYPE \"Y\": NOTHING TO PRINT"},
        TitleCase{"<D DocType=\"REPORT\"/>", "REPORT WITHOUT Report: NOTHING TO PRINT"},
        TitleCase{"<D DocType=\"INVOICE\"/>", "INVOICE"},
        TitleCase{"<D DocType=\"SALE\"/>", "INVOICE (DocType \"SALE\")"}, TitleCase{"<D/>", "INVOICE (DocType \"\")"}));

TEST(Receipts, NonFiscalTextBarCodePausesAndCut) {
    const std::string request =
        "<Doc CutAfter=\"1\"><TextLine Text=\"Hello\"/><TextPart Text=\"Card: \"/><TextPart>0042</TextPart>"
        "<Pass/><BarCode Type=\"EAN13\" Value=\"4600000000017\"/><Wait MSecs=\"250\"/><WAIT/><Wait MSecs=\"-5\"/>"
        "<TextBlock><TextLine Text=\"inner\"/><Wait MSecs=\"999\"/></TextBlock><Unknown Text=\"skipped\"/></Doc>";
    std::string text = RenderReceipt(CallKind::Unfiscal, request, 0);
    std::vector<std::string> lines = Lines(text);
    // Compares whole lines, so a stray blank or a text joined to its neighbour fails the check.
    auto has = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Hello")) << text;
    // Two parts in a row share one line, whether the text comes from the attribute or from the
    // element's content.
    EXPECT_TRUE(has("Card: 0042")) << text;
    EXPECT_TRUE(has("")) << text;
    // Centred like a title: 13 digits leave 27 columns, so 13 blanks go before them.
    EXPECT_TRUE(has(std::string(13, ' ') + "4600000000017")) << text;
    EXPECT_TRUE(has(std::string(16, ' ') + "(EAN13)")) << text;
    EXPECT_TRUE(has("[pause 250 ms]")) << text;
    // A Wait without MSecs pauses for 1 ms, while a negative value makes no pause and is shown as
    // such.
    EXPECT_TRUE(has("[pause 1 ms]")) << text;
    EXPECT_TRUE(has("[no pause: MSecs -5]")) << text;
    EXPECT_TRUE(has("inner")) << text;
    // Inside a TextBlock the text still prints, as "inner" shows, but the Wait beside it does not
    // count.
    EXPECT_FALSE(has("[pause 999 ms]")) << "a nested Wait makes no pause\n" << text;
    EXPECT_EQ(text.find("skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("cut here"), std::string::npos) << text;
}

TEST(Receipts, LongTextsWrapAtBlanksWithinThePaper) {
    const std::string request =
        "<Doc><TextLine Text=\"The quick brown fox jumps over the lazy dog and keeps running far beyond the "
        "edge of the paper\"/><TextLine Text=\"" +
        std::string(95, 'w') + "\"/></Doc>";
    std::string text = RenderReceipt(CallKind::Unfiscal, request, 0);
    std::vector<std::string> lines = Lines(text);
    for (const std::string &line : lines) EXPECT_LE(Columns(line), kReceiptWidth) << line;
    // The first line stops at 39 columns, as "dog" would make 43; the second stops at 36, as
    // "edge" would make 41, one too many.
    EXPECT_NE(text.find("The quick brown fox jumps over the lazy\ndog and keeps running far beyond the\nedge of "
                        "the paper\n"),
              std::string::npos)
        << text;
    // A word longer than the paper has no blank to break at, so it is split at the width: 95 = 40
    // + 40 + 15.
    EXPECT_NE(text.find(std::string(40, 'w') + "\n" + std::string(40, 'w') + "\n" + std::string(15, 'w') + "\n"),
              std::string::npos)
        << text;
}

TEST(Receipts, ARequestThatIsNoDocumentPrintsNothing) {
    // Broken markup, nothing, plain text and the name of a file that must not exist in the working
    // directory all end alike. The whole text is compared, so the code 303 must add no refusal
    // line of its own.
    for (const std::string request : {"<Doc>", "", "no markup", "missing-file.xml"}) {
        EXPECT_EQ(RenderReceipt(CallKind::Fiscal, request, 303),
                  "(not a well-formed XML document in UTF-8\nor Windows-1251: nothing to print)\n")
            << request;
    }
}

TEST(Receipts, ARequestFileIsReadLikeTheDriverReadsIt) {
    const std::string path = "receipt_render_test_request.xml";
    {
        // The inner block closes the file before it is read. The byte order mark at its start must
        // not spoil the parse.
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Doc><TextLine Text=\"from a file\"/></Doc>";
    }
    std::string text = RenderReceipt(CallKind::Unfiscal, path, 0);
    // Removed before the check, so the file goes even when the text is wrong.
    std::remove(path.c_str());
    EXPECT_NE(text.find("\nfrom a file\n"), std::string::npos) << text;
}

TEST(Receipts, Windows1251TextPrintsAsUtf8) {
    // "Чай № 5" in Windows-1251: the parse under UTF-8 fails and the second
    // one reads it. The driver hands texts over in the ANSI code page, so
    // the letters print as themselves where that code page is Windows-1251:
    // the Linux build's, and the one the Wine runners set for the Windows
    // suite.
#if defined(_WIN32)
    ASSERT_EQ(GetACP(), 1251u) << "the ANSI code page is not Windows-1251: run the suite through "
                                  "cmake/wine-run.sh or cmake/wine64-run.sh, which set it";
#endif
    // Not valid UTF-8: the first byte opens a pair, but the next is no continuation byte. The
    // blank before the 5 also ends the hex escape, which would otherwise take the digit in.
    const std::string request = "<Doc><TextLine Text=\"\xD7\xE0\xE9 \xB9 5\"/></Doc>";
    const std::string letters = "\xD0\xA7\xD0\xB0\xD0\xB9 \xE2\x84\x96 5";
    std::string text = RenderReceipt(CallKind::Unfiscal, request, 0);
    EXPECT_NE(text.find("\n" + letters + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vadrel::console
