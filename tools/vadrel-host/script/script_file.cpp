/*
 * Splits a script into lines, parses each one and keeps the good statements in order, while a bad
 * line becomes a numbered message and does not stop the pass. One piece of state, the kind of the
 * last call, runs along the loop: a statement is first checked against it and then updates it.
 */
#include "script/script_file.h"

#include "script/expectations.h"

namespace vadrel::console {
namespace {

// The call an expectation on this line would check, as far as the
// statements so far tell: a console command in between ends the call's turn.
void Track(const Statement &statement, std::optional<CallKind> &lastCall) {
    // An expectation matches neither test, so several in a row check the same call.
    if (const auto *call = std::get_if<CallStatement>(&statement.body)) lastCall = call->kind;
    if (std::holds_alternative<ConsoleStatement>(statement.body)) lastCall.reset();
}

}  // namespace

std::string PlaceError(const Statement &statement, const std::optional<CallKind> &lastCall) {
    const auto *expect = std::get_if<ExpectStatement>(&statement.body);
    return expect ? CheckExpectationPlace(*expect, lastCall) : std::string();
}

ParsedScript ParseScript(const std::string &text, const ParseContext &context) {
    ParsedScript script;
    std::optional<CallKind> lastCall;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        std::string_view line(text.data() + start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = stop + 1;
        ++number;
        LineResult parsed = ParseLine(line, number, context);
        if (!parsed.error.empty()) {
            script.errors.emplace_back(number, parsed.error);
            continue;
        }
        if (!parsed.statement) continue;
        std::string place = PlaceError(*parsed.statement, lastCall);
        if (!place.empty()) {
            script.errors.emplace_back(number, place);
            continue;
        }
        // A rejected line does not get here, so an expectation behind a malformed call is judged
        // by the call before that one.
        Track(*parsed.statement, lastCall);
        script.statements.push_back(std::move(*parsed.statement));
    }
    return script;
}

}  // namespace vadrel::console
