// The call journal, "VadrelTestingJournal.jsonl" in the host's directory:
// one JSON line per export call, saying what the host was told (result, last
// error, events) and what the call did (where it wrote the exchange log, the
// numbers it moved, why its request did not load). Best-effort like the other
// files: a journal that cannot be written changes nothing for the host.
//
// Calls that change nothing (status, last error, options, protocol, customer
// display) are polled by hosts many times a second: a run of identical
// outcomes of one of them on one device is written as its first call, then
// one line that counts the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/call_record.h"

namespace vadrel {

struct TJournalEvent {
    int32_t Kind = 0;
    std::string_view Text;  // in the ANSI code page, as the host gets it
};

struct TJournalCall {
    std::string_view Export;
    std::optional<int32_t> Device;  // none for VadrelMaxProtocolSupported
    std::optional<int32_t> Result;  // none for the exports that return nothing
    int64_t StartMicros = 0;        // since 1970-01-01 UTC
    int64_t DurationMicros = 0;
    const TCallRecord *Record = nullptr;
    std::span<const TJournalEvent> Events;
    // A call that changes nothing, whose repeats are counted, not written.
    bool Polling = false;
};

// Whether calls are journaled: on unless the environment variable
// VADREL_JOURNAL is "off" or "0". Read when the first device registers
// (RefreshJournalSwitch) and at the first call of the process.
bool JournalOn() noexcept;
void RefreshJournalSwitch() noexcept;

// Writes the call's line (or counts it into its run). Never throws.
void JournalCall(const TJournalCall &call) noexcept;

// Writes every run still being counted; the next call of each starts a new
// one.
void FlushJournalRuns() noexcept;

// The line as written, without its LF: for tests, and for the console.
std::string ComposeJournalLine(const TJournalCall &call, uint64_t count = 1, int64_t lastMicros = 0);

// Microseconds since 1970-01-01 UTC, as the journal's times are given.
int64_t JournalClockMicros() noexcept;

// How long a run is counted before its count is written all the same.
inline constexpr int64_t kJournalRunMicros = 10'000'000;

}  // namespace vadrel
