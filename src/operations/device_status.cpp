#include "operations/device_status.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "driver/device_table.h"
#include "driver/result_codes.h"
#include "operations/device_event.h"

namespace vadrel {
namespace {

// The record is byte-packed: its fields are copied in, never assigned through
// a misaligned reference.
#define VADREL_PUT(status, field, value)                                                                     \
    do {                                                                                                     \
        const decltype(TDeviceStatus::field) fieldValue = (value);                                           \
        std::memcpy(reinterpret_cast<unsigned char *>(status) + offsetof(TDeviceStatus, field), &fieldValue, \
                    sizeof fieldValue);                                                                      \
    } while (0)

}  // namespace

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
    if (status && (requestFlags & VADREL_STATUS_GENERAL_MASK) != 0) {
        VADREL_PUT(status, Flag5, 0);
        VADREL_PUT(status, ShiftOpen, shiftOpen);
        VADREL_PUT(status, Flag6, 0);
        // The record has 16 unsigned bits for the shift number.
        VADREL_PUT(status, LastShiftNum, static_cast<uint16_t>(std::clamp<int32_t>(counters.LastShiftNum, 0, 65535)));
        VADREL_PUT(status, CashRegValue, static_cast<int64_t>(counters.CashRegValue));
        VADREL_PUT(status, SaledValue, static_cast<int64_t>(counters.SaledValue));
        VADREL_PUT(status, SerialLength, 5);
        std::memcpy(reinterpret_cast<unsigned char *>(status) + offsetof(TDeviceStatus, Serial), "12345", 5);
    }
    if (status && (requestFlags & VADREL_STATUS_DOC_NUMBERS) != 0) {
        VADREL_PUT(status, LastDocNum, static_cast<int32_t>(std::min<uint32_t>(counters.LastDocNum, INT32_MAX)));
        VADREL_PUT(status, LastReceiptNum,
                   static_cast<int32_t>(std::min<uint32_t>(counters.LastReceiptNum, INT32_MAX)));
    }
    QueueEvent(events, device, kEventProgress, "The device status has successfully obtained");
    return kResultOk;
}

}  // namespace vadrel
