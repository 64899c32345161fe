// Plain text helpers. Names, keywords and file names are compared the way the
// request format asks: ASCII a to z upper-cased, every other byte as it is,
// so the result never depends on the process's locale or code page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vadrel {

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = UpperAscii(c);
    return out;
}

// Whether every byte is below 0x80, eight bytes a step: most names and
// values of a request are ASCII, the same bytes in UTF-8 and in either
// code page.
inline bool IsAsciiText(std::string_view text) {
    const char *at = text.data();
    size_t left = text.size();
    for (; left >= 8; at += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    unsigned char high = 0;
    for (; left > 0; ++at, --left) high |= static_cast<unsigned char>(*at);
    return high < 0x80;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Names in requests mostly come in the case they are looked for with:
    // bytes that are equal already need no upper-casing.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
}

// Deletes every blank (character 32); tabs and other white space stay.
inline void RemoveSpaces(std::string &text) { text.erase(std::remove(text.begin(), text.end(), ' '), text.end()); }

}  // namespace vadrel
