#include "driver/result_codes.h"

#include <array>
#include <iterator>

namespace vadrel {
namespace {

struct TResultCodeRow {
    int32_t Code;
    std::string_view RegisterText;
    std::string_view Meaning;
};

constexpr TResultCodeRow kResultCodes[] = {
    {kResultOk, "", "Success"},
    {kResultDuplicateDevice, "", "Another device has the same port or device number"},
    {kResultCustomerDisplay, "", "Customer display is not supported"},
    {kResultInitFailed, "", "Device initialization failed"},
    {kResultShiftTooLong, "Shift more than 24 hours", "Shift more than 24 hours"},
    {kResultDeviceNotReady, "Device not ready", "Device not ready"},
    {kResultUnbalanced, "Goods price is differ than cash paid", "Goods price is differ than cash paid"},
    {kResultBadParameters, "", "Invalid device parameters"},
    {kResultInvalidXml, "Invalid XML parameters", "Invalid XML parameters"},
    {kResultBufferTooSmall, "", "Insufficient buffer size"},
};

// The codes alone, in the table's order.
constexpr auto kCodes = [] {
    std::array<int32_t, std::size(kResultCodes)> codes{};
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = kResultCodes[i].Code;
    return codes;
}();

const TResultCodeRow *Find(int32_t code) {
    for (const TResultCodeRow &row : kResultCodes) {
        if (row.Code == code) return &row;
    }
    return nullptr;
}

}  // namespace

std::string_view LastErrorTextFor(int32_t code) {
    const TResultCodeRow *row = Find(code);
    return row ? row->RegisterText : std::string_view{};
}

std::span<const int32_t> KnownResultCodes() { return kCodes; }

std::string_view ResultCodeMeaning(int32_t code) {
    const TResultCodeRow *row = Find(code);
    return row ? row->Meaning : std::string_view{"Unknown result code"};
}

}  // namespace vadrel
