// Conversions between UTF-8 and the ANSI code page, against bytes written out
// by hand from the Windows-1251 table: the Linux build's code page, and the
// one the Windows suite runs under (its Wine runners set it).
#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/platform.h"

namespace vadrel {
namespace {

void RequireWindows1251() {
#if defined(_WIN32)
    ASSERT_EQ(GetACP(), 1251u) << "the ANSI code page is not Windows-1251: run the suite through "
                                  "cmake/wine-run.sh or cmake/wine64-run.sh, which set it";
#endif
}

struct CodePageCase {
    const char *name;
    std::string ansi;
    std::string utf8;
};

TEST(CodePage, Windows1251BothWays) {
    RequireWindows1251();
    const CodePageCase cases[] = {
        {"ASCII", "Tea 5", "Tea 5"},
        {"capital A", "\xC0", "\xD0\x90"},
        {"small ya", "\xFF", "\xD1\x8F"},
        {"capital and small io", "\xA8\xB8", "\xD0\x81\xD1\x91"},
        {"numero sign", "\xB9", "\xE2\x84\x96"},
        {"euro sign", "\x88", "\xE2\x82\xAC"},
        {"en dash", "\x96", "\xE2\x80\x93"},
        {"no-break space and guillemets", "\xA0\xAB\xBB", "\xC2\xA0\xC2\xAB\xC2\xBB"},
        {"a word", "\xD7\xE0\xE9", "\xD0\xA7\xD0\xB0\xD0\xB9"},
    };
    for (const CodePageCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf8ToAnsi(c.utf8), c.ansi);
        EXPECT_EQ(platform::AnsiToUtf8(c.ansi), c.utf8);
    }
}

// A character that Windows-1251 lacks becomes "?", never a look-alike: no
// "e" for "é", no "a" for "ą", no "8" for "∞".
// One Cyrillic letter at every place of a longer ASCII text: whichever
// eight-byte step or tail it falls in, it is converted and the rest kept.
TEST(CodePage, ACyrillicLetterAnywhereInALongTextIsConverted) {
    RequireWindows1251();
    for (size_t at = 0; at <= 20; ++at) {
        const std::string utf8 = std::string(at, 'a') + "\xD0\x9F" + std::string(20 - at, 'b');
        EXPECT_EQ(platform::Utf8ToAnsi(utf8), std::string(at, 'a') + "\xCF" + std::string(20 - at, 'b')) << at;
    }
    EXPECT_EQ(platform::Utf8ToAnsi(std::string(17, 'z')), std::string(17, 'z'));
}

TEST(CodePage, CharactersWithoutAWindows1251FormBecomeQuestionMarks) {
    RequireWindows1251();
    const CodePageCase cases[] = {
        {"e with acute", "?", "\xC3\xA9"},
        {"u with diaeresis", "?", "\xC3\xBC"},
        {"a with ogonek", "?", "\xC4\x85"},
        {"l with stroke", "?", "\xC5\x82"},
        {"infinity", "?", "\xE2\x88\x9E"},
        {"a CJK character", "?", "\xE4\xB8\xAD"},
        {"between letters", "\xC0?\xFF", "\xD0\x90\xC3\xA9\xD1\x8F"},
    };
    for (const CodePageCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf8ToAnsi(c.utf8), c.ansi);
    }
}

}  // namespace
}  // namespace vadrel
