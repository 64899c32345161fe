// The scenario file's rules, read line by line: what each line selects and
// does, and why a malformed one is skipped.
#include <gtest/gtest.h>

#include <string>

#include "operations/scenario_rules.h"

namespace vadrel {
namespace {

// GoogleTest prints a parameter through operator<< when one exists and otherwise dumps its raw
// bytes. The suites below are instantiated without a name generator, so their tests are only
// numbered, and this is what puts the case's name into the output. The trailing decltype drops the
// template from overload resolution for a type that has no streamable `name`, so it does not take
// over other types.
template <class Case> auto operator<<(std::ostream &out, const Case &c) -> decltype(out << c.name) {
    return out << c.name;
}

using Kind = TScenarioOccurrence::Kind;

// One line and everything the parser must make of it. An empty optional means the rule must hold
// nothing there, not that the field goes unchecked.
struct RuleCase {
    const char *name;
    std::string line;
    TScenarioExport what;
    std::optional<TFiscalDocType> docType;
    std::optional<TReportType> reportType;
    Kind occurrence;
    // What the two numbers mean depends on the occurrence: Nth and Every keep their number in
    // `first` and leave `last` 0, Range uses both, and Always leaves both 0.
    uint64_t first;
    uint64_t last;
    std::optional<int32_t> failCode;
    // Compared only when a fail code is expected, so the delay rows leave it empty.
    std::string message;
    std::optional<uint32_t> delay;
};

class ScenarioRule : public ::testing::TestWithParam<RuleCase> {};

// The line under test comes third, after a comment and an empty line. Neither of those may give a
// rule or a problem, yet both must count, or Line would not be 3. The CR LF at the end checks that
// the CR gets into neither the last word nor the message.
TEST_P(ScenarioRule, Reads) {
    const RuleCase &c = GetParam();
    TScenarioRules rules = ParseScenarioRules("# heading\n\n" + c.line + "\r\n");
    // The streamed reason is evaluated only when the assertion fails, which means there is at
    // least one problem to index.
    ASSERT_TRUE(rules.Problems.empty()) << rules.Problems[0].Reason;
    ASSERT_EQ(rules.Rules.size(), 1u);
    const TScenarioRule &rule = rules.Rules[0];
    EXPECT_EQ(rule.Line, 3);
    EXPECT_EQ(rule.Export, c.what);
    EXPECT_EQ(rule.DocType, c.docType);
    EXPECT_EQ(rule.ReportType, c.reportType);
    EXPECT_EQ(rule.Occurrence.Form, c.occurrence);
    EXPECT_EQ(rule.Occurrence.First, c.first);
    EXPECT_EQ(rule.Occurrence.Last, c.last);
    // Presence is compared on its own first, so a missing or surplus effect fails here, and the
    // block below never reads an empty optional.
    EXPECT_EQ(rule.Fail.has_value(), c.failCode.has_value());
    if (rule.Fail && c.failCode) {
        EXPECT_EQ(rule.Fail->FaultCode, *c.failCode);
        EXPECT_EQ(rule.Fail->FaultMessage, c.message);
    }
    // Compares the optionals themselves, so no delay and a delay of 0 differ: "delay -5" must give
    // 0, not an empty value.
    EXPECT_EQ(rule.DelayMs, c.delay);
}

using E = TScenarioExport;
using D = TFiscalDocType;
using R = TReportType;
// Some rows pin down more than their names say. Blanks around a message go but those inside stay,
// so "  spaced  out  " gives "spaced  out". A "#" belongs to the message after fail, but starts a
// comment after a delay. Codes may be decimal, 0x or $ hexadecimal, and wrap to a signed 32-bit
// value: 0xCA is 202 and $FFFFFFFF is -1. The longest delay, 600000, is itself still accepted.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioRule,
    ::testing::Values(
        RuleCase{"NthReceipt",
                 "fiscal RECEIPT #3: fail 202 Device not ready",
                 E::Fiscal,
                 D::Receipt,
                 {},
                 Kind::Nth,
                 3,
                 0,
                 202,
                 "Device not ready",
                 {}},
        RuleCase{"ZReport",
                 "fiscal REPORT Z: fail 203 Paper out",
                 E::Fiscal,
                 D::Report,
                 R::Z,
                 Kind::Always,
                 0,
                 0,
                 203,
                 "Paper out",
                 {}},
        RuleCase{
            "EveryUnfiscal", "unfiscal every 2: delay 1500", E::Unfiscal, {}, {}, Kind::Every, 2, 0, {}, "", 1500u},
        RuleCase{"AnyRange",
                 "any #5..6: fail 202 Device not ready",
                 E::Any,
                 {},
                 {},
                 Kind::Range,
                 5,
                 6,
                 202,
                 "Device not ready",
                 {}},
        RuleCase{"LetterCaseAndBlanks",
                 "\tStatus   ALWAYS :FAIL   -1   spaced  out  ",
                 E::Status,
                 {},
                 {},
                 Kind::Always,
                 0,
                 0,
                 -1,
                 "spaced  out",
                 {}},
        RuleCase{"HexCodeAndHashInMessage",
                 "drawer #1: fail 0xCA Jam # 2",
                 E::Drawer,
                 {},
                 {},
                 Kind::Nth,
                 1,
                 0,
                 202,
                 "Jam # 2",
                 {}},
        RuleCase{"DollarCode", "zreport: fail $FFFFFFFF x", E::ZReport, {}, {}, Kind::Always, 0, 0, -1, "x", {}},
        RuleCase{"InvoiceByName",
                 "fiscal invoice every 3: fail 1 x",
                 E::Fiscal,
                 D::Invoice,
                 {},
                 Kind::Every,
                 3,
                 0,
                 1,
                 "x",
                 {}},
        RuleCase{
            "ReportWithoutType", "fiscal report #2: delay 5", E::Fiscal, D::Report, {}, Kind::Nth, 2, 0, {}, "", 5u},
        RuleCase{"DelayComment", "init: delay 10 # slow start", E::Init, {}, {}, Kind::Always, 0, 0, {}, "", 10u},
        RuleCase{"NegativeDelayIsNone", "options: delay -5", E::Options, {}, {}, Kind::Always, 0, 0, {}, "", 0u},
        RuleCase{"LongestDelay", "program: delay 600000", E::Program, {}, {}, Kind::Always, 0, 0, {}, "", 600000u},
        RuleCase{"BriefByDate",
                 "FISCAL report briefbydate #1..1: fail 7 q",
                 E::Fiscal,
                 D::Report,
                 R::BriefByDate,
                 Kind::Range,
                 1,
                 1,
                 7,
                 "q",
                 {}}));

// The reason is matched by a part of its text, so its wording may change around that part.
struct BadCase {
    const char *name;
    std::string line;
    std::string reasonPart;
};

class MalformedRule : public ::testing::TestWithParam<BadCase> {};

// The bad line stands between two good ones. Both must survive with their own numbers, 1 and 3,
// which shows that the parser drops just the bad line, goes on at the next one and keeps counting.
// Exactly one problem is expected, so a line with several faults may not be reported twice.
TEST_P(MalformedRule, IsSkippedWithItsReason) {
    const BadCase &c = GetParam();
    TScenarioRules rules = ParseScenarioRules("status: fail 1 ok\n" + c.line + "\nstatus #2: delay 3\n");
    ASSERT_EQ(rules.Rules.size(), 2u) << "the lines around it still apply";
    EXPECT_EQ(rules.Rules[0].Line, 1);
    EXPECT_EQ(rules.Rules[1].Line, 3);
    ASSERT_EQ(rules.Problems.size(), 1u);
    EXPECT_EQ(rules.Problems[0].Line, 2);
    EXPECT_NE(rules.Problems[0].Reason.find(c.reasonPart), std::string::npos) << rules.Problems[0].Reason;
}

// Many rows sit just past a limit: 2147483648 is one more than the highest occurrence, 4294967296
// needs 33 bits, and 0x927C1 is 600001, one millisecond over ten minutes. The order of reading
// shows in the reasons: a document type is looked for after "fiscal" but not after "status", where
// RECEIPT is taken for an occurrence. The control character row passes its length, 18, because a
// string built from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedRule,
    ::testing::Values(BadCase{"UnknownSelector", "fiscl: fail 1 x", "\"fiscl\" is no selector"},
                      BadCase{"NoColon", "fiscal #2 fail 1 x", "no \":\""},
                      BadCase{"CommentHidesColon", "fiscal # later: fail 1 x", "no \":\""},
                      BadCase{"NoSelector", " : fail 1 x", "no selector"},
                      BadCase{"UnknownDocType", "fiscal RECIEPT: fail 1 x", "\"RECIEPT\" is no document type"},
                      BadCase{"ReportTypeOnReceipt", "fiscal RECEIPT Z: fail 1 x", "\"Z\" is no occurrence"},
                      BadCase{"UnknownReportType", "fiscal REPORT Q: fail 1 x", "\"Q\" is no report type"},
                      BadCase{"DocTypeOnStatus", "status RECEIPT: fail 1 x", "\"RECEIPT\" is no occurrence"},
                      BadCase{"ZeroOccurrence", "fiscal #0: fail 1 x", "from 1 to 2147483647"},
                      BadCase{"BigOccurrence", "fiscal #2147483648: fail 1 x", "from 1 to 2147483647"},
                      BadCase{"BackwardRange", "fiscal #5..2: fail 1 x", "ends before it starts"},
                      BadCase{"EveryWithoutNumber", "fiscal every: fail 1 x", "needs a number"},
                      BadCase{"EveryZero", "fiscal every 0: fail 1 x", "from 1 to 2147483647"},
                      BadCase{"TwoOccurrences", "fiscal #1 always: fail 1 x", "after the occurrence"},
                      BadCase{"NoEffect", "fiscal #1:", "no effect"},
                      BadCase{"UnknownEffect", "fiscal: explode", "\"explode\" is no effect"},
                      BadCase{"FailWithoutMessage", "fiscal: fail 202", "needs a message"},
                      BadCase{"FailWithoutCode", "fiscal: fail", "needs a code"},
                      BadCase{"CodeTooWide", "fiscal: fail 4294967296 x", "no 32-bit integer code"},
                      BadCase{"DelayNotNumber", "fiscal: delay soon", "no number of milliseconds"},
                      BadCase{"DelayExtra", "fiscal: delay 5 more", "after the delay"},
                      BadCase{"DelayOverTenMinutes", "fiscal: delay 600001",
                              "\"600001\" is longer than the longest delay"},
                      BadCase{"DelayOverTenMinutesInHex", "fiscal: delay 0x927C1", "10 minutes (600000 ms)"},
                      BadCase{"DelayOfDays", "fiscal: delay 4294967294", "longer than the longest delay"},
                      BadCase{"DelayEndless", "fiscal: delay 4294967295", "longer than the longest delay"},
                      BadCase{"DelayBeyond32Bits", "fiscal: delay 99999999999", "longer than the longest delay"},
                      BadCase{"ControlCharacter", std::string("fiscal: fail 1 a\0b", 18), "control characters"},
                      BadCase{"BinaryWordNotRepeated", "\xff\xfe: fail 1 x", "a word is no selector"}));

// Each count from 1 to 9 adds four characters, in the order every, range, nth, default, with a dot
// where the occurrence does not select it. Count 3 gives "er.a": it is a multiple of 3, lies
// within 2..4, is not 5, and the default selects it.
TEST(ScenarioOccurrence, SelectsItsCounts) {
    TScenarioOccurrence every{Kind::Every, 3, 0};
    // Both ends belong to the range, so counts 2, 3 and 4 are picked.
    TScenarioOccurrence range{
        Kind::Range,
        2,
        4,
    };
    TScenarioOccurrence nth{Kind::Nth, 5, 0};
    std::string picked;
    for (uint64_t n = 1; n <= 9; ++n) {
        picked += every.Selects(n) ? 'e' : '.';
        picked += range.Selects(n) ? 'r' : '.';
        picked += nth.Selects(n) ? 'n' : '.';
        // A default-constructed occurrence must select each count, as a rule line that names no
        // occurrence does.
        picked += TScenarioOccurrence{}.Selects(n) ? 'a' : '.';
    }
    EXPECT_EQ(picked, "...a.r.aer.a.r.a..nae..a...a...ae..a");
}

// The description is built from the parsed values, not copied from the line: the code written as
// 0x10 comes back in decimal as 16.
TEST(ScenarioEffect, Describes) {
    TScenarioRules rules = ParseScenarioRules("fiscal: fail 0x10 Paper out\nstatus: delay 1500\n");
    ASSERT_EQ(rules.Rules.size(), 2u);
    EXPECT_EQ(DescribeScenarioEffect(rules.Rules[0]), "fail 16 Paper out");
    EXPECT_EQ(DescribeScenarioEffect(rules.Rules[1]), "delay 1500");
}

}  // namespace
}  // namespace vadrel
