// Small helpers shared by the operation bodies.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/device_table.h"
#include "driver/event_queue.h"

namespace vadrel {

// Queues an event for the device's own callback and DeviceNumber.
inline void QueueEvent(TEventQueue &events, const TPrintDeviceCfg &device, int32_t kind, std::string_view text) {
    events.Queue(device.Callback, device.DeviceNumber, kind, text);
}

}  // namespace vadrel
