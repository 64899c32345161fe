/*
 * Checks how the expect lines of a script are judged against the record of one call. The lines go
 * through the real parser, and CheckExpectation then compares the parsed statement with the
 * result, events, status, last error or options in the record. A position in the event list is
 * carried from line to line, so the order of the checks in a test matters. A check that is met
 * must stay silent, and one that fails must say what the call really gave.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/expectations.h"
#include "script/script_parser.h"

namespace vadrel::console {
namespace {

// A successful fiscal call with three events. "Other device" has the same kind, 10, as the event
// after it, so a search by kind alone would stop too early. Fields of the status that are not set
// here keep their defaults, which the status test relies on.
CallRecord FiscalCall() {
    CallRecord record;
    record.call.kind = CallKind::Fiscal;
    record.result = 0;
    record.events = {{1, 4, "Start the fiscal printing"},
                     {2, 10, "Other device"},
                     {1, 10, "The fiscal printing has been successfully completed"}};
    StatusRecord status;
    status.general = status.numbers = true;
    status.cash = 400;
    status.serial = "12345";
    record.status = status;
    return record;
}

struct Check {
    std::string line;
    bool met;
    std::string detail;  // a part of what a failed check says
};

// Runs lines one after another against one call, as consecutive script lines do.
std::vector<ExpectationOutcome> RunChecks(const CallRecord &record, const std::vector<Check> &checks) {
    ParseContext context;
    // Shared by all the checks of one run: a matched event moves it on, and the next event check
    // starts from there. Each new run begins again at the first event.
    size_t nextEvent = 0;
    std::vector<ExpectationOutcome> outcomes;
    for (const Check &check : checks) {
        LineResult parsed = ParseLine(check.line, 1, context);
        EXPECT_TRUE(parsed.statement) << check.line << ": " << parsed.error;
        // A line that does not parse is already reported above and adds no outcome, which leaves
        // the list shorter than the checks.
        if (!parsed.statement) continue;
        outcomes.push_back(
            CheckExpectation(*parsed.statement, std::get<ExpectStatement>(parsed.statement->body), record, nextEvent));
    }
    return outcomes;
}

void ExpectOutcomes(const CallRecord &record, const std::vector<Check> &checks) {
    std::vector<ExpectationOutcome> outcomes = RunChecks(record, checks);
    // Outcomes and checks are paired by index, so a skipped line would shift every pair after it.
    // This assertion leaves the function before that can happen.
    ASSERT_EQ(outcomes.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(outcomes[i].met, checks[i].met) << checks[i].line << ": " << outcomes[i].detail;
        // An empty text is found in any string, so a failed check with an empty detail in its row
        // asserts nothing about the wording.
        EXPECT_NE(outcomes[i].detail.find(checks[i].detail), std::string::npos)
            << checks[i].line << ": " << outcomes[i].detail;
        if (checks[i].met) {
            EXPECT_EQ(outcomes[i].detail, "");
        }
    }
}

TEST(Expectations, ResultCodes) {
    CallRecord record = FiscalCall();
    ExpectOutcomes(record, {{"expect 0", true, ""}, {"expect 301", false, "the call returned 0 (Success)"}});
    // The same record with another result: the message must follow the number and its meaning, not
    // stay with success.
    record.result = 303;
    ExpectOutcomes(record, {{"expect 0", false, "returned 303 (Invalid XML parameters)"}});
}

TEST(Expectations, EventsAreMatchedInOrder) {
    // The start line matches event 1. The progress line passes event 2, whose text differs, and
    // matches event 3, so the third line has nothing left to search.
    ExpectOutcomes(FiscalCall(),
                   {{"expect event start \"Start the fiscal printing\"", true, ""},
                    {"expect event progress \"The fiscal printing has been successfully completed\"", true, ""},
                    // Already passed: a later line searches after the last match.
                    {"expect event start \"Start the fiscal printing\"", false, "searched after event 3"}});
    // The first line skips events 1 and 2 to reach event 3. The start event was delivered, but it
    // lies before that match, so the check fails while the message still shows it.
    ExpectOutcomes(FiscalCall(),
                   {{"expect event progress \"The fiscal printing has been successfully completed\"", true, ""},
                    {"expect event start \"Start the fiscal printing\"", false, "kind 4"}});
}

TEST(Expectations, EventKindAndTextMustBothMatch) {
    // The first line has the right text under the wrong kind; the second has the right kind, but a
    // small s, as case counts in the text. Failed checks do not move the position.
    ExpectOutcomes(FiscalCall(),
                   {{"expect event error \"Start the fiscal printing\"", false, "the call delivered events"},
                    {"expect event start \"start the fiscal printing\"", false, ""},
                    {"expect event none", false, "kind 10 \"Other device\""}});
    CallRecord quiet = FiscalCall();
    quiet.events.clear();
    // With no events, "none" is met, and a kind may also be written as its number.
    ExpectOutcomes(quiet, {{"expect event none", true, ""}, {"expect event 4 \"x\"", false, "no events"}});
}

TEST(Expectations, StatusFields) {
    ExpectOutcomes(FiscalCall(), {{"expect status cash 400", true, ""},
                                  {"expect status cash 500", false, "cash is 400"},
                                  {"expect status document 1", false, "document number is 0"},
                                  {"expect status shift-open no", true, ""},
                                  {"expect status serial 12345", true, ""},
                                  {"expect status serial 54321", false, "serial is \"12345\""}});
}

TEST(Expectations, LastErrorAndOptions) {
    CallRecord lastError;
    lastError.call.kind = CallKind::LastError;
    // The first member tells whether the call left the error untouched. The text is optional in a
    // script, but when given it must match whole: "Goods" is only the beginning and fails.
    lastError.lastError = LastErrorRecord{false, 301, "Goods price is differ than cash paid"};
    ExpectOutcomes(lastError, {{"expect error 301", true, ""},
                               {"expect error 301 \"Goods price is differ than cash paid\"", true, ""},
                               {"expect error 301 \"Goods\"", false, "the last error is 301"},
                               {"expect error 303", false, "the last error is 301"}});
    // The code is 0 here, yet expecting 0 must fail: an untouched error is not the same as error
    // 0.
    lastError.lastError = LastErrorRecord{true, 0, ""};
    ExpectOutcomes(lastError, {{"expect error 0", false, "untouched"}});

    CallRecord options;
    options.call.kind = CallKind::Options;
    options.result = 202;
    // The result is 202, but the state text was still filled in and can be checked. The first
    // member says the value was not written, so its 0 must not satisfy "expect option value 0".
    options.options = OptionsRecord{false, 0, "Testing Driver for Vadrel", "2", "No device initialized"};
    ExpectOutcomes(options, {{"expect option state \"No device initialized\"", true, ""},
                             {"expect option value 0", false, "did not write the options value"}});
}

}  // namespace
}  // namespace vadrel::console
