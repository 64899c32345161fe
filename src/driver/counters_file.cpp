#include "driver/counters_file.h"

#include <array>

#include "diagnostics/host_files.h"
#include "driver/ini_file.h"
#include "platform/platform.h"
#include "requests/integer_text.h"

namespace vadrel {
namespace {

constexpr std::string_view kCountersSection = "Counters Configuration";
constexpr std::string_view kMoneySection = "Money Counters";

std::string Key(std::string_view field, int32_t deviceNumber) {
    return std::string(field) + std::to_string(deviceNumber);
}

int32_t ReadStored(const std::string &text, std::string_view section, std::string_view field, int32_t deviceNumber) {
    auto value = ReadIniValue(text, section, Key(field, deviceNumber));
    if (!value) return 0;
    return ParseInteger32(*value).value_or(0);
}

struct TSaveRequest {
    int32_t deviceNumber;
    const TDeviceCounters *counters;
};

bool UpdateText(std::string &contents, void *context) {
    auto *request = static_cast<TSaveRequest *>(context);
    std::string before = contents;
    ApplyCounters(contents, request->deviceNumber, *request->counters);
    return contents != before;  // the same counters again leave the file untouched
}

}  // namespace

std::optional<TDeviceCounters> ParseCounters(const std::string &iniText, int32_t deviceNumber) {
    int32_t docNum = ReadStored(iniText, kCountersSection, "LastDocNum", deviceNumber);
    int32_t receiptNum = ReadStored(iniText, kCountersSection, "LastReceiptNum", deviceNumber);
    int32_t shiftNum = ReadStored(iniText, kCountersSection, "LastShiftNum", deviceNumber);
    int32_t saled = ReadStored(iniText, kMoneySection, "SaledValue", deviceNumber);
    int32_t cash = ReadStored(iniText, kMoneySection, "CashRegValue", deviceNumber);
    if (docNum < 0 || receiptNum < 0 || saled < 0 || cash < 0) return std::nullopt;
    TDeviceCounters counters;
    counters.LastDocNum = static_cast<uint32_t>(docNum);
    counters.LastReceiptNum = static_cast<uint32_t>(receiptNum);
    counters.LastShiftNum = shiftNum;
    counters.SaledValue = static_cast<uint32_t>(saled);
    counters.CashRegValue = static_cast<uint32_t>(cash);
    return counters;
}

std::optional<TDeviceCounters> LoadCounters(int32_t deviceNumber) {
    std::string text;
    platform::ReadRegularFile(HostFilePath(kCountersFileName), text);  // a missing file reads as no keys
    return ParseCounters(text, deviceNumber);
}

void ApplyCounters(std::string &iniText, int32_t deviceNumber, const TDeviceCounters &counters) {
    const std::array<std::string, 5> keys = {Key("LastDocNum", deviceNumber), Key("LastReceiptNum", deviceNumber),
                                             Key("LastShiftNum", deviceNumber), Key("SaledValue", deviceNumber),
                                             Key("CashRegValue", deviceNumber)};
    // Stored as signed 32-bit decimals; the counters never exceed that range.
    const std::array<TIniAssignment, 5> assignments = {{
        {kCountersSection, keys[0], std::to_string(static_cast<int32_t>(counters.LastDocNum))},
        {kCountersSection, keys[1], std::to_string(static_cast<int32_t>(counters.LastReceiptNum))},
        {kCountersSection, keys[2], std::to_string(counters.LastShiftNum)},
        {kMoneySection, keys[3], std::to_string(static_cast<int32_t>(counters.SaledValue))},
        {kMoneySection, keys[4], std::to_string(static_cast<int32_t>(counters.CashRegValue))},
    }};
    WriteIniValues(iniText, assignments);
}

void SaveCounters(int32_t deviceNumber, const TDeviceCounters &counters) {
    try {
        TSaveRequest request{deviceNumber, &counters};
        platform::UpdateFileAtomically(HostFilePath(kCountersFileName), &UpdateText, &request);
    } catch (...) {
        // out of memory: the counters stay in the device record until the next save
    }
}

}  // namespace vadrel
