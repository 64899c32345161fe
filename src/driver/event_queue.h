// Events for the host's callbacks. A call queues its events while its body
// runs; the export delivers them, in order, on the calling thread just before
// it returns.
//
// Each call has a queue of its own, bound to the device's callback and
// DeviceNumber when an event is queued, so an event can never reach a device
// other than its own, even when that device is released meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VadrelTesting.h"

namespace vadrel {

enum EventKind : int32_t {
    kEventError = 1,
    kEventInitializing = 2,
    kEventInitialized = 3,
    kEventFiscalStart = 4,
    kEventProgress = 10,
};

struct TQueuedEvent {
    TDrvCallback Callback;
    int32_t DeviceNumber;
    int32_t Kind;
    std::string Text;
};

class TEventQueue {
public:
    TEventQueue() = default;
    TEventQueue(const TEventQueue &) = delete;
    TEventQueue &operator=(const TEventQueue &) = delete;

    // A device without a callback gets no events: nothing is queued.
    void Queue(TDrvCallback callback, int32_t deviceNumber, int32_t kind, std::string_view text);

    // Every queued event, in order; the queue is left empty.
    std::vector<TQueuedEvent> TakeAll() noexcept;

    bool Empty() const { return events_.empty(); }

    // The queued events, in order, for a look before they are taken.
    const std::vector<TQueuedEvent> &Queued() const { return events_; }

private:
    std::vector<TQueuedEvent> events_;
};

}  // namespace vadrel
