#include "driver/result_codes.h"

namespace vadrel {
namespace {

struct TResultCodeRow {
    int32_t code;
    std::string_view registerText;
    std::string_view meaning;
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

const TResultCodeRow *Find(int32_t code) {
    for (const TResultCodeRow &row : kResultCodes) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

}  // namespace

std::string_view LastErrorTextFor(int32_t code) {
    const TResultCodeRow *row = Find(code);
    return row ? row->registerText : std::string_view{};
}

std::string_view ResultCodeMeaning(int32_t code) {
    const TResultCodeRow *row = Find(code);
    return row ? row->meaning : std::string_view{"Unknown result code"};
}

}  // namespace vadrel
