#include "operations/unfiscal_print.h"

#include <memory>

#include "diagnostics/exchange_log.h"
#include "driver/device_table.h"
#include "driver/last_error.h"
#include "driver/result_codes.h"
#include "operations/device_event.h"
#include "operations/device_request.h"
#include "operations/scenario_file.h"
#include "requests/node_access.h"

namespace vadrel {

uint32_t PauseMilliseconds(int64_t milliseconds) {
    if (milliseconds < 0) return 0;
    if (milliseconds > 4294967294LL) return 4294967294U;
    return static_cast<uint32_t>(milliseconds);
}

int32_t UnfiscalPrint(int32_t deviceNumber, const char *request, TEventQueue &events) {
    std::unique_ptr<TRequestDocument> document;
    TDrvCallback callback;
    int32_t boundNumber;
    TInjectedFault fault;
    TScenarioVerdict scenario;
    {
        platform::HoldShared table(g_tableLock);
        if (g_deviceTable.empty()) return kResultDeviceNotReady;
        size_t index = FindDeviceIndex(deviceNumber);
        const TPrintDeviceCfg &device = g_deviceTable[index];
        callback = device.Callback;
        boundNumber = device.DeviceNumber;
        fault = g_injectedFault;
        QueueEvent(events, device, kEventProgress, "Start the non-fiscal printing");
        document = LoadDeviceRequest(request, index, events);
        if (!document) return kResultInvalidXml;
        scenario = ConsultScenario({TScenarioExport::Unfiscal, boundNumber, {}, {}}, fault.IsSet());
        // A log that cannot be written never stops the operation.
        (void)WriteExchangeLog("VadrelUnfiscalPrint", *document, scenario.LogBlock);
    }
    // A rule's delay comes before the printing, its fail in place of the
    // fault file's (which wins when it is set).
    if (scenario.DelayMs) platform::SleepMilliseconds(*scenario.DelayMs);
    if (scenario.Fail) fault = *scenario.Fail;

    // The pauses run without the table lock, so that registering or
    // releasing another device never waits for them.
    const TNode *root = GetRootElement(*document);
    for (const TNode *child = root ? root->FirstChild : nullptr; child; child = child->NextSibling) {
        if (NodeNameIs(*child, "Wait"))
            platform::SleepMilliseconds(PauseMilliseconds(GetAttrInt64(*child, "MSecs", 1)));
    }
    document.reset();

    int32_t result = kResultOk;
    if (fault.IsSet()) {
        result = fault.FaultCode;
        events.Queue(callback, boundNumber, kEventError, fault.FaultMessage);
    } else {
        events.Queue(callback, boundNumber, kEventProgress, "The non-fiscal printing has been successfully completed");
    }
    if (result != kResultOk) {
        platform::HoldShared table(g_tableLock);
        // The device may have been released during the pauses.
        for (size_t i = 0; i < g_deviceTable.size(); ++i) {
            if (g_deviceTable[i].DeviceNumber != boundNumber) continue;
            SetLastLogicError(i, result);
            break;
        }
    }
    return result;
}

}  // namespace vadrel
