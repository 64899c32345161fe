#include "json_output.h"

#include "driver/result_codes.h"
#include "driver_files.h"
#include "json_text.h"
#include "vocabulary.h"

namespace vadrel::host {
namespace {

std::string EventsJson(const std::vector<EventRecord> &events) {
    std::string out = "[";
    for (size_t i = 0; i < events.size(); ++i) {
        if (i) out += ",";
        JsonObject event;
        event.Add("device", events[i].device).Add("kind", events[i].kind);
        std::string_view name = EventKindName(events[i].kind);
        if (!name.empty()) event.Add("name", name);
        event.Add("text", events[i].text);
        out += event.Text();
    }
    return out + "]";
}

std::string StatusJson(const StatusRecord &status) {
    JsonObject out;
    out.Add("flags", static_cast<int64_t>(status.flags));
    if (status.general) {
        out.Add("shiftOpen", status.shiftOpen).Add("shiftNumber", status.shiftNumber);
    }
    if (status.numbers) {
        out.Add("documentNumber", status.documentNumber).Add("receiptNumber", status.receiptNumber);
    }
    if (status.general) {
        out.Add("sales", status.sales).Add("cash", status.cash).Add("serial", status.serial);
    }
    return out.Text();
}

std::string LastErrorJson(const LastErrorRecord &error) {
    JsonObject out;
    out.Add("untouched", error.untouched);
    if (!error.untouched) out.Add("code", error.code).Add("text", error.text);
    return out.Text();
}

std::string OptionsJson(const OptionsRecord &options) {
    JsonObject out;
    if (options.valueWritten) out.Add("value", options.value);
    out.Add("description", options.description).Add("version", options.version).Add("state", options.state);
    return out.Text();
}

std::string ZReportJson(const ZReportRecord &z) {
    JsonObject out;
    out.Add("buffer", z.buffer).Add("sizeIn", z.sizeIn).Add("sizeOut", z.sizeOut);
    if (z.filled) out.Add("data", z.data);
    return out.Text();
}

}  // namespace

std::string CallJson(const CallRecord &record) {
    JsonObject out;
    out.Add("line", record.line).Add("call", CallWord(record.call.kind)).Add("source", record.source);
    CallKind kind = record.call.kind;
    if (kind != CallKind::Display && kind != CallKind::Protocol) out.Add("device", record.call.device);
    if (kind == CallKind::Init || kind == CallKind::Fiscal || kind == CallKind::Unfiscal || kind == CallKind::Program) {
        out.Add(record.call.request.isFile ? "requestFile" : "request", record.call.request.text);
    }
    if (record.result) {
        out.Add("result", *record.result);
        if (kind != CallKind::Protocol) out.Add("meaning", ResultCodeMeaning(*record.result));
    }
    out.AddRaw("events", EventsJson(record.events));
    if (record.status && kind == CallKind::Status) out.AddRaw("status", StatusJson(*record.status));
    if (record.lastError) out.AddRaw("lastError", LastErrorJson(*record.lastError));
    if (record.options) out.AddRaw("options", OptionsJson(*record.options));
    if (record.zreport) out.AddRaw("zreport", ZReportJson(*record.zreport));
    if (record.receipt) out.Add("receipt", *record.receipt);
    return out.Text();
}

void JsonOutput::Emit(const std::string &object) {
    out_ << object << "\n";
    out_.flush();
}

void JsonOutput::Begin(const SessionInfo &info) {
    JsonObject files;
    files.Add("directory", info.filesDirectory)
        .Add("counters", kCountersFileName)
        .Add("log", kExchangeLogFileName)
        .Add("fault", kFaultFileName);
    JsonObject session;
    session.Add("driver", info.driverPath).AddRaw("files", files.Text()).Add("script", scriptName_);
    Emit(JsonObject().AddRaw("session", session.Text()).Text());
}

void JsonOutput::Call(const CallRecord &record) { Emit(CallJson(record)); }

void JsonOutput::Expectation(const ExpectationOutcome &outcome) {
    JsonObject out;
    out.Add("line", outcome.line).Add("expect", outcome.source).Add("met", outcome.met);
    if (!outcome.met) {
        out.Add("detail", outcome.detail);
        err_ << scriptName_ << ":" << outcome.line << ": expectation failed: " << outcome.source << ": "
             << outcome.detail << "\n";
    }
    Emit(out.Text());
}

void JsonOutput::Console(int line, const std::string &source, bool done, const std::string &message) {
    Emit(JsonObject().Add("line", line).Add("console", source).Add("done", done).Add("message", message).Text());
}

void JsonOutput::Error(int line, const std::string &message) {
    JsonObject out;
    if (line > 0) out.Add("line", line);
    Emit(out.Add("error", message).Text());
    err_ << scriptName_;
    if (line > 0) err_ << ":" << line;
    err_ << ": error: " << message << "\n";
    err_.flush();
}

void JsonOutput::Note(const std::string &message) { err_ << "note: " << message << "\n"; }

void JsonOutput::Finish(const SessionSummary &summary) {
    JsonObject out;
    out.Add("calls", summary.calls)
        .Add("expectations", summary.expectations)
        .Add("failed", summary.failedExpectations)
        .Add("errors", summary.errors);
    Emit(JsonObject().AddRaw("summary", out.Text()).Text());
}

}  // namespace vadrel::host
