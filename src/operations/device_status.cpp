#include "operations/device_status.h"

#include <algorithm>
#include <cstring>

#include "driver/device_table.h"
#include "driver/result_codes.h"
#include "operations/device_event.h"

namespace vadrel {
namespace {

template <class T> void Put(TDeviceStatus *status, size_t offset, T value) {
    std::memcpy(reinterpret_cast<unsigned char *>(status) + offset, &value, sizeof value);
}

}  // namespace

bool AnyFlagSet(uint32_t mask, std::initializer_list<uint32_t> flags) {
    return std::any_of(flags.begin(), flags.end(), [mask](uint32_t flag) { return (mask & flag) != 0; });
}

int32_t GetDeviceStatus(int32_t deviceNumber, TDeviceStatus *status, uint32_t requestFlags, TEventQueue &events) {
    if (status) std::memset(status, 0, sizeof(TDeviceStatus));
    platform::HoldShared table(g_tableLock);
    if (g_deviceTable.empty()) return kResultDeviceNotReady;
    const TPrintDeviceCfg &device = g_deviceTable[FindDeviceIndex(deviceNumber)];
    QueueEvent(events, device, kEventProgress, "Getting the device status");

    TDeviceCounters counters;
    uint8_t shiftOpen;
    {
        platform::Hold<platform::PlainLock> state(g_deviceStateLock);
        counters = device.Counters;
        shiftOpen = device.ShiftOpen;
    }
    if (status && AnyFlagSet(requestFlags, {0x2, 0x100, 0x4, 0x200, 0x400, 0x8000})) {
        Put<uint8_t>(status, 5, 0);
        Put<uint8_t>(status, 12, shiftOpen);
        Put<uint8_t>(status, 6, 0);
        // The record has 16 unsigned bits for the shift number.
        Put<uint16_t>(status, 49, static_cast<uint16_t>(std::clamp<int32_t>(counters.LastShiftNum, 0, 65535)));
        Put<int64_t>(status, 67, static_cast<int64_t>(counters.CashRegValue));
        Put<int64_t>(status, 59, static_cast<int64_t>(counters.SaledValue));
        Put<uint8_t>(status, 13, 5);
        std::memcpy(reinterpret_cast<unsigned char *>(status) + 14, "12345", 5);
    }
    if (status && (requestFlags & VADREL_STATUS_DOC_NUMBERS)) {
        Put<int32_t>(status, 51, static_cast<int32_t>(std::min<uint32_t>(counters.LastDocNum, INT32_MAX)));
        Put<int32_t>(status, 55, static_cast<int32_t>(std::min<uint32_t>(counters.LastReceiptNum, INT32_MAX)));
    }
    QueueEvent(events, device, kEventProgress, "The device status has successfully obtained");
    return kResultOk;
}

}  // namespace vadrel
