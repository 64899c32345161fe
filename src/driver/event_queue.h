// Events for the host's callbacks. A call queues its events while its body
// runs and delivers them, in order, on its own thread just before it returns.
//
// Each call has a queue of its own, bound to the device's callback and
// DeviceNumber when an event is queued: delivery needs no lock, so a callback
// may call any export on any thread without waiting for another call's
// delivery, and an event can never reach a device other than its own.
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

    // Hands every queued event to its callback and empties the queue. The
    // events are taken out first, so a callback that calls back into the
    // driver finds an empty queue. A callback that throws loses nothing but
    // its own event.
    void Flush() noexcept;

    bool Empty() const { return events_.empty(); }

private:
    std::vector<TQueuedEvent> events_;
};

}  // namespace vadrel
