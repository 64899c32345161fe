// The tape for tools: one JSON object a line, one per block.
#include "host_directory/host_directory.h"
#include "output/json_text.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"

namespace vadrel::console {
namespace {

// These words are the values of "kind" in the output, so changing one changes what tools have to
// match.
const char *KindName(TapeEntry::Kind kind) {
    switch (kind) {
    case TapeEntry::Kind::Slip:
        return "slip";
    case TapeEntry::Kind::Registration:
        return "registration";
    case TapeEntry::Kind::Programming:
        return "programming";
    case TapeEntry::Kind::Other:
        return "other";
    case TapeEntry::Kind::Note:
        return "note";
    case TapeEntry::Kind::Problem:
        return "problem";
    case TapeEntry::Kind::Call:
        return "call";
    case TapeEntry::Kind::LoadFailure:
        return "loadFailure";
    }
    // Reached only by a value outside the enumerators.
    return "problem";
}

Json DiscountsJson(const std::vector<SlipDiscount> &discounts) {
    // With no discounts the result is still an array, so a reader can loop over it without a
    // check.
    Json out = Json::array();
    for (const SlipDiscount &discount : discounts)
        out.push_back(Json{{"name", discount.name}, {"value", discount.value}});
    return out;
}

// The title, items, discounts, payments, unpaid and lines keys are always written. The docType,
// reportType, total and barCodes keys appear only when the facts hold something for them.
Json DocumentJson(const SlipFacts &facts) {
    Json document;
    document["title"] = facts.title;
    if (!facts.docType.empty()) document["docType"] = facts.docType;
    if (!facts.reportType.empty()) document["reportType"] = facts.reportType;
    Json items = Json::array();
    for (const SlipItem &item : facts.items) {
        Json one;
        one["name"] = item.name;
        // An item without a price has no such key, which keeps it apart from a price of zero.
        if (item.price) one["price"] = *item.price;
        // Quantities are kept in thousandths; tools get the number itself.
        one["quantity"] = static_cast<double>(item.quantity) / 1000.0;
        // Goes out as stored; only the quantity is scaled, so 1500 thousandths become 1.5.
        one["value"] = item.value;
        one["discounts"] = DiscountsJson(item.discounts);
        items.push_back(std::move(one));
    }
    document["items"] = std::move(items);
    document["discounts"] = DiscountsJson(facts.discounts);
    Json payments = Json::array();
    for (const SlipPayment &payment : facts.payments) {
        Json one;
        if (!payment.type.empty()) one["type"] = payment.type;
        one["value"] = payment.value;
        payments.push_back(std::move(one));
    }
    document["payments"] = std::move(payments);
    if (facts.total) document["total"] = *facts.total;
    document["unpaid"] = facts.unpaid;
    document["lines"] = facts.lines;
    if (!facts.barCodes.empty()) document["barCodes"] = facts.barCodes;
    return document;
}

// Tests whether a value is there, not what it is: a result of 0 is written as 0, while a missing
// one leaves the key out instead of writing null.
template <typename T>
void Optional(Json &out, const char *name, const std::optional<T> &value) {
    if (value) out[name] = *value;
}

// What the journal says of the call, under the names the journal uses in
// the console's own style.
Json OutcomeJson(const JournalCall &call) {
    Json out;
    out["export"] = call.exportName;
    if (!call.time.empty()) out["time"] = call.time;
    // A line that stands for a single call has neither key, so a reader takes a missing count as
    // one.
    if (call.count > 1) {
        out["count"] = call.count;
        out["last"] = call.last;
    }
    Optional(out, "pid", call.pid);
    Optional(out, "thread", call.thread);
    Optional(out, "device", call.device);
    Optional(out, "result", call.result);
    // Written for good calls too; only the text depends on failure.
    out["failed"] = call.Failed();
    if (call.Failed()) out["text"] = call.FailureText();
    Optional(out, "durationUs", call.durationUs);
    // The key is "code" although the field is called kind.
    if (call.lastError) out["lastError"] = Json{{"code", call.lastError->kind}, {"text", call.lastError->text}};
    // Unlike the lists of a document, an empty list here leaves the key out.
    if (!call.events.empty()) {
        Json events = Json::array();
        for (const JournalEvent &event : call.events) events.push_back(Json{{"kind", event.kind}, {"text", event.text}});
        out["events"] = std::move(events);
    }
    Optional(out, "documentNumber", call.docNum);
    Optional(out, "receiptNumber", call.receiptNum);
    // Three cases stay distinct: no key when the call has no such reading, {"set": false} when it
    // found no fault, and the code and message when it found one.
    if (call.faultRead) {
        out["faultRead"] = call.faultRead->set ? Json{{"set", true}, {"code", call.faultRead->code}, {"message", call.faultRead->message}}
                                               : Json{{"set", false}};
    }
    if (!call.scenario.empty()) {
        Json rules = Json::array();
        for (const JournalRule &rule : call.scenario)
            rules.push_back(Json{{"line", rule.line}, {"count", rule.count}, {"fired", rule.fired}});
        out["scenario"] = std::move(rules);
    }
    return out;
}

Json PanelJson(const TapePanel &panel) {
    Json devices = Json::array();
    for (const PanelDevice &device : panel.devices) {
        Json one;
        one["device"] = device.device;
        // Without counters the device is still listed, marked unreadable and with no figures, so
        // that it is not mistaken for one whose counters are zero.
        if (device.counters) {
            one["shiftNumber"] = device.counters->LastShiftNum;
            one["shiftOpen"] = device.ShiftOpen();
            one["documentNumber"] = device.counters->LastDocNum;
            one["receiptNumber"] = device.counters->LastReceiptNum;
            one["sales"] = device.counters->SaledValue;
            one["cash"] = device.counters->CashRegValue;
        } else {
            one["unreadable"] = true;
        }
        devices.push_back(std::move(one));
    }
    Json out;
    out["host"] = panel.host;
    out["directory"] = panel.directory;
    out["countersFile"] = panel.countersFile;
    out["devices"] = std::move(devices);
    // The key is always present; null says that no fault is set.
    if (panel.fault.IsSet()) {
        // JSON text is UTF-8, so the message is converted from its ANSI form first.
        out["fault"] =
            Json{{"code", panel.fault.FaultCode}, {"message", platform::AnsiToUtf8(panel.fault.FaultMessage)}};
    } else {
        out["fault"] = nullptr;
    }
    return out;
}

}  // namespace

// Tools can tell the lines apart by one key: "panel" here, "slip" for an entry and "note" for a
// message.
void TapeJsonSink::Panel(const TapePanel &panel) {
    Json out;
    out["panel"] = PanelJson(panel);
    out_ << JsonLine(out) << "\n";
}

// Builds the object in three steps: the keys that identify the entry, the part that depends on its
// kind, then outcome, notes and remark where the entry has them. The number comes from the caller
// and is written under "slip" whatever the kind.
Json TapeEntryJson(uint64_t number, const TapeEntry &entry) {
    Json out;
    out["slip"] = number;
    out["host"] = entry.host;
    // An entry made from a journal line alone has no place in the log to point to.
    if (entry.kind != TapeEntry::Kind::Call && entry.kind != TapeEntry::Kind::LoadFailure) {
        out["block"] = entry.block;
        out["line"] = entry.line;
    }
    out["entryPoint"] = entry.entryPoint;
    out["kind"] = KindName(entry.kind);
    switch (entry.kind) {
    case TapeEntry::Kind::Slip:
        out["document"] = DocumentJson(entry.slip.facts);
        // Always written for a slip, so a reader need not infer it from whether "refusal" is
        // there.
        out["refused"] = entry.Refused();
        if (entry.Refused()) out["refusal"] = Json{{"code", entry.refusedCode}, {"text", entry.refusedText}};
        break;
    case TapeEntry::Kind::Problem:
        out["problem"] = entry.problem;
        break;
    // Has nothing of its own to add; what is known of the call goes under "outcome" below.
    case TapeEntry::Kind::Call:
        break;
    case TapeEntry::Kind::LoadFailure: {
        // An entry of this kind must carry a call with its loadFailure set, as both are
        // dereferenced here.
        const JournalLoadFailure &failure = *entry.call->loadFailure;
        out["loadFailure"] = Json{{"reason", failure.reason}, {"size", failure.size}, {"request", failure.request}};
        break;
    }
    // Registration, programming, other and note entries share this form, and a kind added later
    // would too until it gets its own case.
    default:
        out["summary"] = entry.summary;
        break;
    }
    // Depends on the call, not the kind: a slip joined to its journal line can have an outcome as
    // well as a document.
    if (entry.call) out["outcome"] = OutcomeJson(*entry.call);
    if (!entry.notes.empty()) {
        // An array of pairs, not an object keyed by entry point, keeps the order and lets two
        // notes of the same entry point both appear.
        Json notes = Json::array();
        for (const auto &[name, lines] : entry.notes) notes.push_back(Json{{"entryPoint", name}, {"text", lines}});
        out["notes"] = std::move(notes);
    }
    if (!entry.remark.empty()) out["remark"] = entry.remark;
    return out;
}

void TapeJsonSink::Entry(uint64_t number, const TapeEntry &entry) { out_ << JsonLine(TapeEntryJson(number, entry)) << "\n"; }

// Carries no slip number, so messages leave no gaps in the numbering of entries.
void TapeJsonSink::Note(const std::string &host, const std::string &message) {
    Json out;
    out["note"] = message;
    out["host"] = host;
    out_ << JsonLine(out) << "\n";
}

}  // namespace vadrel::console
