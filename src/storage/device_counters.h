// The five counters a device keeps from one run of the host to the next.
#pragma once

#include <cstdint>

namespace vadrel {

// Counters, in the device record's own types. Money counters and the document
// and receipt numbers never leave 0 to 2147483647, so that the counters file
// always holds what the device holds.
struct TDeviceCounters {
    uint32_t LastDocNum = 0;
    uint32_t LastReceiptNum = 0;
    int32_t LastShiftNum = 0;
    uint32_t SaledValue = 0;
    uint32_t CashRegValue = 0;
};

}  // namespace vadrel
