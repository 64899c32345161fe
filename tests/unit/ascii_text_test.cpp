// Names compared as requests compare them: a to z without regard to case,
// every other byte exactly.
#include <gtest/gtest.h>

#include <string_view>

#include "text/ascii_text.h"

namespace vadrel {
namespace {

TEST(AsciiText, NamesEqualIgnoringOnlyTheCaseOfLatinLetters) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"PricePerOne", "PricePerOne", true},
        {"PricePerOne", "PRICEPERONE", true},
        {"pricePERone", "PricePerOne", true},
        {"", "", true},
        {"Name", "Names", false},
        {"Name", "Nome", false},
        {"@", "`", false},             // 0x40 and 0x60: not letters
        {"[z]", "{Z}", false},         // 0x5B and 0x7B likewise
        {"\xE0", "\xC0", false},       // Windows-1251 letters keep their case
        {"a\xC0z", "A\xC0Z", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace vadrel
