// One export call as the call journal sees it: timed from the export's entry
// until its events are handed to the host, with a record of what its body
// did made current on the thread meanwhile. With the journal off it costs a
// flag test.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "diagnostics/call_journal.h"
#include "diagnostics/call_record.h"
#include "driver/event_queue.h"

namespace vadrel {

class TJournaledCall {
public:
    // `polling`: the export changes nothing, and its repeats are counted.
    TJournaledCall(std::string_view exportName, std::optional<int32_t> device, bool polling) noexcept;
    ~TJournaledCall() = default;
    TJournaledCall(const TJournaledCall &) = delete;
    TJournaledCall &operator=(const TJournaledCall &) = delete;

    // Writes the call's line; called once, before its events are delivered
    // (a callback's own calls of the driver then come after it). Throws
    // nothing but the unwinding of a thread that the host cancelled, which
    // it lets through once the line is written.
    void Finish(std::optional<int32_t> result, const TEventQueue &events);
    void Finish(std::optional<int32_t> result);

private:
    std::string_view export_;
    std::optional<int32_t> device_;
    bool polling_;
    bool on_;
    int64_t startMicros_ = 0;
    TCallRecord record_;
    std::optional<TCallRecordScope> scope_;
};

}  // namespace vadrel
