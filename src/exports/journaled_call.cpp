#include "exports/journaled_call.h"

#include <vector>

namespace vadrel {

TJournaledCall::TJournaledCall(std::string_view exportName, std::optional<int32_t> device, bool polling) noexcept
    : export_(exportName), device_(device), polling_(polling), on_(JournalOn()) {
    if (!on_) return;
    startMicros_ = JournalClockMicros();
    started_ = std::chrono::steady_clock::now();
    scope_.emplace(record_);
}

void TJournaledCall::Finish(std::optional<int32_t> result, const TEventQueue &events) noexcept {
    if (!on_ || !scope_) return;
    scope_.reset();
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    TJournalCall call;
    call.Export = export_;
    call.Device = device_;
    call.Result = result;
    call.StartMicros = startMicros_;
    call.DurationMicros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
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

void TJournaledCall::Finish(std::optional<int32_t> result) noexcept {
    TEventQueue none;
    Finish(result, none);
}

}  // namespace vadrel
