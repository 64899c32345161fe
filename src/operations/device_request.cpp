#include "operations/device_request.h"

#include "diagnostics/call_record.h"
#include "driver/last_error.h"
#include "driver/result_codes.h"
#include "operations/device_event.h"

namespace vadrel {

std::unique_ptr<TRequestDocument> LoadDeviceRequest(const char *request, size_t index, TEventQueue &events) {
    std::string whyNot;
    std::unique_ptr<TRequestDocument> document =
        LoadRequestDocument(request, CurrentCallRecord() ? &whyNot : nullptr);
    if (!document) {
        NoteLoadFailure(whyNot, request);
        QueueEvent(events, g_deviceTable[index], kEventError, "Invalid XML parameters");
        SetLastLogicError(index, kResultInvalidXml);
    }
    return document;
}

}  // namespace vadrel
