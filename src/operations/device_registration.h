// Registering and releasing emulated devices: the bodies of VadrelInit and
// VadrelDone.
#pragma once

#include <cstdint>

#include "VadrelTesting.h"
#include "driver/event_queue.h"

namespace vadrel {

// 0 registered; 1 same port or DeviceNumber as a registered device; 302 the
// request cannot be loaded or names fewer than two port settings; 200 any
// other failure. Queues the registration's events into `events`.
int32_t InitDevice(int32_t deviceNumber, const char *request, TDrvCallback callback, TEventQueue &events);

// Saves the counters of the first device with the number and removes it;
// nothing when no device has it.
void ReleaseDevice(int32_t deviceNumber);

}  // namespace vadrel
