#include "diagnostics/call_journal.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <vector>

#include "host_directory/host_directory.h"
#include "platform/platform.h"
#include "text/ascii_text.h"

namespace vadrel {
namespace {

// -1 not read yet, 0 off, 1 on.
std::atomic<int> g_journalSwitch{-1};

// Whether the bytes are UTF-8 as JSON takes it: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t point;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
            (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Runs of characters that need no escape go in with one append each.
void AppendEscaped(std::string &out, std::string_view utf8) {
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
        out.append(utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
    out += '"';
}

// A text of the host's (ANSI code page) as a JSON string.
void AppendAnsi(std::string &out, std::string_view ansi) {
    if (IsAsciiText(ansi)) {
        AppendEscaped(out, ansi);
    } else {
        AppendEscaped(out, platform::AnsiToUtf8(ansi));
    }
}

// A request as the host sent it: UTF-8 when it is, otherwise read in the
// ANSI code page, as the driver itself tries the two. A request kept only in
// part may end inside a UTF-8 character: that piece is left out.
void AppendRequest(std::string &out, std::string_view request, bool cut) {
    if (IsUtf8(request)) {
        AppendEscaped(out, request);
        return;
    }
    if (cut) {
        size_t lead = request.size();
        while (lead > 0 && request.size() - lead < 4 && (static_cast<unsigned char>(request[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0 && static_cast<unsigned char>(request[lead - 1]) >= 0xC2 && IsUtf8(request.substr(0, lead - 1))) {
            AppendEscaped(out, request.substr(0, lead - 1));
            return;
        }
    }
    AppendEscaped(out, platform::AnsiToUtf8(request));
}

// Decimal, straight into the line: this runs for a dozen fields of every call.
void AppendNumber(std::string &out, int64_t value) {
    char text[20];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<size_t>(end.ptr - text));
}

// `,"key":`, the key given with its quotes and colon already.
template <size_t N> void AppendKey(std::string &out, const char (&quotedKey)[N]) {
    out += ',';
    out.append(quotedKey, N - 1);
}

// "2026-12-18T00:41:02.123456Z"
void AppendTime(std::string &out, int64_t micros) {
    int64_t seconds = micros / 1'000'000;
    int64_t fraction = micros % 1'000'000;
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date, in eras of 400 years.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Written digit by digit: this runs for every call.
    char text[32] = "\"0000-00-00T00:00:00.000000Z\"";
    auto put = [&text](int at, int64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(1, year, 4);
    put(6, month, 2);
    put(9, day, 2);
    put(12, secondOfDay / 3600, 2);
    put(15, secondOfDay / 60 % 60, 2);
    put(18, secondOfDay % 60, 2);
    put(21, fraction, 6);
    out.append(text, 29);
}

// At least `digits` hexadecimal digits, more when the value needs them.
void AppendHex(std::string &out, uint64_t value, int digits) {
    char text[16];
    int length = 0;
    do {
        text[15 - length++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0 || length < digits);
    out.append(text + 16 - length, static_cast<size_t>(length));
}

// A run of identical outcomes of one polled export on one device: its first
// call is written at once, the repeats are counted here.
struct TRun {
    std::string_view Export;  // the export's own name, a literal
    std::optional<int32_t> Device;
    std::optional<int32_t> Result;
    std::optional<int32_t> LastErrorCode;
    std::string LastErrorText;
    std::vector<std::pair<int32_t, std::string>> Events;
    // The repeats not written yet.
    uint64_t Count = 0;
    int64_t FirstMicros = 0;
    int64_t LastMicros = 0;
    int64_t LongestMicros = 0;
    std::vector<TRuleCount> Rules;  // as the last repeat left them
};

bool SameOutcome(const TRun &run, const TJournalCall &call) {
    if (run.Result != call.Result) return false;
    const TCallRecord *record = call.Record;
    const std::optional<int32_t> code = record ? record->LastErrorCode : std::nullopt;
    if (run.LastErrorCode != code) return false;
    if (code && run.LastErrorText != record->LastErrorText) return false;
    if (run.Events.size() != call.Events.size()) return false;
    for (size_t i = 0; i < call.Events.size(); ++i) {
        if (run.Events[i].first != call.Events[i].Kind || run.Events[i].second != call.Events[i].Text) return false;
    }
    return true;
}

void StartRun(TRun &run, const TJournalCall &call) {
    run.Export = call.Export;
    run.Device = call.Device;
    run.Result = call.Result;
    run.LastErrorCode = call.Record ? call.Record->LastErrorCode : std::nullopt;
    run.LastErrorText = run.LastErrorCode ? call.Record->LastErrorText : std::string();
    run.Events.clear();
    for (const TJournalEvent &event : call.Events) run.Events.emplace_back(event.Kind, std::string(event.Text));
    run.Count = 0;
    run.Rules.clear();
}

// The repeats of a run as one line; the run then counts afresh.
void WriteRepeats(std::string &out, TRun &run) {
    if (run.Count == 0) return;
    TCallRecord record;
    record.LastErrorCode = run.LastErrorCode;
    record.LastErrorText = run.LastErrorText;
    record.Rules = run.Rules;
    std::vector<TJournalEvent> events;
    for (const auto &[kind, text] : run.Events) events.push_back({kind, text});
    TJournalCall call;
    call.Export = run.Export;
    call.Device = run.Device;
    call.Result = run.Result;
    call.StartMicros = run.FirstMicros;
    call.DurationMicros = run.LongestMicros;
    call.Record = &record;
    call.Events = events;
    call.Polling = true;
    AppendJournalLine(out, call, run.Count, run.LastMicros);
    run.Count = 0;
}

// Runs are counted for this many pairs of export and device at most; a host
// that polls more devices than that gets the oldest run's count written.
constexpr size_t kMostRuns = 64;

struct TJournalState {
    // Rule: guards the runs being counted, and orders the journal's lines:
    // each call's lines are composed and appended under it, so a run's
    // count always lands before the line of the call that ended it. Taken
    // after any entry lock; never held while host code runs; only the
    // append's own leaf lock is taken under it.
    platform::PlainLock Lock;
    std::vector<TRun> Runs GUARDED_BY(Lock);
    // The lines of the call being journaled, kept from call to call so that
    // its memory is taken once.
    std::string Lines GUARDED_BY(Lock);
};

TJournalState &State() {
    // Never destroyed: a call made while the process ends still finds it.
    static TJournalState *state = new TJournalState();
    return *state;
}

void Append(const std::string &lines) {
    if (lines.empty()) return;
    static const std::string path = HostFilePath(kJournalFileName);
    // A journal that cannot be written is skipped, like the log.
    (void)platform::AppendToFile(path, lines);
}

// Writes the repeats of runs counted for longer than a run may be.
void WriteAgedRuns(std::string &out, TJournalState &state, int64_t now) REQUIRES(state.Lock) {
    for (TRun &run : state.Runs) {
        if (run.Count > 0 && now - run.FirstMicros >= kJournalRunMicros) WriteRepeats(out, run);
    }
}

}  // namespace

int64_t JournalClockMicros() noexcept {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void RefreshJournalSwitch() noexcept {
    bool on = true;
    try {
        if (std::optional<std::string> value = platform::EnvironmentVariable("VADREL_JOURNAL"))
            on = !(*value == "off" || *value == "OFF" || *value == "Off" || *value == "0");
    } catch (...) {
        // out of memory: keep journaling
    }
    g_journalSwitch.store(on ? 1 : 0, std::memory_order_relaxed);
}

bool JournalOn() noexcept {
    int state = g_journalSwitch.load(std::memory_order_relaxed);
    if (state < 0) {
        RefreshJournalSwitch();
        state = g_journalSwitch.load(std::memory_order_relaxed);
    }
    return state == 1;
}

std::string ComposeJournalLine(const TJournalCall &call, uint64_t count, int64_t lastMicros) {
    std::string line;
    AppendJournalLine(line, call, count, lastMicros);
    return line;
}

void AppendJournalLine(std::string &line, const TJournalCall &call, uint64_t count, int64_t lastMicros) {
    line.reserve(line.size() + 320);
    line += "{\"time\":";
    AppendTime(line, call.StartMicros);
    if (count > 1) {
        AppendKey(line, "\"last\":");
        AppendTime(line, lastMicros);
        AppendKey(line, "\"count\":");
        AppendNumber(line, static_cast<int64_t>(count));
    }
    AppendKey(line, "\"pid\":");
    AppendNumber(line, static_cast<int64_t>(platform::ProcessId()));
    AppendKey(line, "\"thread\":");
    AppendNumber(line, static_cast<int64_t>(platform::ThreadId()));
    AppendKey(line, "\"export\":");
    AppendEscaped(line, call.Export);
    if (call.Device) {
        AppendKey(line, "\"device\":");
        AppendNumber(line, *call.Device);
    }
    if (call.Result) {
        AppendKey(line, "\"result\":");
        AppendNumber(line, *call.Result);
    }
    AppendKey(line, "\"duration_us\":");
    AppendNumber(line, call.DurationMicros);
    const TCallRecord *record = call.Record;
    if (record && record->LastErrorCode) {
        AppendKey(line, "\"last_error\":");
        line += "{\"code\":";
        AppendNumber(line, *record->LastErrorCode);
        line += ",\"text\":";
        AppendAnsi(line, record->LastErrorText);
        line += '}';
    }
    if (!call.Events.empty()) {
        AppendKey(line, "\"events\":");
        line += '[';
        for (size_t i = 0; i < call.Events.size(); ++i) {
            if (i > 0) line += ',';
            line += "{\"kind\":";
            AppendNumber(line, call.Events[i].Kind);
            line += ",\"text\":";
            AppendAnsi(line, call.Events[i].Text);
            line += '}';
        }
        line += ']';
    }
    if (!record) {
        line += "}\n";
        return;
    }
    if (record->DocNum) {
        AppendKey(line, "\"doc_num\":");
        AppendNumber(line, *record->DocNum);
    }
    if (record->ReceiptNum) {
        AppendKey(line, "\"receipt_num\":");
        AppendNumber(line, *record->ReceiptNum);
    }
    if (!record->Log.empty()) {
        AppendKey(line, "\"log\":");
        line += '[';
        for (size_t i = 0; i < record->Log.size(); ++i) {
            const TLogPlace &place = record->Log[i];
            if (i > 0) line += ',';
            line += "{\"offset\":";
            AppendNumber(line, static_cast<int64_t>(place.Offset));
            line += ",\"length\":";
            AppendNumber(line, static_cast<int64_t>(place.Length));
            line += ",\"file\":\"";
            if (place.Device != 0 || place.Inode != 0) {
                AppendHex(line, place.Device, 1);
                line += '-';
                AppendHex(line, place.Inode, 1);
            }
            line += "\",\"hash\":\"";
            AppendHex(line, place.Hash, 16);
            line += "\"}";
        }
        line += ']';
    }
    if (record->LoadFailure) {
        AppendKey(line, "\"load_failure\":");
        line += "{\"reason\":";
        AppendAnsi(line, record->LoadFailure->Reason);
        line += ",\"size\":";
        AppendNumber(line, static_cast<int64_t>(record->LoadFailure->Size));
        line += ",\"request\":";
        AppendRequest(line, record->LoadFailure->Request,
                      record->LoadFailure->Size > record->LoadFailure->Request.size());
        line += '}';
    }
    if (record->FaultRead) {
        AppendKey(line, "\"fault_read\":");
        const bool set = !record->FaultMessage.empty();
        line += set ? "{\"set\":true,\"code\":" : "{\"set\":false";
        if (set) {
            AppendNumber(line, record->FaultCode);
            line += ",\"message\":";
            AppendAnsi(line, record->FaultMessage);
        }
        line += '}';
    }
    if (!record->Rules.empty()) {
        AppendKey(line, "\"scenario\":");
        line += '[';
        for (size_t i = 0; i < record->Rules.size(); ++i) {
            if (i > 0) line += ',';
            line += "{\"line\":";
            AppendNumber(line, record->Rules[i].Line);
            line += ",\"count\":";
            AppendNumber(line, static_cast<int64_t>(record->Rules[i].Count));
            line += record->Rules[i].Fired ? ",\"fired\":true}" : ",\"fired\":false}";
        }
        line += ']';
    }
    line += "}\n";
}

void JournalCall(const TJournalCall &call) noexcept {
    try {
        TJournalState &state = State();
        platform::Hold<platform::PlainLock> hold(state.Lock);
        std::string &out = state.Lines;
        out.clear();
        std::vector<TRun> &runs = state.Runs;
        if (!call.Polling) {
            // A call that changes something: every count so far goes first,
            // so the journal never shows it before polls that came earlier.
            // The first poll after it is written again: it may see new
            // numbers.
            for (TRun &run : runs) WriteRepeats(out, run);
            runs.clear();
            AppendJournalLine(out, call);
            Append(out);
            return;
        }
        WriteAgedRuns(out, state, call.StartMicros);
        TRun *run = nullptr;
        for (TRun &candidate : runs) {
            if (candidate.Export == call.Export && candidate.Device == call.Device) {
                run = &candidate;
                break;
            }
        }
        if (run && SameOutcome(*run, call)) {
            if (run->Count == 0) {
                run->FirstMicros = call.StartMicros;
                run->LongestMicros = 0;
            }
            ++run->Count;
            run->LastMicros = call.StartMicros;
            if (call.DurationMicros > run->LongestMicros) run->LongestMicros = call.DurationMicros;
            if (call.Record) run->Rules = call.Record->Rules;
            Append(out);
            return;
        }
        if (run) {
            WriteRepeats(out, *run);
        } else {
            if (runs.size() >= kMostRuns) {
                WriteRepeats(out, runs.front());
                runs.erase(runs.begin());
            }
            run = &runs.emplace_back();
        }
        StartRun(*run, call);
        AppendJournalLine(out, call);
        Append(out);
    } catch (...) {
        // out of memory: the call goes unjournaled
    }
}

void FlushJournalRuns() noexcept {
    try {
        std::string out;
        TJournalState &state = State();
        platform::Hold<platform::PlainLock> hold(state.Lock);
        for (TRun &run : state.Runs) WriteRepeats(out, run);
        state.Runs.clear();
        Append(out);
    } catch (...) {
        // out of memory: the counts are lost
    }
}

}  // namespace vadrel
