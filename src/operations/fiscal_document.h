// Registering fiscal documents: the body of VadrelFiscalDocument.
#pragma once

#include <cstdint>

#include "VadrelTesting.h"
#include "driver/event_queue.h"

namespace vadrel {

// 0, 301 (unbalanced), 303 (request cannot be loaded), 202 (no device), or
// the injected fault's code. The status record is zero-filled first.
int32_t HandleFiscalDocument(int32_t deviceNumber, const char *request, TDeviceStatus *status, TEventQueue &events);

}  // namespace vadrel
