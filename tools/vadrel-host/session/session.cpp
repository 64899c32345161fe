/*
 * Executes parsed statements in order and keeps the score. A driver call leaves its record in
 * last_, the expectations that follow are checked against that record, and a console command
 * clears it. RunLines parses each line and checks its place before executing it, so a bad line is
 * reported and the next one still runs. The totals gather in summary_, from which Finish takes the
 * exit status, so Finish belongs after the last statement.
 */
#include "session/session.h"

#include "files/driver_files.h"
#include "files/scenario_notes.h"
#include "receipt/receipt_render.h"
#include "script/expectations.h"

namespace vadrel::console {

void Session::Execute(const Statement &statement) {
    if (const auto *call = std::get_if<CallStatement>(&statement.body)) {
        bool slip = receipts_ && (call->kind == CallKind::Fiscal || call->kind == CallKind::Unfiscal);
        std::optional<ScenarioNotes> notes;
        // Created before the call runs, because Since() is asked about it afterwards.
        if (slip) notes.emplace();
        CallRecord record = runner_.Run(statement, *call);
        if (slip) {
            record.receipt = RenderReceipt(call->kind, call->request.text, record.result);
            // What a scenario rule did to the document, beside its slip.
            AppendScenarioNotes(*record.receipt, notes->Since());
        }
        ++summary_.calls;
        // The event position belongs to one call's record, so a new call starts again at zero.
        nextEvent_ = 0;
        // Reported before the move below, which gives the record's contents away.
        output_.Call(record);
        last_ = std::move(record);
        return;
    }
    if (const auto *expect = std::get_if<ExpectStatement>(&statement.body)) {
        if (!last_) return;  // ruled out when the line was checked
        ExpectationOutcome outcome = CheckExpectation(statement, *expect, *last_, nextEvent_);
        ++summary_.expectations;
        if (!outcome.met) {
            ++summary_.failedExpectations;
            if (!summary_.failedLines.empty()) summary_.failedLines += ", ";
            summary_.failedLines += std::to_string(statement.line);
        }
        output_.Expectation(outcome);
        return;
    }
    const auto &command = std::get<ConsoleStatement>(statement.body);
    last_.reset();
    ConsoleOutcome outcome = RunConsoleCommand(command, runner_.AnyDeviceRegistered());
    if (!outcome.done) ++summary_.errors;
    output_.Console(statement.line, statement.source, outcome.done, outcome.message);
}

void Session::RunLines(LineSource &lines, const ParseContext &context) {
    std::string line;
    int number = 0;
    while (lines.Next(line)) {
        ++number;
        LineResult parsed = ParseLine(line, number, context);
        if (!parsed.error.empty()) {
            ReportError(number, parsed.error);
            continue;
        }
        if (!parsed.statement) continue;
        // Stays empty at the start and after a console command, when there is no call to refer to.
        std::optional<CallKind> lastCall;
        if (last_) lastCall = last_->call.kind;
        std::string place = PlaceError(*parsed.statement, lastCall);
        if (!place.empty()) {
            ReportError(number, place);
            continue;
        }
        Execute(*parsed.statement);
    }
}

void Session::ReportError(int line, const std::string &message) {
    ++summary_.errors;
    output_.Error(line, message);
}

int Session::Finish() {
    if (runner_.AnyDeviceRegistered()) {
        std::string devices;
        for (int32_t device : runner_.RegisteredDevices()) devices += " " + std::to_string(device);
        output_.Note("still registered at the end:" + devices +
                     "; the driver saves a device's counters after each document and at done");
    }
    output_.Finish(summary_);
    // Errors outrank failed expectations: one error and three failed expectations give 2, not 1.
    if (summary_.errors > 0) return kExitError;
    return summary_.failedExpectations > 0 ? kExitExpectationFailed : kExitOk;
}

}  // namespace vadrel::console
