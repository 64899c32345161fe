// The registered devices, in registration order, and the locks that keep
// them consistent while different entry points work on them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VadrelTesting.h"
#include "diagnostics/injected_fault.h"
#include "platform/platform.h"
#include "storage/device_counters.h"

namespace vadrel {

// Rule: taken exclusively only by VadrelInit and VadrelDone, to append or
// remove entries (and, while the table is empty, to set the injected fault);
// taken shared by every other body for its whole run, so the entry it works
// on stays where it is. Never held while a host callback runs.
extern platform::SharedLock g_tableLock;

// Rule: guards the counters, the shift flag and the last-error register of
// every entry, which different entry points may touch at the same time under
// the shared table lock. Held only for short reads and writes of those
// fields: never while a file is read or written or host code runs. Taken
// after g_tableLock, never before it.
extern platform::PlainLock g_deviceStateLock;

struct TPrintDeviceCfg {
    // Fixed while the device is registered.
    int32_t PortNumber = 0;
    int32_t DeviceNumber = 0;
    TDrvCallback Callback = nullptr;

    int32_t LastErrorCode GUARDED_BY(g_deviceStateLock) = 0;
    std::string LastErrorText GUARDED_BY(g_deviceStateLock);
    TDeviceCounters Counters GUARDED_BY(g_deviceStateLock);
    uint8_t ShiftOpen GUARDED_BY(g_deviceStateLock) = 0;
};

extern std::vector<TPrintDeviceCfg> g_deviceTable GUARDED_BY(g_tableLock);

// The injected fault, read when a device is registered on an empty table.
extern TInjectedFault g_injectedFault GUARDED_BY(g_tableLock);

// Index of the first entry with the number; 0 (the first device) when no
// entry has it. Callers check that the table is not empty.
size_t FindDeviceIndex(int32_t deviceNumber) REQUIRES_SHARED(g_tableLock);

// Whether any device is registered.
bool AnyDeviceRegistered();

// Saturating counter arithmetic: the result stays in 0 to 2147483647.
uint32_t AddToCounter(uint32_t counter, int64_t amount);

}  // namespace vadrel
