// Helpers for the operation tests: the device's counters as the host sees
// them (through VadrelGetStatus) and as the counters file holds them, request
// builders, and a clock for the pauses of non-fiscal documents.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "driver_fixture.h"

namespace vadrel::test {

struct Counters {
    int64_t LastDocNum = 0;
    int64_t LastReceiptNum = 0;
    int64_t LastShiftNum = 0;
    int64_t SaledValue = 0;
    int64_t CashRegValue = 0;
    bool operator==(const Counters &) const = default;
};
void PrintTo(const Counters &counters, std::ostream *out);

// Writes the five counters of the device into the counters file (the whole
// file is replaced).
void WriteCountersFile(int32_t deviceNumber, const Counters &counters);

// The five counters of the device as the counters file holds them; nothing
// when the file lacks one of the keys.
std::optional<Counters> FileCounters(int32_t deviceNumber);

// The device's counters and shift flag as VadrelGetStatus reports them. The
// query delivers two events of its own: read Events() before calling this.
struct DeviceState {
    Counters counters;
    int shiftOpen = 0;
    bool operator==(const DeviceState &) const = default;
};
void PrintTo(const DeviceState &state, std::ostream *out);
DeviceState StatusOf(int32_t deviceNumber);

// The 75 bytes of a status record, for byte-exact comparisons.
using StatusBytes = std::array<uint8_t, sizeof(TDeviceStatus)>;
StatusBytes BytesOf(const TDeviceStatus &status);
TDeviceStatus FilledStatus(uint8_t fill);

// A fiscal request: a top element with the DocType attribute (none when
// empty optional) around the body.
std::string FiscalRequest(const std::optional<std::string> &docType, const std::string &body);
// A receipt body: one item of `itemValue` and one payment of `paid`.
std::string ReceiptBody(int64_t itemValue, int64_t paid);
std::string ReportRequest(const std::string &reportType);

// The exchange-log block of one request as the driver writes it: heading,
// the parse declaration line, the request's line, an empty line.
std::string LogHeading(const std::string &entryPoint);

// Milliseconds that `call` took, measured on a steady clock.
template <class Call> int64_t ElapsedMs(Call &&call) {
    auto start = std::chrono::steady_clock::now();
    call();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

}  // namespace vadrel::test
