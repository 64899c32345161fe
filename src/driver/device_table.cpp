#include "driver/device_table.h"

#include <algorithm>
#include <limits>

namespace vadrel {

platform::SharedLock g_tableLock;
platform::PlainLock g_deviceStateLock;
std::vector<TPrintDeviceCfg> g_deviceTable;
TInjectedFault g_injectedFault;

size_t FindDeviceIndex(int32_t deviceNumber) {
    for (size_t i = 0; i < g_deviceTable.size(); ++i) {
        if (g_deviceTable[i].DeviceNumber == deviceNumber) return i;
    }
    return 0;
}

uint32_t AddToCounter(uint32_t counter, int64_t amount) {
    constexpr int64_t kHighest = std::numeric_limits<int32_t>::max();
    // Clamp the amount first so that the sum cannot overflow 64 bits.
    amount = std::clamp<int64_t>(amount, -2 * kHighest - 2, 2 * kHighest + 2);
    int64_t sum = static_cast<int64_t>(counter) + amount;
    return static_cast<uint32_t>(std::clamp<int64_t>(sum, 0, kHighest));
}

bool AnyDeviceRegistered() {
    platform::HoldShared table(g_tableLock);
    return !g_deviceTable.empty();
}

}  // namespace vadrel
