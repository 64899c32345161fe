/*
 * Checks the script parser's contract line by line, without touching the disk. Table rows and
 * single tests feed one line to ParseLine through a made-up context; good lines go through Parsed,
 * which fails the test on an error, and bad lines are parsed directly so that their message can be
 * read. Whether an expectation fits the call before it is a separate step: the line is parsed
 * first, then CheckExpectationPlace judges it against the last call kind. The number and path
 * helpers are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "script/script_parser.h"

namespace vadrel::console {
namespace {

// Stands in for the file system: a path counts as a regular file only if it matches one of three
// strings exactly. A relative name must therefore already be joined to "scripts" when the parser
// asks, or the lookup fails.
ParseContext Context() {
    ParseContext context;
    context.baseDirectory = "scripts";
    // Being static, the set outlives the context that is returned, and the lambda can use it
    // without a capture. A plain local would be gone by the time the parser calls the lambda.
    static const std::set<std::string> files = {"scripts/receipt.xml", "scripts/my receipt.xml", "/abs/params.xml"};
    context.isRegularFile = [](const std::string &path) { return files.count(path) > 0; };
    return context;
}

// Parses a line that must succeed. Its checks don't stop the test, so a failed parse still returns
// a default Statement instead of reading an empty optional; callers then check which kind of body
// they hold or let std::get throw. The line number 7 is arbitrary, but the call table checks that
// it comes back.
Statement Parsed(std::string_view line) {
    LineResult result = ParseLine(line, 7, Context());
    EXPECT_EQ(result.error, "") << line;
    EXPECT_TRUE(result.statement.has_value()) << line;
    return result.statement.value_or(Statement{});
}

// One good call line and the fields expected from it. Fields that the command doesn't use are
// expected to be zero, false or empty, so a row also proves that nothing leaks into them.
struct CallCase {
    std::string line;
    CallKind kind;
    int32_t device;
    bool isFile;
    std::string request;  // as handed to the driver
    uint32_t flags;
    // Tells a size that was left out from one that was written: "zreport 3" and "zreport 3 51"
    // differ here, and -1 is an accepted size rather than a mark for "none".
    bool hasSize;
    int32_t size;
};

class CallLines : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallLines, BecomeTheCallWithItsArguments) {
    const CallCase &c = GetParam();
    Statement statement = Parsed(c.line);
    // Must be fatal: std::get on the next line throws when the body holds another alternative.
    ASSERT_TRUE(std::holds_alternative<CallStatement>(statement.body)) << c.line;
    const auto &call = std::get<CallStatement>(statement.body);
    EXPECT_EQ(statement.line, 7);
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.device, c.device);
    EXPECT_EQ(call.request.isFile, c.isFile);
    EXPECT_EQ(call.request.text, c.request);
    EXPECT_EQ(call.flags, c.flags);
    EXPECT_EQ(call.hasSize, c.hasSize);
    EXPECT_EQ(call.size, c.size);
}

// Edges covered: "status 7" without a word gives 0x802, which is numbers (0x800) combined with
// general (0x2). The flags 0x80000800 don't fit a signed 32-bit integer, so they must be read as
// unsigned, while the device goes down to INT32_MIN. Command words ignore case. Inline XML loses
// the spaces after it but keeps its "#", whereas a file name in quotes may be followed by a
// comment.
INSTANTIATE_TEST_SUITE_P(
    Table, CallLines,
    ::testing::Values(CallCase{"init 1 <P a=\"1\"/>", CallKind::Init, 1, false, "<P a=\"1\"/>", 0, false, 0},
                      CallCase{"init 2 /abs/params.xml", CallKind::Init, 2, true, "/abs/params.xml", 0, false, 0},
                      CallCase{"fiscal -2 receipt.xml", CallKind::Fiscal, -2, true, "scripts/receipt.xml", 0, false, 0},
                      CallCase{"FISCAL 3 \"my receipt.xml\"  # a comment", CallKind::Fiscal, 3, true,
                               "scripts/my receipt.xml", 0, false, 0},
                      // Inline XML runs to the end of the line: "#" inside it is no comment.
                      CallCase{"unfiscal 1 <T Text=\"#1 &#1234;\"/>   ", CallKind::Unfiscal, 1, false,
                               "<T Text=\"#1 &#1234;\"/>", 0, false, 0},
                      CallCase{"program 0x10 <Program/>", CallKind::Program, 16, false, "<Program/>", 0, false, 0},
                      CallCase{"status 7", CallKind::Status, 7, false, "", 0x802, false, 0},
                      CallCase{"status 7 numbers", CallKind::Status, 7, false, "", 0x800, false, 0},
                      CallCase{"status 7 general", CallKind::Status, 7, false, "", 0x2, false, 0},
                      CallCase{"status 7 0x80000800", CallKind::Status, 7, false, "", 0x80000800u, false, 0},
                      CallCase{"zreport 3", CallKind::ZReport, 3, false, "", 0, false, 0},
                      CallCase{"zreport 3 51", CallKind::ZReport, 3, false, "", 0, true, 51},
                      CallCase{"zreport 3 -1", CallKind::ZReport, 3, false, "", 0, true, -1},
                      CallCase{"  done -2147483648", CallKind::Done, INT32_MIN, false, "", 0, false, 0},
                      CallCase{"lasterror 9", CallKind::LastError, 9, false, "", 0, false, 0},
                      CallCase{"options 9", CallKind::Options, 9, false, "", 0, false, 0},
                      CallCase{"drawer 9", CallKind::Drawer, 9, false, "", 0, false, 0},
                      CallCase{"display", CallKind::Display, 0, false, "", 0, false, 0},
                      CallCase{"protocol # the version", CallKind::Protocol, 0, false, "", 0, false, 0}));

// An empty error together with no statement is a third outcome beside success and failure, and
// callers have to allow for it. A comment wins even when a valid-looking command stands behind the
// "#".
TEST(ScriptLines, BlankAndCommentLinesHoldNoStatement) {
    for (std::string_view line : {"", "   ", "\t", "# init 1 x", "   # comment"}) {
        LineResult result = ParseLine(line, 1, Context());
        EXPECT_EQ(result.error, "") << line;
        EXPECT_FALSE(result.statement.has_value()) << line;
    }
}

// The kept source is the line as written, less the indent, the comment and the spaces at the end;
// for inline XML only the outer spaces go.
TEST(ScriptLines, SourceLeavesOutIndentAndComment) {
    EXPECT_EQ(Parsed("   status 1 all   # now").source, "status 1 all");
    EXPECT_EQ(Parsed("fiscal 1 <X/>  ").source, "fiscal 1 <X/>");
}

// One good expectation line. The number carries different things by kind: a result code, an event
// kind, a status counter, or 1 and 0 for yes and no. The status field that was chosen isn't part
// of the row and has its own test below.
struct ExpectCase {
    std::string line;
    ExpectStatement::Kind kind;
    int64_t number;
    // Needed because an empty text can be a real expectation: option state "" must give true with
    // an empty string, which the text alone could not tell from no text at all.
    bool hasText;
    std::string text;
};

class ExpectLines : public ::testing::TestWithParam<ExpectCase> {};

TEST_P(ExpectLines, BecomeTheExpectation) {
    const ExpectCase &c = GetParam();
    Statement statement = Parsed(c.line);
    ASSERT_TRUE(std::holds_alternative<ExpectStatement>(statement.body)) << c.line;
    const auto &expect = std::get<ExpectStatement>(statement.body);
    EXPECT_EQ(expect.kind, c.kind);
    EXPECT_EQ(expect.number, c.number);
    EXPECT_EQ(expect.hasText, c.hasText);
    EXPECT_EQ(expect.text, c.text);
}

// Event kinds may be words or numbers: "error" becomes 1, and "Progress" becomes 10 just as a
// written 10 does. The serial is kept as text although it is all digits, so its number stays 0. In
// quoted text the escapes are resolved, and a "#" between the quotes doesn't start a comment: "a #
// b" # c yields a # b.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpectLines,
    ::testing::Values(
        ExpectCase{"expect 303", ExpectStatement::Kind::Result, 303, false, ""},
        ExpectCase{"expect -1", ExpectStatement::Kind::Result, -1, false, ""},
        ExpectCase{"expect event error \"Invalid XML parameters\"", ExpectStatement::Kind::Event, 1, true,
                   "Invalid XML parameters"},
        ExpectCase{"expect event 10 \"say \\\"hi\\\"\\t\\\\\"", ExpectStatement::Kind::Event, 10, true,
                   "say \"hi\"\t\\"},
        ExpectCase{"expect event Progress \"a # b\" # c", ExpectStatement::Kind::Event, 10, true, "a # b"},
        ExpectCase{"expect event none", ExpectStatement::Kind::NoEvents, 0, false, ""},
        ExpectCase{"expect status cash 1220", ExpectStatement::Kind::Status, 1220, false, ""},
        ExpectCase{"expect status LastDocNum 4", ExpectStatement::Kind::Status, 4, false, ""},
        ExpectCase{"expect status shift-open yes", ExpectStatement::Kind::Status, 1, false, ""},
        ExpectCase{"expect status shiftopen no", ExpectStatement::Kind::Status, 0, false, ""},
        ExpectCase{"expect status serial 12345", ExpectStatement::Kind::Status, 0, true, "12345"},
        ExpectCase{"expect error 304", ExpectStatement::Kind::Error, 304, false, ""},
        ExpectCase{"expect error 301 \"Goods price is differ than cash paid\"", ExpectStatement::Kind::Error, 301, true,
                   "Goods price is differ than cash paid"},
        ExpectCase{"expect option state \"\"", ExpectStatement::Kind::Option, 0, true, ""},
        ExpectCase{"expect option value 0x0388DD3F", ExpectStatement::Kind::Option, 0x0388DD3F, false, ""}));

// Both spellings lead to the same set of fields, and record names match in any case, as
// lastreceiptnum shows. A line that isn't an expectation would make std::get throw and fail the
// test.
TEST(ScriptLines, StatusFieldsAreNamedByWordOrRecordName) {
    auto field = [](std::string_view line) { return std::get<ExpectStatement>(Parsed(line).body).statusField; };
    EXPECT_EQ(field("expect status document 1"), StatusField::DocumentNumber);
    EXPECT_EQ(field("expect status lastreceiptnum 1"), StatusField::ReceiptNumber);
    EXPECT_EQ(field("expect status SaledValue 1"), StatusField::Sales);
    EXPECT_EQ(field("expect status shift 1"), StatusField::ShiftNumber);
}

// The word after "fault" decides: "clear" removes the fault, while a code with a quoted message
// sets one.
TEST(ScriptLines, ConsoleCommands) {
    auto console = [](std::string_view line) { return std::get<ConsoleStatement>(Parsed(line).body); };
    EXPECT_EQ(console("counters clear").kind, ConsoleStatement::Kind::ClearCounters);
    EXPECT_EQ(console("fault clear").kind, ConsoleStatement::Kind::ClearFault);
    ConsoleStatement fault = console("fault 202 \"Device not ready\"");
    EXPECT_EQ(fault.kind, ConsoleStatement::Kind::SetFault);
    EXPECT_EQ(fault.faultCode, 202);
    EXPECT_EQ(fault.faultMessage, "Device not ready");
}

struct MalformedCase {
    // A std::string rather than a C string, so that a row can hold a NUL byte in the middle of its
    // line.
    std::string line;
    std::string message;  // a part of the message
};

class MalformedLines : public ::testing::TestWithParam<MalformedCase> {};

// A refused line must give no statement as well as a message. Keep each row's message non-empty:
// searching for an empty string succeeds at position 0 and would prove nothing about the wording.
TEST_P(MalformedLines, SayWhatIsWrong) {
    const MalformedCase &c = GetParam();
    LineResult result = ParseLine(c.line, 3, Context());
    EXPECT_FALSE(result.statement.has_value());
    EXPECT_NE(result.error.find(c.message), std::string::npos) << "line: " << c.line << "\nmessage: " << result.error;
}

// The numbers sit just past their limits: 2147483648 is one more than INT32_MAX, and 0x100000000
// is the first value beyond 32 bits. In "init 1 # params" the comment is dropped before the
// request is looked for, so the request is missing. The last row gives its length, 16, because 11
// characters, the NUL and "tail" make 16; without it the string would end at the NUL and be a
// valid line.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedLines,
    ::testing::Values(MalformedCase{"fiscl 1 receipt.xml", "unknown command 'fiscl'"},
                      MalformedCase{"init", "init needs a device number"},
                      MalformedCase{"init 1", "init needs a request"},
                      MalformedCase{"init 1 # params", "init needs a request"},
                      MalformedCase{"init x <P/>", "'x' is not a device number"},
                      MalformedCase{"init 2147483648 <P/>", "'2147483648' is not a device number"},
                      MalformedCase{"init 1.5 <P/>", "'1.5' is not a device number"},
                      MalformedCase{"fiscal 1 missing.xml",
                                    "request file 'missing.xml' does not exist (looked for scripts/missing.xml)"},
                      MalformedCase{"fiscal 1 \"receipt.xml", "not closed"},
                      MalformedCase{"status 1 sometimes", "status flags 'sometimes'"},
                      MalformedCase{"status 1 0x100000000", "status flags '0x100000000'"},
                      MalformedCase{"zreport 1 99999999", "'99999999' is not a buffer size"},
                      MalformedCase{"display now", "unexpected 'now'"}, MalformedCase{"done 1 2", "unexpected '2'"},
                      MalformedCase{"expect", "expect needs a result code"},
                      MalformedCase{"expect maybe", "'maybe' is not a result code"},
                      MalformedCase{"expect event 4", "the event text must be in double quotes"},
                      MalformedCase{"expect event start Start the printing", "the event text must be in double quotes"},
                      MalformedCase{"expect event loud \"x\"", "'loud' is not an event kind"},
                      MalformedCase{"expect event start \"open", "not closed"},
                      MalformedCase{"expect event start \"a\\qb\"", "unknown escape \\q"},
                      MalformedCase{"expect status money 5", "expect status needs a field"},
                      MalformedCase{"expect status cash", "needs a value"},
                      MalformedCase{"expect status cash lots", "'lots' is not a counter value"},
                      MalformedCase{"expect status shift-open maybe", "'maybe' is not a shift-open value"},
                      MalformedCase{"expect error", "expect error needs a code"},
                      MalformedCase{"expect option colour \"red\"", "expect option needs a field"},
                      MalformedCase{"expect option state open", "the option text must be in double quotes"},
                      MalformedCase{"fault 202", "the fault message must be in double quotes"},
                      MalformedCase{"fault 202 \"\"", "the fault message is empty"},
                      MalformedCase{"fault 202 \"two\\nlines\"", "one line"},
                      MalformedCase{"fault", "fault needs a code"}, MalformedCase{"counters", "counters clear"},
                      MalformedCase{std::string("init 1 <P/>\0tail", 16), "NUL byte"}));

struct PlaceCase {
    std::string expect;
    // Empty when no call has come before the expectation.
    std::optional<CallKind> lastCall;
    std::string error;  // a part of the message; empty when the expectation fits
};

class ExpectationPlaces : public ::testing::TestWithParam<PlaceCase> {};

// The expectation itself must parse in every row, so a refusal here is about its place only. If a
// misplaced one is accepted, the returned error is empty, the search finds nothing and the row
// fails.
TEST_P(ExpectationPlaces, FollowACallThatDeliversWhatTheyCheck) {
    const PlaceCase &c = GetParam();
    const auto expect = std::get<ExpectStatement>(Parsed(c.expect).body);
    std::string error = CheckExpectationPlace(expect, c.lastCall);
    if (c.error.empty()) {
        EXPECT_EQ(error, "") << c.expect;
    } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << c.expect << ": " << error;
    }
}

// A status expectation fits a fiscal call as well as a status call, but not init. After done,
// which returns no result, a result code is refused while "expect event none" is still allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpectationPlaces,
    ::testing::Values(PlaceCase{"expect 0", std::nullopt, "no call before it"},
                      PlaceCase{"expect 0", CallKind::Fiscal, ""}, PlaceCase{"expect 1", CallKind::Protocol, ""},
                      PlaceCase{"expect 0", CallKind::Done, "done returns no result"},
                      PlaceCase{"expect 0", CallKind::LastError, "lasterror returns no result"},
                      PlaceCase{"expect event none", CallKind::Done, ""},
                      PlaceCase{"expect status cash 0", CallKind::Status, ""},
                      PlaceCase{"expect status cash 0", CallKind::Fiscal, ""},
                      PlaceCase{"expect status cash 0", CallKind::Init, "init delivers no status record"},
                      PlaceCase{"expect error 301", CallKind::LastError, ""},
                      PlaceCase{"expect error 301", CallKind::Fiscal, "checks a lasterror call, not fiscal"},
                      PlaceCase{"expect option version \"2\"", CallKind::Options, ""},
                      PlaceCase{"expect option version \"2\"", CallKind::Status, "checks an options call"}));

// The sign stands before the 0x prefix, so "-0x10" is -16. The digits 9223372036854775808 are
// accepted only with a minus, as INT64_MIN; without it they are one too large. Failure is an empty
// optional, so it can't be mistaken for a parsed 0.
TEST(ScriptIntegers, DecimalAndHexadecimalWithinSixtyFourBits) {
    EXPECT_EQ(ParseScriptInteger("0"), 0);
    EXPECT_EQ(ParseScriptInteger("+12"), 12);
    EXPECT_EQ(ParseScriptInteger("-0x10"), -16);
    EXPECT_EQ(ParseScriptInteger("0XfF"), 255);
    EXPECT_EQ(ParseScriptInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ParseScriptInteger("9223372036854775808"), std::nullopt);
    EXPECT_EQ(ParseScriptInteger("0x"), std::nullopt);
    EXPECT_EQ(ParseScriptInteger("12a"), std::nullopt);
    EXPECT_EQ(ParseScriptInteger(""), std::nullopt);
    EXPECT_EQ(ParseScriptInteger("-"), std::nullopt);
}

// The joined path gets exactly one slash, whether or not the base ends with one. An empty base
// adds none, since "/shift.xml" would point to the root. A drive-letter path counts as absolute on
// whatever platform the test runs.
TEST(RequestPaths, RelativeToTheScriptAbsoluteAsWritten) {
    EXPECT_EQ(ResolveRequestPath("examples", "shift.xml"), "examples/shift.xml");
    EXPECT_EQ(ResolveRequestPath("examples/", "shift.xml"), "examples/shift.xml");
    EXPECT_EQ(ResolveRequestPath("", "shift.xml"), "shift.xml");
    EXPECT_EQ(ResolveRequestPath("examples", "/tmp/x.xml"), "/tmp/x.xml");
    EXPECT_EQ(ResolveRequestPath("examples", "C:\\x.xml"), "C:\\x.xml");
}

}  // namespace
}  // namespace vadrel::console
