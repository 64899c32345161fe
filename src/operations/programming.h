// Device programming: the body of VadrelProgram.
#pragma once

#include <cstdint>

#include "driver/event_queue.h"

namespace vadrel {

// 0 for any well-formed request, 303 when it cannot be loaded, 202 with no
// device. The emulated device keeps none of the programmed values.
int32_t ProgramDevice(int32_t deviceNumber, const char *request, TEventQueue &events);

}  // namespace vadrel
