#include "driver/event_queue.h"

#include <utility>

#include "platform/platform.h"

namespace vadrel {

void TEventQueue::Queue(TDrvCallback callback, int32_t deviceNumber, int32_t kind, std::string_view text) {
    if (!callback) return;
    events_.push_back(TQueuedEvent{callback, deviceNumber, kind, std::string(text)});
}

void TEventQueue::Flush() noexcept {
    if (events_.empty()) return;
    std::vector<TQueuedEvent> delivering = std::move(events_);
    events_.clear();
    for (TQueuedEvent &queued : delivering) {
        TDrvEvent event{};
        event.RecordSize = static_cast<int32_t>(sizeof(TDrvEvent));
        event.Kind = queued.Kind;
        event.MessageText = queued.Text.c_str();
        event.Data = nullptr;
        event.DataSize = 0;
        try {
            queued.Callback(platform::ModuleInstance(), queued.DeviceNumber, 5, 1, &event);
        } catch (...) {
            // The host's exception stays on the host's side of the call.
        }
    }
}

}  // namespace vadrel
