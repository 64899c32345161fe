#include "requests/integer_text.h"

namespace vadrel {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the text at `bits` width (32 or 64) into the low bits of the result.
std::optional<int64_t> Parse(std::string_view text, unsigned bits) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size()) return std::nullopt;

    const uint64_t widthMask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    uint64_t magnitude = 0;
    if (hex) {
        // The width holds bits / 4 digits, leading zeros included: one more
        // makes the text invalid, whatever its value.
        if (text.size() - i > bits / 4) return std::nullopt;
        for (; i < text.size(); ++i) {
            int digit = HexDigit(text[i]);
            if (digit < 0) return std::nullopt;
            magnitude = (magnitude << 4) | static_cast<uint64_t>(digit);
        }
        uint64_t pattern = negative ? (~magnitude + 1) & widthMask : magnitude;
        // Sign-extend the width's bit pattern.
        if (bits < 64 && (pattern >> (bits - 1)) & 1) pattern |= ~widthMask;
        return static_cast<int64_t>(pattern);
    }
    const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

}  // namespace

std::optional<int64_t> ParseInteger64(std::string_view text) { return Parse(text, 64); }

std::optional<int32_t> ParseInteger32(std::string_view text) {
    auto value = Parse(text, 32);
    if (!value) return std::nullopt;
    return static_cast<int32_t>(*value);
}

}  // namespace vadrel
