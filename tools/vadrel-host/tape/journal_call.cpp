/*
 * Parses one journal line into a JournalCall and words its outcome. ParseJournalLine gives up on a
 * line only when it is not a JSON object or has no export text; the other fields go through small
 * typed helpers, so a missing or mistyped one becomes nothing, zero or an empty text. FailureText
 * later chooses among the stored last error, the events and the result code, and OutcomeWord puts
 * that text behind the code.
 */
#include "tape/journal_call.h"

#include <limits>

#include "driver/result_codes.h"
#include "output/json_text.h"

namespace vadrel::console {
namespace {

// A field of the wrong type is treated as absent: the line stays useful.
std::optional<int64_t> Integer(const Json &object, const char *name) {
    auto found = object.find(name);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<int64_t>();
    if (found->is_number_unsigned()) {
        auto value = found->get<uint64_t>();
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

// Missing, mistyped, zero and negative values all become 0, so a value such as -5 is not wrapped
// by the cast into a huge length.
uint64_t Unsigned(const Json &object, const char *name) {
    std::optional<int64_t> value = Integer(object, name);
    return value && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

std::string Text(const Json &object, const char *name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool Flag(const Json &object, const char *name) {
    auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The pointer leads into the parsed object, so it is valid only while that object lives unchanged.
// The flag says which shape is required: an array when true, an object when false.
const Json *Member(const Json &object, const char *name, bool array) {
    auto found = object.find(name);
    if (found == object.end() || (array ? !found->is_array() : !found->is_object())) return nullptr;
    return &*found;
}

// Sixteen hex digits; nothing for anything else.
std::optional<uint64_t> Hex64(const std::string &text) {
    // With at most sixteen digits the value fits in 64 bits and the multiplication below cannot
    // overflow. Shorter texts are read too: "1f" gives 1 * 16 + 15 = 31.
    if (text.empty() || text.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace

std::optional<JournalCall> ParseJournalLine(std::string_view line) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // which the next line tests.
    Json object = Json::parse(line.begin(), line.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    JournalCall call;
    call.exportName = Text(object, "export");
    if (call.exportName.empty()) return std::nullopt;
    call.time = Text(object, "time");
    call.last = Text(object, "last");
    // An absent count, or one of 1 or less, leaves the default of 1: the line then stands for a
    // single call.
    if (auto count = Integer(object, "count"); count && *count > 1) call.count = static_cast<uint64_t>(*count);
    call.pid = Integer(object, "pid");
    call.thread = Integer(object, "thread");
    call.device = Integer(object, "device");
    call.result = Integer(object, "result");
    call.durationUs = Integer(object, "duration_us");
    if (const Json *error = Member(object, "last_error", false))
        call.lastError = JournalEvent{Integer(*error, "code").value_or(0), Text(*error, "text")};
    if (const Json *events = Member(object, "events", true)) {
        for (const Json &event : *events) {
            if (event.is_object()) call.events.push_back({Integer(event, "kind").value_or(0), Text(event, "text")});
        }
    }
    call.docNum = Integer(object, "doc_num");
    call.receiptNum = Integer(object, "receipt_num");
    if (const Json *writes = Member(object, "log", true)) {
        for (const Json &write : *writes) {
            if (!write.is_object()) continue;
            std::optional<uint64_t> hash = Hex64(Text(write, "hash"));
            std::optional<int64_t> offset = Integer(write, "offset");
            // A write the reader cannot place is no write it can join.
            if (!hash || !offset || *offset < 0) continue;
            // Only the hash and the offset are required. A write without a length or a file name
            // is kept, with 0 or an empty text there.
            call.log.push_back({static_cast<uint64_t>(*offset), Unsigned(write, "length"), Text(write, "file"), *hash});
        }
    }
    if (const Json *failure = Member(object, "load_failure", false))
        call.loadFailure = JournalLoadFailure{Text(*failure, "reason"), Unsigned(*failure, "size"), Text(*failure, "request")};
    if (const Json *fault = Member(object, "fault_read", false))
        call.faultRead = JournalFaultRead{Flag(*fault, "set"), Integer(*fault, "code").value_or(0), Text(*fault, "message")};
    if (const Json *rules = Member(object, "scenario", true)) {
        for (const Json &rule : *rules) {
            if (rule.is_object())
                call.scenario.push_back({Integer(rule, "line").value_or(0), Integer(rule, "count").value_or(0), Flag(rule, "fired")});
        }
    }
    return call;
}

std::string JournalCall::ShortName() const {
    constexpr std::string_view kPrefix = "Vadrel";
    std::string_view name = exportName;
    // The name must be longer than the prefix, so "VadrelInit" becomes "Init" while a bare
    // "Vadrel" stays whole instead of becoming empty.
    if (name.size() > kPrefix.size() && name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
    return std::string(name);
}

std::string JournalCall::FailureText() const {
    if (!result) return {};
    // The last error counts only when its code equals the result. With result 202 and a stored
    // last error of 101, the search goes on to the events.
    if (lastError && lastError->kind == *result && !lastError->text.empty()) return lastError->text;
    for (const JournalEvent &event : events) {
        if (event.kind == kErrorEventKind && !event.text.empty()) return event.text;
    }
    // Checked before the cast below, which would turn a result of 4294967298 into 2 and give the
    // meaning of a different code.
    if (*result < std::numeric_limits<int32_t>::min() || *result > std::numeric_limits<int32_t>::max())
        return "Unknown result code";
    return std::string(ResultCodeMeaning(static_cast<int32_t>(*result)));
}

std::string JournalCall::OutcomeWord() const {
    if (!result) return {};
    if (!Failed()) return "ok";
    return "FAILED " + std::to_string(*result) + " " + FailureText();
}

}  // namespace vadrel::console
