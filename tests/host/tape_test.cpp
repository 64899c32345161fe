// The paper tape: the exchange log split into blocks, each block understood
// and rendered, and the three ways the tape is written out.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "output/json_text.h"
#include "tape/tape_entry.h"
#include "tape/tape_log.h"
#include "tape/tape_panel.h"
#include "tape/tape_sink.h"

namespace vadrel::console {
namespace {

// Feeds made-up exchange logs to a TapeLogSplitter, turns blocks into entries with InterpretBlock,
// and looks at what the text, JSON and HTML sinks make of them. The splitter tests work on raw
// bytes and end with Finish, which gives out the block still open. The table of entries and the
// sink tests skip the splitter and fill a TapeBlock by hand, so they need only the text below a
// heading. A sink is given its slip numbers by the caller. The last test stands apart and reads
// device counters from the text of an ini file.
const std::string kRule(65, '-');
const std::string kUtf8 = "<?xml version=\"1.0\" encoding =\"utf-8\"?>";
// Text under this declaration has to be converted: in the Windows1251 row the bytes D7 E0 E9 must
// come out as the UTF-8 bytes D0 A7 D0 B0 D0 B9.
const std::string k1251 = "<?xml version=\"1.0\" encoding =\"windows-1251\"?>";

// One block as the driver appends it: heading, declaration, request, empty line.
std::string Block(const std::string &entryPoint, const std::string &request, const std::string &declaration = kUtf8) {
    return entryPoint + " " + kRule + "\r\n" + declaration + "\r\n" + request + "\r\n\r\n";
}

// Hands the log over in pieces of the given size, as a growing file might be read; the last one is
// shorter where the length does not divide evenly. The size must be above 0, or the loop would
// never move on.
std::vector<TapeBlock> Split(const std::string &log, size_t piece) {
    std::vector<TapeBlock> blocks;
    TapeLogSplitter splitter;
    auto sink = [&](TapeBlock &&block) { blocks.push_back(std::move(block)); };
    for (size_t at = 0; at < log.size(); at += piece) splitter.Feed(std::string_view(log).substr(at, piece), sink);
    splitter.Finish(sink);
    return blocks;
}

// Quantity is in thousandths: 2000 is 2 pieces, and 2 x 150 makes the 300 that is paid.
const std::string kBalanced =
    "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Tea\" PricePerOne=\"150\" Quantity=\"2000\"/>"
    "</Items><Payments><Payment TypeIndex=\"0\" Value=\"300\"/></Payments></Receipt></FiscalDocument>";
// No quantity counts as one piece, so the goods come to 50 against 40 paid; the 10 left unpaid
// bring refusal 301.
const std::string kUnbalanced =
    "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Water\" PricePerOne=\"50\"/></Items>"
    "<Payments><Payment Value=\"40\"/></Payments></Receipt></FiscalDocument>";

TEST(TapeLog, SplitsTheSameWhateverPiecesTheBytesComeIn) {
    // Four headings, with some text before the first. The second block has bare LF line ends. The
    // log stops right after the last heading's hyphens, and since one more hyphen would spoil that
    // heading, the splitter cannot be sure of it before Finish.
    const std::string log = "stray words\r\n" + Block("VadrelInit", "<P/>") + "VadrelUnfiscalPrint " + kRule +
                            "\n<Doc>\n<TextLine Text='a'/>\n</Doc>\n\n" + Block("VadrelFiscalDocument", kBalanced) +
                            "VadrelProgram " + kRule;
    std::vector<TapeBlock> whole = Split(log, log.size());
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_EQ(whole[0].entryPoint, "");
    EXPECT_EQ(whole[0].text, "stray words\r\n");
    EXPECT_EQ(whole[1].entryPoint, "VadrelInit");
    EXPECT_EQ(whole[1].line, 2u);
    EXPECT_EQ(whole[1].number, 1u);
    EXPECT_EQ(whole[1].text, kUtf8 + "\r\n<P/>\r\n\r\n");
    EXPECT_EQ(whole[2].entryPoint, "VadrelUnfiscalPrint") << "a log whose line ends lost their CR";
    EXPECT_EQ(whole[2].line, 6u);
    EXPECT_EQ(whole[3].entryPoint, "VadrelFiscalDocument");
    EXPECT_FALSE(whole[3].cutOff);
    EXPECT_EQ(whole[4].entryPoint, "VadrelProgram") << "a heading on the last line, without a line end";
    EXPECT_EQ(whole[4].text, "");
    // Numbers count headings, not places in the list: the stray text before the first heading is
    // not counted, so the fifth entry is block 4.
    EXPECT_EQ(whole[4].number, 4u);
    // Pieces of one byte part each CR from its LF, 2 and 7 cut at shifting places, and 64 is less
    // than a heading's 65 hyphens, so with these sizes no heading arrives whole.
    for (size_t piece : {1u, 2u, 7u, 64u}) {
        std::vector<TapeBlock> pieces = Split(log, piece);
        ASSERT_EQ(pieces.size(), whole.size()) << piece;
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].entryPoint, whole[i].entryPoint) << piece;
            EXPECT_EQ(pieces[i].text, whole[i].text) << piece;
            EXPECT_EQ(pieces[i].line, whole[i].line) << piece;
        }
    }
}

TEST(TapeLog, HeadingsAreExactlyANameABlankAnd65Hyphens) {
    EXPECT_EQ(HeadingEntryPoint("VadrelInit " + kRule), "VadrelInit");
    EXPECT_EQ(HeadingEntryPoint("VadrelInit " + kRule + "\r"), "VadrelInit");
    // Sixty-six hyphens here and 64 in the next check: the count must be exact, so a longer or
    // shorter rule inside a request does not split its block.
    EXPECT_EQ(HeadingEntryPoint("VadrelInit " + kRule + "-"), "");
    EXPECT_EQ(HeadingEntryPoint("VadrelInit " + kRule.substr(1)), "");
    EXPECT_EQ(HeadingEntryPoint("Vadrel Init " + kRule), "");
    EXPECT_EQ(HeadingEntryPoint(" " + kRule), "");
    EXPECT_EQ(HeadingEntryPoint("<Item Name='x'/> " + kRule), "");
}

TEST(TapeLog, ABlockCutOffAtTheEndIsMarked) {
    std::string log = Block("VadrelFiscalDocument", kBalanced);
    // The 30 bytes taken off are the two closing line ends (4) and 26 of the request, so the text
    // stops inside the closing tag of Receipt.
    std::vector<TapeBlock> blocks = Split(log.substr(0, log.size() - 30), 4096);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0].cutOff);
    EXPECT_FALSE(Split(log, 4096)[0].cutOff);
}

TEST(TapeLog, HoldsNoMoreThanTheLargestBlock) {
    TapeLogSplitter splitter;
    std::vector<TapeBlock> blocks;
    auto sink = [&](TapeBlock &&block) { blocks.push_back(std::move(block)); };
    splitter.Feed("VadrelFiscalDocument " + kRule + "\r\n", sink);
    const std::string piece(64 << 10, 'x');
    for (int i = 0; i < 40; ++i) splitter.Feed(piece, sink);  // 2.5 MiB on one line
    // The splitter has to go on looking for line ends after the limit is reached, or the heading
    // that follows the flood would be lost with it.
    splitter.Feed("\r\n" + Block("VadrelInit", "<P/>"), sink);
    splitter.Finish(sink);
    ASSERT_EQ(blocks.size(), 2u);
    // The text stops at the limit while size goes on counting: 40 x 65536, and 2 for the line end,
    // makes 2621442. A request kept in part cannot be rendered, so the block becomes a problem and
    // not a slip.
    EXPECT_EQ(blocks[0].text.size(), kLargestBlock);
    EXPECT_EQ(blocks[0].size, 40u * piece.size() + 2);
    EXPECT_TRUE(blocks[0].Oversize());
    EXPECT_EQ(blocks[1].entryPoint, "VadrelInit");
    EXPECT_EQ(InterpretBlock(blocks[0]).kind, TapeEntry::Kind::Problem);
}

TEST(TapeLog, AWholeBlockIsFlushedOnlyOnceItParses) {
    TapeLogSplitter splitter;
    std::vector<TapeBlock> blocks;
    auto sink = [&](TapeBlock &&block) { blocks.push_back(std::move(block)); };
    std::string block = Block("VadrelFiscalDocument", kBalanced);
    // Eighty bytes end within the heading, after 59 of its 65 hyphens.
    splitter.Feed(block.substr(0, 80), sink);
    splitter.FlushIfComplete(BlockParses, sink);
    EXPECT_TRUE(blocks.empty()) << "half a block waits for the rest";
    splitter.Feed(block.substr(80), sink);
    // The text parses now, so the block is given out at once and does not wait for another
    // heading, which may be long in coming when the log is quiet.
    splitter.FlushIfComplete(BlockParses, sink);
    ASSERT_EQ(blocks.size(), 1u);
    splitter.Feed(Block("VadrelInit", "<P/>"), sink);
    splitter.Finish(sink);
    ASSERT_EQ(blocks.size(), 2u) << "the flushed block is not delivered twice";
    EXPECT_EQ(blocks[1].entryPoint, "VadrelInit");
}

// What a block should become: its kind, lines its paper (or one line) holds,
// the refusal, or the problem's words.
struct EntryCase {
    // Becomes the test's name, for which GoogleTest wants letters, digits or underscores, and no
    // name twice.
    std::string name;
    std::string entryPoint;
    std::string text;  // what follows the heading
    TapeEntry::Kind kind;
    // Each must occur somewhere in the slip, summary and problem joined together; their order is
    // not checked.
    std::vector<std::string> shows;
    // The code worked out from the request itself, 0 for none. Goods of 5 with no payment give 301
    // in a DELETION and 0 in an INVOICE.
    int32_t refused = 0;
    // Set by hand, because no splitter runs here to notice the end of the log. In the CutOff row
    // 90 bytes keep the declaration (39), its line end (2) and 49 of the request, which stops in
    // the start tag of Items, before its closing bracket.
    bool cutOff = false;
};

TapeBlock MakeBlock(const EntryCase &c) {
    TapeBlock block;
    block.number = 3;
    block.line = 12;
    block.entryPoint = c.entryPoint;
    block.text = c.text;
    block.size = c.text.size();
    block.cutOff = c.cutOff;
    return block;
}

std::string Logged(const std::string &request, const std::string &declaration = kUtf8) {
    return declaration + "\r\n" + request + "\r\n\r\n";
}

class TapeEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TapeEntries, RenderWhatTheDeviceWouldHavePrinted) {
    const EntryCase &c = GetParam();
    TapeEntry entry = InterpretBlock(MakeBlock(c));
    EXPECT_EQ(entry.kind, c.kind) << entry.problem << entry.slip.text << entry.summary;
    EXPECT_EQ(entry.refusedCode, c.refused);
    // Joined, so a row need not say which of the three holds its words: the paper of a slip, the
    // one line of an entry without paper, or the reason for a problem.
    std::string shown = entry.slip.text + entry.summary + entry.problem;
    for (const std::string &words : c.shows) EXPECT_NE(shown.find(words), std::string::npos) << words << "\n" << shown;
    if (c.kind == TapeEntry::Kind::Problem) {
        EXPECT_NE(BlockName(entry).find(c.entryPoint.empty() ? "text at line 12" : "block 3"), std::string::npos);
    }
}

using K = TapeEntry::Kind;
// Each row becomes one test, named by the function after the table. Values go by position, so a
// row that sets cutOff has to write the 0 for refused before it. The binary row gives a length to
// the string constructor, because its text holds null bytes and would end at the first of them.
// Its first byte is a literal of its own, or the hex escape would run on into the E that follows.
INSTANTIATE_TEST_SUITE_P(
    Table, TapeEntries,
    ::testing::Values(
        EntryCase{
            "Receipt", "VadrelFiscalDocument", Logged(kBalanced), K::Slip, {"RECEIPT", "Tea", "2 x 150", "TOTAL"}},
        EntryCase{"Refused",
                  "VadrelFiscalDocument",
                  Logged(kUnbalanced),
                  K::Slip,
                  {"UNPAID", "NOT PRINTED: 301 Goods price is differ"},
                  301},
        EntryCase{"Return",
                  "VadrelFiscalDocument",
                  Logged("<FiscalDocument DocType='RETURN'><Receipt><Items><Item Name='Jam' Value='120'/></Items>"
                         "<Payments><Payment Value='120'/></Payments></Receipt></FiscalDocument>"),
                  K::Slip,
                  {"RETURN", "Jam"}},
        EntryCase{"UnbalancedDeletion",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='DELETION'><Receipt><Items><Item Value='5'/></Items></Receipt></D>"),
                  K::Slip,
                  {"DELETION"},
                  301},
        // The driver checks the balance of receipts, returns and deletions only.
        EntryCase{"UnbalancedInvoicePasses",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='INVOICE'><Receipt><Items><Item Value='5'/></Items></Receipt></D>"),
                  K::Slip,
                  {"INVOICE"},
                  0},
        EntryCase{"Copy",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='RECEIPTCOPY'/>"),
                  K::Slip,
                  {"COPY OF THE LAST RECEIPT"}},
        EntryCase{"CashInOut",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='CASHINOUT'><Payment Value='500'/><Payment Value='-300'/></D>"),
                  K::Slip,
                  {"CASH IN", "CASH OUT", "-300"}},
        EntryCase{"Collection",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='COLLECTALL'/>"),
                  K::Slip,
                  {"COLLECTION OF ALL CASH"}},
        EntryCase{"ZReport",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='REPORT'><Report ReportType='Z'/></D>"),
                  K::Slip,
                  {"Z REPORT: SHIFT CLOSED"}},
        EntryCase{"XReport",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='REPORT'><Report ReportType='X'/></D>"),
                  K::Slip,
                  {"X REPORT"}},
        EntryCase{"NonFiscal",
                  "VadrelUnfiscalPrint",
                  Logged("<Doc CutAfter='1'>\r\n<TextLine Text='Welcome'/>\r\n<BarCode Type='EAN13' "
                         "Value='4600000000017'/>\r\n<Wait MSecs='300'/>\r\n</Doc>"),
                  K::Slip,
                  {"Welcome", "4600000000017", "(EAN13)", "[pause 300 ms]", "cut here"}},
        EntryCase{"Registration",
                  "VadrelInit",
                  Logged("<Parameters><Parameter Name='PortName' StringValue='COM3'/>"
                         "<Parameter Name='Port Configuration' StringValue='Baud=19200'/></Parameters>"),
                  K::Registration,
                  {"registration: port COM3, settings Baud=19200"}},
        EntryCase{"Programming",
                  "VadrelProgram",
                  Logged("<Program><ProgramDateTime Source='SYSTEM'/><ProgramTaxes><Tax TaxName='A' RateValue='2000'/>"
                         "</ProgramTaxes><ProgramDepartments><Department Name='Food'/></ProgramDepartments></Program>"),
                  K::Programming,
                  {"date and time (Source SYSTEM)", "taxes A 2000", "departments Food"}},
        // "Чай" (tea) in Windows-1251, under the declaration the driver logged it with.
        EntryCase{"Windows1251",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='RECEIPT'><Receipt><Items><Item Name='\xD7\xE0\xE9' Value='5'/></Items>"
                         "<Payments><Payment Value='5'/></Payments></Receipt></D>",
                         k1251),
                  K::Slip,
                  {"\xD0\xA7\xD0\xB0\xD0\xB9"}},
        EntryCase{
            "NoDeclaration", "VadrelFiscalDocument", "<D DocType='COLLECTALL'/>\r\n\r\n", K::Slip, {"COLLECTION"}},
        EntryCase{"XmlDoesNotParse",
                  "VadrelFiscalDocument",
                  Logged("<D DocType='RECEIPT'><Receipt></D>"),
                  K::Problem,
                  {"not well-formed XML"}},
        EntryCase{"BinaryGarbage",
                  "VadrelFiscalDocument",
                  std::string("\x7f"
                              "ELF\x01\x01\0\0garbage",
                              14),
                  K::Problem,
                  {"binary data"}},
        EntryCase{"CutOff",
                  "VadrelFiscalDocument",
                  Logged(kBalanced).substr(0, 90),
                  K::Problem,
                  {"cut off at the end of the log"},
                  0,
                  true},
        // The driver's own blocks are lines, not requests: shown as written.
        EntryCase{"ScenarioNote",
                  "Scenario",
                  "line 2 (fiscal #3 on device 1): fail 202 Device not ready\r\n\r\n",
                  K::Note,
                  {"line 2 (fiscal #3 on device 1): fail 202 Device not ready"}},
        EntryCase{"CountersNote",
                  "Counters",
                  "The counters could not be saved: disk full\r\nDevice 1 was released\r\n\r\n",
                  K::Note,
                  {"The counters could not be saved: disk full\nDevice 1 was released"}},
        EntryCase{"HeadingWithNoXml", "VadrelUnfiscalPrint", "\r\n", K::Problem, {"a heading with no request"}},
        EntryCase{"TextBeforeTheFirstHeading", "", "notes\r\n", K::Problem, {"outside any block"}}),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return info.param.name; });

// Goes from an entry point and text to an entry for the sink tests. The host has angle brackets in
// it, so the HTML tests can tell whether host names are escaped as well.
TapeEntry Interpreted(const std::string &entryPoint, const std::string &text) {
    TapeBlock block;
    block.number = 1;
    block.line = 1;
    block.entryPoint = entryPoint;
    block.text = text;
    block.size = text.size();
    TapeEntry entry = InterpretBlock(block);
    entry.host = "till<1>";
    return entry;
}

TEST(TapeSinks, TextMarksTheRefusalAndNumbersTheSlips) {
    std::ostringstream out;
    // With true the sink adds the host in square brackets, and plain text leaves the angle
    // brackets in it as they are. The 7 below is the caller's slip number; the block's own number
    // is 1.
    TapeTextSink sink(out, true);
    sink.Entry(7, Interpreted("VadrelFiscalDocument", Logged(kUnbalanced)));
    EXPECT_NE(out.str().find("#7  VadrelFiscalDocument  line 1  [till<1>]  REFUSED 301 Goods price is differ than "
                             "cash paid\n"),
              std::string::npos)
        << out.str();
}

TEST(TapeSinks, JsonCarriesTheDocumentAndTheRefusal) {
    std::ostringstream out;
    TapeJsonSink sink(out);
    sink.Entry(1, Interpreted("VadrelFiscalDocument", Logged(kBalanced)));
    sink.Entry(2, Interpreted("VadrelFiscalDocument", Logged(kUnbalanced)));
    // Not well-formed, yet it still gets an object of its own and keeps the number 3.
    sink.Entry(3, Interpreted("VadrelFiscalDocument", "<D>"));
    // The output is one JSON object to a line; parsing line by line would throw if an object were
    // spread over two.
    std::istringstream lines(out.str());
    std::string line;
    std::vector<Json> objects;
    while (std::getline(lines, line)) objects.push_back(Json::parse(line));
    ASSERT_EQ(objects.size(), 3u);
    const Json &sale = objects[0];
    EXPECT_EQ(sale["entryPoint"], "VadrelFiscalDocument");
    EXPECT_EQ(sale["refused"], false);
    EXPECT_EQ(sale["document"]["items"][0]["name"], "Tea");
    EXPECT_EQ(sale["document"]["items"][0]["price"], 150);
    // The 2000 thousandths become 2.0, and the item's value is worked out as 2 x 150, since the
    // request gives none.
    EXPECT_EQ(sale["document"]["items"][0]["quantity"], 2.0);
    EXPECT_EQ(sale["document"]["items"][0]["value"], 300);
    EXPECT_EQ(sale["document"]["payments"][0]["value"], 300);
    EXPECT_EQ(sale["document"]["total"], 300);
    EXPECT_EQ(sale["document"]["unpaid"], 0);
    EXPECT_EQ(objects[1]["refused"], true);
    EXPECT_EQ(objects[1]["refusal"]["code"], 301);
    EXPECT_EQ(objects[1]["document"]["unpaid"], 10);
    EXPECT_EQ(objects[2]["kind"], "problem");
    EXPECT_EQ(objects[2]["slip"], 3);
}

TEST(TapeSinks, HtmlEscapesEveryTextAndPutsTheNewestFirst) {
    // Parsing turns the escaped name into a real script tag, so the sink has to escape it again;
    // the parsed text put on the page as it is would be markup.
    TapeEntry first = Interpreted("VadrelFiscalDocument", Logged("<D DocType='RECEIPT'><Receipt><Items><Item "
                                                                 "Name='&lt;script&gt;x&amp;' Value='5'/></Items>"
                                                                 "<Payments><Payment Value='5'/></Payments>"
                                                                 "</Receipt></D>"));
    TapeEntry second = Interpreted("VadrelFiscalDocument", Logged(kUnbalanced));
    std::string path = ::testing::TempDir() + "tape_test_page.html";
    TapeHtmlSink sink(path, true);
    sink.Entry(1, first);
    sink.Entry(2, second);
    sink.Flush();
    ASSERT_TRUE(sink.Healthy()) << sink.Error();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(page.find("<script>x"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;x&amp;"), std::string::npos);
    EXPECT_NE(page.find("till&lt;1&gt;"), std::string::npos);
    EXPECT_LT(page.find("id=\"slip-2\""), page.find("id=\"slip-1\"")) << "newest first";
    EXPECT_NE(page.find("class=\"slip refused\" id=\"slip-2\""), std::string::npos);
    EXPECT_NE(page.find("location.reload()"), std::string::npos);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos) << "loads nothing";
    EXPECT_EQ(page.find("href="), std::string::npos) << "loads nothing";
}

// What a host sends, shown as text on the page that holds the token: never
// as markup, whichever kind of entry carries it.
TEST(TapeSinks, HtmlEscapesTheSummaryOfEveryEntryThatPrintsNoSlip) {
    const std::string image = "<img src=x onerror=alert(1)>";
    const std::string attribute = "&lt;img src=x onerror=alert(1)&gt;";  // as it stands in the XML
    struct Case {
        const char *label;
        TapeEntry entry;
        TapeEntry::Kind kind;
    };
    // Four kinds that show a summary and no slip. In the first two rows the tag is escaped inside
    // an attribute and comes back when the XML is parsed; in the third the request is itself such
    // an element, and the note is plain text that is not parsed as XML.
    const Case cases[] = {
        {"registration",
         Interpreted("VadrelInit", Logged("<Parameters><Parameter Name=\"PortName\" StringValue=\"" + attribute +
                                          "\"/><Parameter Name=\"" + attribute + "\" StringValue=\"" + attribute +
                                          "\"/></Parameters>")),
         TapeEntry::Kind::Registration},
        {"programming",
         Interpreted("VadrelProgram", Logged("<Program><ProgramDepartments><Department Name=\"" + attribute +
                                             "\"/></ProgramDepartments></Program>")),
         TapeEntry::Kind::Programming},
        {"another entry point", Interpreted("VadrelGetOptions", Logged("<img src=\"x\" onerror=\"alert(1)\"/>")),
         TapeEntry::Kind::Other},
        {"a driver note", Interpreted("Counters", image + "\r\n\r\n"), TapeEntry::Kind::Note},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.entry.kind, c.kind) << c.entry.problem;
        // The summary must hold the raw tag, or the checks on the HTML could pass just because the
        // text had been dropped on the way.
        ASSERT_NE(c.entry.summary.find("<img"), std::string::npos) << c.entry.summary;
        const std::string html = TapeEntryHtml(7, c.entry);
        EXPECT_EQ(html.find("<img"), std::string::npos) << html;
        EXPECT_NE(html.find("&lt;img"), std::string::npos) << html;
        EXPECT_EQ(html.find("till<1>"), std::string::npos) << html;
        // Only the page's own markup: one article, closed once.
        EXPECT_EQ(html.rfind("<article", 0), 0u) << html;
        EXPECT_EQ(html.find("<article", 1), std::string::npos) << html;
        // The first closing tag must also be the very end of the string, so nothing follows the
        // article and no text from the host closed it early.
        EXPECT_EQ(html.find("</article>"), html.size() - std::string("</article>\n").size()) << html;
    }
}

TEST(TapePanel, EveryDeviceOfTheCountersFile) {
    // Keys end in the device number, and the values of one device are gathered from both sections.
    // The lower-case lastdocnum12 counts like the others, while Other and LastDocNumX end in no
    // number and add no device, which leaves 1, 3 and 12.
    const std::string ini =
        "[Counters Configuration]\r\nLastDocNum1=4\r\nLastReceiptNum1=2\r\nLastShiftNum1=7\r\n"
        "lastdocnum12=1\r\nLastReceiptNum12=0\r\nOther=5\r\nLastDocNumX=3\r\n"
        "[Money Counters]\r\nSaledValue1=1220\r\nCashRegValue1=1500\r\nSaledValue3=-5\r\n";
    std::vector<PanelDevice> devices = CountersPanel(ini);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].device, 1);
    ASSERT_TRUE(devices[0].counters);
    EXPECT_EQ(devices[0].counters->LastDocNum, 4u);
    EXPECT_EQ(devices[0].counters->LastShiftNum, 7);
    EXPECT_EQ(devices[0].counters->SaledValue, 1220u);
    EXPECT_EQ(devices[0].counters->CashRegValue, 1500u);
    EXPECT_TRUE(devices[0].ShiftOpen());
    // Devices are sorted as numbers: 3 comes before 12, which the order of text would turn round.
    EXPECT_EQ(devices[1].device, 3);
    EXPECT_FALSE(devices[1].counters) << "a negative counter: the driver refuses to register the device";
    EXPECT_EQ(devices[2].device, 12);
    EXPECT_FALSE(devices[2].ShiftOpen());
    EXPECT_EQ(PanelDeviceLine(devices[0]), "  device 1  shift 7 open  document 4  receipt 2  sales 1220  cash 1500");
}

}  // namespace
}  // namespace vadrel::console
