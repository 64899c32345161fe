#include "exports/event_delivery.h"

#include <cxxabi.h>

#include <cstdint>
#include <vector>

#include "VadrelTesting.h"
#include "platform/platform.h"

namespace vadrel {
namespace {

// Rule: held while one call hands its events to the host's callbacks, so that
// callbacks of calls on different threads never overlap. The owning thread
// takes it again when a callback calls an export, whose events are then
// delivered inside. Taken only with no entry lock and no device-table lock
// held, so that no thread ever waits for it while holding one of those: a
// callback that calls another thread's export can always finish. Lives as
// long as the module.
platform::RecursiveLock g_deliveryLock;

// The frame addresses of this thread's deliveries in progress, outermost
// first: each holds g_deliveryLock once. Stacks grow downwards on every
// target, so a nested delivery lies below the one whose callback called it.
constexpr unsigned kTrackedDeliveries = 32;
thread_local uintptr_t t_deliveryFrames[kTrackedDeliveries];
thread_local unsigned t_deliveries = 0;

void Enter(uintptr_t frame) NO_THREAD_SAFETY_ANALYSIS {
    g_deliveryLock.Enter();
    if (t_deliveries < kTrackedDeliveries) t_deliveryFrames[t_deliveries] = frame;
    ++t_deliveries;
}

void Leave() NO_THREAD_SAFETY_ANALYSIS {
    if (t_deliveries == 0) return;  // already given back as abandoned
    --t_deliveries;
    g_deliveryLock.Leave();
}

}  // namespace

void ReleaseAbandonedDeliveries(const void *exportFrame) noexcept NO_THREAD_SAFETY_ANALYSIS {
    const auto frame = reinterpret_cast<uintptr_t>(exportFrame);
    // A delivery deeper than the tracked ones cannot be judged; it stays held.
    while (t_deliveries > 0 && t_deliveries <= kTrackedDeliveries && t_deliveryFrames[t_deliveries - 1] < frame) {
        --t_deliveries;
        g_deliveryLock.Leave();
    }
}

__attribute__((noinline)) void DeliverEvents(TEventQueue &events) {
    if (events.Empty()) return;
    const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    Enter(frame);
    // Taken out first, so a callback that calls back into the driver can
    // never meet these events again.
    std::vector<TQueuedEvent> taken = events.TakeAll();
    for (TQueuedEvent &queued : taken) {
        TDrvEvent event{};
        event.RecordSize = static_cast<int32_t>(sizeof(TDrvEvent));
        event.Kind = queued.Kind;
        event.MessageText = queued.Text.c_str();
        event.Data = nullptr;
        event.DataSize = 0;
        try {
            queued.Callback(platform::ModuleInstance(), queued.DeviceNumber, 5, 1, &event);
        } catch (abi::__forced_unwind &) {
            // The host ends its thread inside the callback (pthread_exit, or
            // a cancellation): the thread unwinds to its end, and the lock
            // must not go with it. The events still queued are dropped.
            Leave();
            throw;
        } catch (...) {
            // The host's exception stays on the host's side of the call.
        }
    }
    Leave();
}

}  // namespace vadrel
