// The ANSI code page of the Linux build is Windows-1251, the one 8-bit code
// page that requests know besides UTF-8.
#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "text/ascii_text.h"

namespace vadrel::platform {
namespace {

// Unicode code points of bytes 0x80 to 0xFF; 0 where the code page has no character.
constexpr std::array<uint16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char kDefaultChar = '?';

// Searches the table that AnsiToUtf8 indexes directly, so both directions share one mapping.
// U+0410 stands at index 64 and gives byte 0xC0; a code point found nowhere gives '?'.
char ToAnsi(uint32_t codePoint) {
    if (codePoint < 0x80) return static_cast<char>(codePoint);
    for (size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] == codePoint && codePoint != 0) return static_cast<char>(0x80 + i);
    }
    return kDefaultChar;
}

// Three bytes are the longest form needed, because the callers' values come from a 16-bit table or
// are '?'. U+0410 becomes 0xD0 0x90, and U+20AC becomes 0xE2 0x82 0xAC.
void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    if (IsAsciiText(utf8)) return std::string(utf8);
    std::string out;
    // Enough for the whole result: each pass of the loop adds one byte and consumes at least one.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The lead byte's payload bits; the loop below shifts in six more from each continuation
        // byte. For 0xD0 0x90 that is 0x10, then 0x410.
        uint32_t cp = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
        // False for a stray continuation byte, whose length is 1, and for a sequence cut off by
        // the end of the text, so the loop never reads past it.
        bool whole = length > 1 && i + length <= utf8.size();
        for (size_t k = 1; whole && k < length; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) whole = false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        out += whole ? ToAnsi(cp) : kDefaultChar;
        // After a broken sequence only its lead byte is skipped, so that a character following it
        // is kept: 0xD0 0x41 gives "?A".
        i += whole ? length : 1;
    }
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // Only a starting size: a byte from the upper half takes two or three bytes in UTF-8, and the
    // string grows as needed.
    out.reserve(ansi.size());
    for (char c : ansi) {
        auto byte = static_cast<unsigned char>(c);
        uint32_t cp = byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
        // The table's 0 marks a byte without a character, such as 0x98, which becomes '?'.
        AppendUtf8(out, cp == 0 ? kDefaultChar : cp);
    }
    return out;
}

}  // namespace vadrel::platform
