// Non-fiscal printing: the body of VadrelUnfiscalPrint.
#pragma once

#include <cstdint>

#include "driver/event_queue.h"

namespace vadrel {

// 0, 303 (request cannot be loaded), 202 (no device) or the injected fault's
// code. Pauses for every Wait element among the root's children.
int32_t UnfiscalPrint(int32_t deviceNumber, const char *request, TEventQueue &events);

// A Wait element's MSecs as a pause: below 0 none, above 4294967294 that
// (the platform's sleep would take 4294967295 as forever).
uint32_t PauseMilliseconds(int64_t milliseconds);

}  // namespace vadrel
