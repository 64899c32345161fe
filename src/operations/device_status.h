// The device status query: the body of VadrelGetStatus.
#pragma once

#include <cstdint>

#include "VadrelTesting.h"
#include "driver/event_queue.h"

namespace vadrel {

// Always 0 while a device is registered; 202 when none is. The record is
// zero-filled first, then the parts that the flags select are written.
int32_t GetDeviceStatus(int32_t deviceNumber, TDeviceStatus *status, uint32_t requestFlags, TEventQueue &events);

}  // namespace vadrel
