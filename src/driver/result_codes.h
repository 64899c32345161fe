// Every result code that the entry points return, and the texts that the
// last-error register keeps for the few codes that have one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vadrel {

enum ResultCode : int32_t {
    kResultOk = 0,
    kResultDuplicateDevice = 1,
    kResultCustomerDisplay = 4,
    kResultInitFailed = 200,
    kResultShiftTooLong = 201,
    kResultDeviceNotReady = 202,
    kResultUnbalanced = 301,
    kResultBadParameters = 302,
    kResultInvalidXml = 303,
    kResultBufferTooSmall = 304,
};

// The register's text for a code: empty for every code but 201, 202, 301 and 303.
std::string_view LastErrorTextFor(int32_t code);

// Every code the driver returns, in ascending order.
std::span<const int32_t> KnownResultCodes();

// A short English description of any code, for people reading results
// (the host console); "Unknown result code" for codes the driver never
// returns on its own (an injected fault may carry any code).
std::string_view ResultCodeMeaning(int32_t code);

}  // namespace vadrel
