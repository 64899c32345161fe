#include "script/expectations.h"

#include "driver/result_codes.h"
#include "script/vocabulary.h"

namespace vadrel::console {
namespace {

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

std::string Describe(const EventRecord &event) {
    return "kind " + std::to_string(event.kind) + " " + Quoted(event.text);
}

std::string EventList(const CallRecord &record) {
    if (record.events.empty()) return "no events";
    std::string out = "events ";
    for (size_t i = 0; i < record.events.size(); ++i) {
        if (i) out += ", ";
        out += Describe(record.events[i]);
    }
    return out;
}

void CheckResult(const ExpectStatement &expect, const CallRecord &record, ExpectationOutcome &outcome) {
    if (!record.result) {
        outcome.detail = "the call returned no result";
        return;
    }
    outcome.met = *record.result == expect.number;
    if (!outcome.met) {
        outcome.detail = "the call returned " + std::to_string(*record.result);
        if (record.call.kind != CallKind::Protocol) {
            outcome.detail += " (" + std::string(ResultCodeMeaning(*record.result)) + ")";
        }
    }
}

void CheckEvent(const ExpectStatement &expect, const CallRecord &record, size_t &nextEvent,
                ExpectationOutcome &outcome) {
    for (size_t i = nextEvent; i < record.events.size(); ++i) {
        const EventRecord &event = record.events[i];
        if (event.kind == expect.number && event.text == expect.text) {
            nextEvent = i + 1;
            outcome.met = true;
            return;
        }
    }
    outcome.detail = "the call delivered " + EventList(record);
    if (nextEvent > 0) outcome.detail += "; searched after event " + std::to_string(nextEvent);
}

void CheckStatus(const ExpectStatement &expect, const CallRecord &record, ExpectationOutcome &outcome) {
    if (!record.status) {
        outcome.detail = "the call delivered no status record";
        return;
    }
    const StatusRecord &status = *record.status;
    std::string field(StatusFieldLabel(expect.statusField));
    if (expect.statusField == StatusField::Serial) {
        outcome.met = status.serial == expect.text;
        if (!outcome.met) outcome.detail = field + " is " + Quoted(status.serial);
        return;
    }
    int64_t actual = 0;
    switch (expect.statusField) {
    case StatusField::ShiftOpen:
        actual = status.shiftOpen;
        break;
    case StatusField::ShiftNumber:
        actual = status.shiftNumber;
        break;
    case StatusField::DocumentNumber:
        actual = status.documentNumber;
        break;
    case StatusField::ReceiptNumber:
        actual = status.receiptNumber;
        break;
    case StatusField::Sales:
        actual = status.sales;
        break;
    case StatusField::Cash:
        actual = status.cash;
        break;
    case StatusField::Serial:
        break;
    }
    outcome.met = actual == expect.number;
    if (!outcome.met) outcome.detail = field + " is " + std::to_string(actual);
}

void CheckError(const ExpectStatement &expect, const CallRecord &record, ExpectationOutcome &outcome) {
    if (!record.lastError || record.lastError->untouched) {
        outcome.detail = "the driver left the record untouched (no device is registered)";
        return;
    }
    const LastErrorRecord &error = *record.lastError;
    outcome.met = error.code == expect.number && (!expect.hasText || error.text == expect.text);
    if (!outcome.met) outcome.detail = "the last error is " + std::to_string(error.code) + " " + Quoted(error.text);
}

void CheckOption(const ExpectStatement &expect, const CallRecord &record, ExpectationOutcome &outcome) {
    if (!record.options) {
        outcome.detail = "the call delivered no options";
        return;
    }
    const OptionsRecord &options = *record.options;
    if (expect.optionField == OptionField::Value) {
        if (!options.valueWritten) {
            outcome.detail = "the driver did not write the options value";
            return;
        }
        outcome.met = options.value == expect.number;
        if (!outcome.met) outcome.detail = "the options value is " + std::to_string(options.value);
        return;
    }
    const std::string &actual = expect.optionField == OptionField::Description ? options.description
                                : expect.optionField == OptionField::Version   ? options.version
                                                                               : options.state;
    outcome.met = actual == expect.text;
    if (!outcome.met)
        outcome.detail = "the " + std::string(OptionFieldWord(expect.optionField)) + " is " + Quoted(actual);
}

}  // namespace

ExpectationOutcome CheckExpectation(const Statement &statement, const ExpectStatement &expect, const CallRecord &record,
                                    size_t &nextEvent) {
    ExpectationOutcome outcome;
    outcome.line = statement.line;
    outcome.source = statement.source;
    switch (expect.kind) {
    case ExpectStatement::Kind::Result:
        CheckResult(expect, record, outcome);
        break;
    case ExpectStatement::Kind::Event:
        CheckEvent(expect, record, nextEvent, outcome);
        break;
    case ExpectStatement::Kind::NoEvents:
        outcome.met = record.events.empty();
        if (!outcome.met) outcome.detail = "the call delivered " + EventList(record);
        break;
    case ExpectStatement::Kind::Status:
        CheckStatus(expect, record, outcome);
        break;
    case ExpectStatement::Kind::Error:
        CheckError(expect, record, outcome);
        break;
    case ExpectStatement::Kind::Option:
        CheckOption(expect, record, outcome);
        break;
    }
    return outcome;
}

}  // namespace vadrel::console
