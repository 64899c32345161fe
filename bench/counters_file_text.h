// A counters file of many devices, as the driver writes it: five keys each,
// the document numbers in one section and the money counters in the other.
#pragma once

#include <string>

namespace vadrel::bench {

inline std::string CountersFileText(int devices) {
    std::string counters = "[Counters Configuration]\r\n";
    std::string money = "[Money Counters]\r\n";
    counters.reserve(static_cast<size_t>(devices) * 64 + 32);
    money.reserve(static_cast<size_t>(devices) * 48 + 32);
    for (int i = 1; i <= devices; ++i) {
        const std::string n = std::to_string(i);
        counters += "LastDocNum" + n + "=12\r\nLastReceiptNum" + n + "=10\r\nLastShiftNum" + n + "=3\r\n";
        money += "SaledValue" + n + "=950\r\nCashRegValue" + n + "=400\r\n";
    }
    return counters + money;
}

}  // namespace vadrel::bench
