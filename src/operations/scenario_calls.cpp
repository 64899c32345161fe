#include "operations/scenario_calls.h"

#include "diagnostics/exchange_log.h"
#include "driver/last_error.h"
#include "driver/result_codes.h"
#include "host_directory/host_directory.h"
#include "operations/device_event.h"
#include "operations/scenario_file.h"

namespace vadrel {

int32_t FailScenarioCall(TEventQueue &events, size_t deviceIndex, const TInjectedFault &fail) {
    QueueEvent(events, g_deviceTable[deviceIndex], kEventError, fail.FaultMessage);
    SetLastLogicError(deviceIndex, fail.FaultCode, fail.FaultMessage);
    return fail.FaultCode;
}

std::optional<int32_t> ApplyScenario(TScenarioExport what, int32_t deviceNumber, TEventQueue &events) {
    if (!ScenarioMayApply()) return std::nullopt;
    TScenarioVerdict verdict;
    {
        platform::HoldShared table(g_tableLock);
        if (g_deviceTable.empty()) return std::nullopt;
        verdict = ConsultScenario({what, g_deviceTable[FindDeviceIndex(deviceNumber)].DeviceNumber, {}, {}});
    }
    // These calls log no request, so the block stands on its own; a log that
    // cannot be written never stops the call.
    if (!verdict.LogBlock.empty()) (void)AppendExchangeLog(verdict.LogBlock);
    if (verdict.DelayMs) platform::SleepMilliseconds(*verdict.DelayMs);
    if (!verdict.Fail) return std::nullopt;
    platform::HoldShared table(g_tableLock);
    if (g_deviceTable.empty()) return kResultDeviceNotReady;
    return FailScenarioCall(events, FindDeviceIndex(deviceNumber), *verdict.Fail);
}

}  // namespace vadrel
