// The one syntax in which the driver reads integers from text: request
// attributes (64-bit), the counters file and the fault file's code (32-bit).
//
//   [blanks] [+|-] ( decimal-digits | ("$"|"x"|"X"|"0x"|"0X") hex-digits )
//
// Nothing may follow the digits. A decimal value must lie in the signed range
// of the width; a hexadecimal value may use the whole width and is read as a
// two's-complement bit pattern, negated when "-" stands before the prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vadrel {

std::optional<int64_t> ParseInteger64(std::string_view text);
std::optional<int32_t> ParseInteger32(std::string_view text);

}  // namespace vadrel
