#include "driver/event_queue.h"

#include <utility>

namespace vadrel {

void TEventQueue::Queue(TDrvCallback callback, int32_t deviceNumber, int32_t kind, std::string_view text) {
    if (!callback) return;
    events_.push_back(TQueuedEvent{callback, deviceNumber, kind, std::string(text)});
}

std::vector<TQueuedEvent> TEventQueue::TakeAll() noexcept {
    std::vector<TQueuedEvent> taken = std::move(events_);
    events_.clear();
    return taken;
}

}  // namespace vadrel
