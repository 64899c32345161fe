// The counters file reader and writer on any text. Reading never fails; a
// save followed by a read gives back exactly what was saved, without changing
// what another device reads; saving the same counters again changes nothing;
// every line of the result ends in CR LF.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "storage/counters_file.h"
#include "storage/ini_file.h"
#include "fuzz_check.h"

using namespace vadrel;

namespace {

bool Same(const std::optional<TDeviceCounters> &a, const std::optional<TDeviceCounters> &b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->LastDocNum == b->LastDocNum && a->LastReceiptNum == b->LastReceiptNum &&
           a->LastShiftNum == b->LastShiftNum && a->SaledValue == b->SaledValue && a->CashRegValue == b->CashRegValue;
}

// Takes the next four bytes of the input as a number.
uint32_t Take(const uint8_t *&data, size_t &size) {
    uint32_t value = 0;
    size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Two device numbers that differ, the counters to save, then the file.
    const int32_t device = static_cast<int32_t>(Take(data, size)) % 100000;
    const int32_t other = device + 1 + static_cast<int32_t>(Take(data, size) % 1000);
    TDeviceCounters counters;
    counters.LastDocNum = Take(data, size) & 0x7FFFFFFF;
    counters.LastReceiptNum = Take(data, size) & 0x7FFFFFFF;
    counters.LastShiftNum = static_cast<int32_t>(Take(data, size));
    counters.SaledValue = Take(data, size) & 0x7FFFFFFF;
    counters.CashRegValue = Take(data, size) & 0x7FFFFFFF;
    std::string text(reinterpret_cast<const char *>(data), size);

    (void)ParseCounters(text, device);
    const std::optional<TDeviceCounters> otherBefore = ParseCounters(text, other);
    (void)ReadIniValue(text, "Counters Configuration", "LastDocNum" + std::to_string(device));

    ApplyCounters(text, device, counters);
    FUZZ_REQUIRE(Same(ParseCounters(text, device), counters));
    FUZZ_REQUIRE(Same(ParseCounters(text, other), otherBefore));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') FUZZ_REQUIRE(i > 0 && text[i - 1] == '\r');
    }
    FUZZ_REQUIRE(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0);

    std::string again = text;
    ApplyCounters(again, device, counters);
    FUZZ_REQUIRE(again == text);
    return 0;
}
