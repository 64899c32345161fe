// Handing a call's events to the host's callbacks.
#pragma once

#include "driver/event_queue.h"

namespace vadrel {

// Delivers every event of the queue, in order, on the calling thread, and
// empties it. The host's callbacks never run on two threads at once: hosts
// update their forms and lists from a callback without locks of their own.
// A callback may call any export; that call's events are delivered nested
// inside this one. A callback that throws loses nothing but its own event.
// Nothing leaves it but the unwinding of a thread that the host ends inside
// a callback (glibc's forced unwind), which goes on with the lock given back.
//
// Called only after the call has left its entry lock and holds no lock of
// the device table.
void DeliverEvents(TEventQueue &events);

// Called first in every export, with the export's own frame address. A
// callback that left a delivery without returning (a host exception caught
// around the host's call, a longjmp) abandons the delivery's frames with the
// delivery lock still held by this thread; any later export on this thread
// whose frame lies above those frames can only have been called from outside
// them, so it gives back what they held.
void ReleaseAbandonedDeliveries(const void *exportFrame) noexcept;

}  // namespace vadrel
