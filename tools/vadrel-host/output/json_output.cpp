#include "output/json_output.h"

#include "driver/result_codes.h"
#include "files/driver_files.h"
#include "output/json_text.h"
#include "script/vocabulary.h"

namespace vadrel::console {
namespace {

Json EventsJson(const std::vector<EventRecord> &events) {
    Json out = Json::array();
    for (const EventRecord &record : events) {
        Json event;
        event["device"] = record.device;
        event["kind"] = record.kind;
        std::string_view name = EventKindName(record.kind);
        if (!name.empty()) event["name"] = name;
        event["text"] = record.text;
        out.push_back(std::move(event));
    }
    return out;
}

Json StatusJson(const StatusRecord &status) {
    Json out;
    out["flags"] = static_cast<int64_t>(status.flags);
    if (status.general) {
        out["shiftOpen"] = status.shiftOpen;
        out["shiftNumber"] = status.shiftNumber;
    }
    if (status.numbers) {
        out["documentNumber"] = status.documentNumber;
        out["receiptNumber"] = status.receiptNumber;
    }
    if (status.general) {
        out["sales"] = status.sales;
        out["cash"] = status.cash;
        out["serial"] = status.serial;
    }
    return out;
}

Json LastErrorJson(const LastErrorRecord &error) {
    Json out;
    out["untouched"] = error.untouched;
    if (!error.untouched) {
        out["code"] = error.code;
        out["text"] = error.text;
    }
    return out;
}

Json OptionsJson(const OptionsRecord &options) {
    Json out;
    if (options.valueWritten) out["value"] = options.value;
    out["description"] = options.description;
    out["version"] = options.version;
    out["state"] = options.state;
    return out;
}

Json ZReportJson(const ZReportRecord &z) {
    Json out;
    out["buffer"] = z.buffer;
    out["sizeIn"] = z.sizeIn;
    out["sizeOut"] = z.sizeOut;
    if (z.filled) out["data"] = z.data;
    return out;
}

}  // namespace

std::string CallJson(const CallRecord &record) {
    Json out;
    out["line"] = record.line;
    out["call"] = CallWord(record.call.kind);
    out["source"] = record.source;
    CallKind kind = record.call.kind;
    if (kind != CallKind::Display && kind != CallKind::Protocol) out["device"] = record.call.device;
    if (kind == CallKind::Init || kind == CallKind::Fiscal || kind == CallKind::Unfiscal || kind == CallKind::Program) {
        out[record.call.request.isFile ? "requestFile" : "request"] = record.call.request.text;
    }
    if (record.result) {
        out["result"] = *record.result;
        if (kind != CallKind::Protocol) out["meaning"] = ResultCodeMeaning(*record.result);
    }
    out["events"] = EventsJson(record.events);
    if (record.status && kind == CallKind::Status) out["status"] = StatusJson(*record.status);
    if (record.lastError) out["lastError"] = LastErrorJson(*record.lastError);
    if (record.options) out["options"] = OptionsJson(*record.options);
    if (record.zreport) out["zreport"] = ZReportJson(*record.zreport);
    if (record.receipt) out["receipt"] = *record.receipt;
    return JsonLine(out);
}

void JsonOutput::Emit(const std::string &object) {
    out_ << object << "\n";
    out_.flush();
}

void JsonOutput::Begin(const SessionInfo &info) {
    Json files;
    files["directory"] = info.filesDirectory;
    files["counters"] = kCountersFileName;
    files["log"] = kExchangeLogFileName;
    files["fault"] = kFaultFileName;
    Json session;
    session["driver"] = info.driverPath;
    session["files"] = std::move(files);
    session["script"] = scriptName_;
    Json out;
    out["session"] = std::move(session);
    Emit(JsonLine(out));
}

void JsonOutput::Call(const CallRecord &record) { Emit(CallJson(record)); }

void JsonOutput::Expectation(const ExpectationOutcome &outcome) {
    Json out;
    out["line"] = outcome.line;
    out["expect"] = outcome.source;
    out["met"] = outcome.met;
    if (!outcome.met) {
        out["detail"] = outcome.detail;
        err_ << scriptName_ << ":" << outcome.line << ": expectation failed: " << outcome.source << ": "
             << outcome.detail << "\n";
    }
    Emit(JsonLine(out));
}

void JsonOutput::Console(int line, const std::string &source, bool done, const std::string &message) {
    Json out;
    out["line"] = line;
    out["console"] = source;
    out["done"] = done;
    out["message"] = message;
    Emit(JsonLine(out));
}

void JsonOutput::Error(int line, const std::string &message) {
    Json out;
    if (line > 0) out["line"] = line;
    out["error"] = message;
    Emit(JsonLine(out));
    err_ << scriptName_;
    if (line > 0) err_ << ":" << line;
    err_ << ": error: " << message << "\n";
    err_.flush();
}

void JsonOutput::Note(const std::string &message) { err_ << "note: " << message << "\n"; }

void JsonOutput::Finish(const SessionSummary &summary) {
    Json counts;
    counts["calls"] = summary.calls;
    counts["expectations"] = summary.expectations;
    counts["failed"] = summary.failedExpectations;
    counts["errors"] = summary.errors;
    Json out;
    out["summary"] = std::move(counts);
    Emit(JsonLine(out));
}

}  // namespace vadrel::console
