#include "exports/journaled_call.h"

#include <vector>

#include "platform/platform.h"

namespace vadrel {

TJournaledCall::TJournaledCall(std::string_view exportName, std::optional<int32_t> device, bool polling) noexcept
    : export_(exportName), device_(device), polling_(polling), on_(JournalOn()) {
    if (!on_) return;
    startMicros_ = JournalClockMicros();
    scope_.emplace(record_);
}

void TJournaledCall::Finish(std::optional<int32_t> result, const TEventQueue &events) {
    if (!on_ || !scope_) return;
    // The journal's write is a point where a host's cancellation of the
    // thread would strike; the line is written whole or not begun. A call
    // that holds already nests.
    platform::CancellationHold cancellation;
    scope_.reset();
    // One clock for both: reading a clock is not free on every machine. A
    // change of the system's time within the call is held at zero.
    const int64_t elapsed = JournalClockMicros() - startMicros_;
    TJournalCall call;
    call.Export = export_;
    call.Device = device_;
    call.Result = result;
    call.StartMicros = startMicros_;
    call.DurationMicros = elapsed > 0 ? elapsed : 0;
    call.Record = &record_;
    call.Polling = polling_;
    // Most calls deliver a few events; a small array spares an allocation.
    const std::vector<TQueuedEvent> &queued = events.Queued();
    constexpr size_t kOnStack = 8;
    TJournalEvent onStack[kOnStack];
    std::vector<TJournalEvent> onHeap;
    TJournalEvent *list = onStack;
    if (queued.size() > kOnStack) {
        try {
            onHeap.resize(queued.size());
        } catch (...) {
            return;  // out of memory: the call goes unjournaled
        }
        list = onHeap.data();
    }
    for (size_t i = 0; i < queued.size(); ++i) list[i] = {queued[i].Kind, queued[i].Text};
    call.Events = std::span<const TJournalEvent>(list, queued.size());
    JournalCall(call);
}

void TJournaledCall::Finish(std::optional<int32_t> result) {
    TEventQueue none;
    Finish(result, none);
}

}  // namespace vadrel
