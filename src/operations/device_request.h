// The request of a call to a registered device.
#pragma once

#include <cstddef>
#include <memory>

#include "driver/device_table.h"
#include "driver/event_queue.h"
#include "requests/request_document.h"

namespace vadrel {

// Loads the request of a call to the device at `index`. When it does not
// load, the device's callback gets "Invalid XML parameters", its last-error
// register holds 303, and nothing is given: the call then answers 303.
std::unique_ptr<TRequestDocument> LoadDeviceRequest(const char *request, size_t index, TEventQueue &events)
    REQUIRES_SHARED(g_tableLock);

}  // namespace vadrel
