/*
 * Each operation asks the scenario rules first, and a result from them ends the call before the
 * table lock is taken here, so a rule's delay does not hold up that lock. The two queries then
 * keep the shared lock until they return, because they work on a reference into the device table.
 * Their progress and error events are only queued, in order, for delivery after the locks are
 * left.
 */
#include "operations/device_options.h"

#include <cstring>

#include "driver/device_table.h"
#include "driver/host_text.h"
#include "driver/last_error.h"
#include "driver/result_codes.h"
#include "operations/device_event.h"
#include "operations/scenario_calls.h"

namespace vadrel {

void WriteOptionTexts(char *description, int32_t descriptionMax, char *version, int32_t versionMax, char *statusText,
                      int32_t statusTextMax) {
    WriteLengthPrefixed(description, descriptionMax, kDriverDescription);
    WriteLengthPrefixed(version, versionMax, kDriverVersion);
    WriteLengthPrefixed(statusText, statusTextMax, kNoDeviceState);
}

int32_t OpenDrawer(int32_t deviceNumber, TEventQueue &events) {
    // The emulated drawer always opens; only a scenario makes it fail or wait.
    return ApplyScenario(TScenarioExport::Drawer, deviceNumber, events).value_or(kResultOk);
}

int32_t GetDeviceOptions(int32_t deviceNumber, int64_t *options, char *statusText, int32_t statusTextMax,
                         TEventQueue &events) {
    if (auto failed = ApplyScenario(TScenarioExport::Options, deviceNumber, events)) return *failed;
    platform::HoldShared table(g_tableLock);
    // The index found below is used unchecked, so an empty table has to be turned away first.
    if (g_deviceTable.empty()) return kResultDeviceNotReady;
    // Cleared only once a device exists; the earlier returns leave the caller's text as it was.
    WriteLengthPrefixed(statusText, statusTextMax, "");
    const TPrintDeviceCfg &device = g_deviceTable[FindDeviceIndex(deviceNumber)];
    QueueEvent(events, device, kEventProgress, "Getting the device options");
    if (options) std::memcpy(options, &kDriverOptions, sizeof kDriverOptions);
    QueueEvent(events, device, kEventProgress, "The device options has successfully obtained");
    return kResultOk;
}

int32_t GetZReportData(int32_t deviceNumber, char *buffer, int32_t *bufferSize, TEventQueue &events) {
    if (auto failed = ApplyScenario(TScenarioExport::ZReport, deviceNumber, events)) return *failed;
    platform::HoldShared table(g_tableLock);
    if (g_deviceTable.empty()) return kResultDeviceNotReady;
    size_t index = FindDeviceIndex(deviceNumber);
    const TPrintDeviceCfg &device = g_deviceTable[index];
    QueueEvent(events, device, kEventProgress, "Getting Z-Report data");
    const int32_t needed = static_cast<int32_t>(kZReportData.size());
    // A size of 51 fails and becomes 52, while 100 succeeds and stays 100.
    if (buffer && bufferSize && *bufferSize >= needed) {
        std::memcpy(buffer, kZReportData.data(), kZReportData.size());
        QueueEvent(events, device, kEventProgress, "Z-Report has successfully obtained");
        return kResultOk;
    }
    if (bufferSize) *bufferSize = needed;
    QueueEvent(events, device, kEventError, "Insufficient buffer size");
    // Done under the table lock, while the index still names this device.
    SetLastLogicError(index, kResultBufferTooSmall);
    return kResultBufferTooSmall;
}

}  // namespace vadrel
