// Texts written into host buffers: a length byte, then the characters, no NUL.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vadrel {

// Writes at most min(255, maxLength) characters; a null buffer gets nothing.
inline void WriteLengthPrefixed(char *buffer, int64_t maxLength, std::string_view text) {
    if (!buffer) return;
    int64_t length = std::min<int64_t>({static_cast<int64_t>(text.size()), 255, std::max<int64_t>(maxLength, 0)});
    buffer[0] = static_cast<char>(static_cast<uint8_t>(length));
    std::memcpy(buffer + 1, text.data(), static_cast<size_t>(length));
}

}  // namespace vadrel
