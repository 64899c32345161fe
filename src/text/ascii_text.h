// Plain text helpers. Names, keywords and file names are compared the way the
// request format asks: ASCII a to z upper-cased, every other byte as it is,
// so the result never depends on the process's locale or code page.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vadrel {

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = UpperAscii(c);
    return out;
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
