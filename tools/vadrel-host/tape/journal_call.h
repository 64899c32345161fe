// One line of the driver's call journal, read: what one export call (or a
// run of identical polling calls) returned to the host, and where its
// request went in the exchange log. Every field is optional because the
// driver writes only those that apply, and a line someone edited may lack
// any of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vadrel::console {

// The event kind the driver uses for an error delivered to the callback.
inline constexpr int64_t kErrorEventKind = 1;

struct JournalEvent {
    int64_t kind = 0;
    std::string text;
};

// One write the call made to the exchange log.
struct JournalPlacement {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string file;
    uint64_t hash = 0;
};

struct JournalLoadFailure {
    std::string reason;
    uint64_t size = 0;
    std::string request;  // its first 4 KiB, as text
};

struct JournalFaultRead {
    bool set = false;
    int64_t code = 0;
    std::string message;
};

struct JournalRule {
    int64_t line = 0;
    int64_t count = 0;
    bool fired = false;
};

// Where one line is in the journal file, its line end left out.
struct JournalRef {
    uint64_t offset = 0;
    uint32_t length = 0;
};

struct JournalCall {
    JournalRef at;     // where the line was read; zeros when it was not read from a file
    std::string time;  // the call's start, UTC
    std::string last;  // a run of identical calls: the last one's start
    uint64_t count = 1;
    std::optional<int64_t> pid;
    std::optional<int64_t> thread;
    std::string exportName;
    std::optional<int64_t> device;
    std::optional<int64_t> result;
    std::optional<int64_t> durationUs;
    std::optional<JournalEvent> lastError;  // code in `kind`
    std::vector<JournalEvent> events;
    std::optional<int64_t> docNum;
    std::optional<int64_t> receiptNum;
    std::vector<JournalPlacement> log;
    std::optional<JournalLoadFailure> loadFailure;
    std::optional<JournalFaultRead> faultRead;
    std::vector<JournalRule> scenario;

    bool Failed() const { return result && *result != 0; }
    // The export's name without the driver's prefix: "FiscalDocument".
    std::string ShortName() const;
    // What the host was told about a failure: the last-error text when it
    // carries the result's code, else an error event's text, else the
    // driver's own meaning of the code.
    std::string FailureText() const;
    // "ok", or "FAILED 202 Device not ready"; empty when the call returns nothing.
    std::string OutcomeWord() const;
};

// Nothing when the line is not a JSON object with an "export" text.
std::optional<JournalCall> ParseJournalLine(std::string_view line);

}  // namespace vadrel::console
