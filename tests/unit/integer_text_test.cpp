/*
 * Pins which texts ParseInteger64 and ParseInteger32 take as numbers: an optional sign, then
 * decimal digits, or hex digits after $, x or 0x, with nothing behind them. The 64-bit table
 * covers the syntax, including the leading spaces; the 32-bit test repeats what depends on the
 * width.
 */
#include <gtest/gtest.h>

#include <optional>

#include "requests/integer_text.h"

namespace vadrel {
namespace {

struct Case64 {
    const char *text;
    // nullopt means refused, and it never equals a parsed 0, so the two cannot be confused.
    std::optional<int64_t> value;
};

TEST(IntegerText, ReadsTheSixtyFourBitSyntax) {
    // Hex digits give the bit pattern and the sign is applied afterwards: sixteen Fs are -1, so
    // the same with a minus is 1. Spaces may lead but not follow or split a number, and a tab is
    // no space.
    const Case64 cases[] = {
        {"12", 12},
        {" 12", 12},
        {"   -5", -5},
        {"+7", 7},
        {"$1F", 31},
        {"0x1f", 31},
        {"x1F", 31},
        {"X1f", 31},
        {"0X1F", 31},
        {"-$10", -16},
        {"+$10", 16},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$7FFFFFFFFFFFFFFF", INT64_MAX},
        {"-$FFFFFFFFFFFFFFFF", 1},
        {"$0000000000000001", 1},
        {"$00000000000000001", std::nullopt},  // seventeen digits: leading zeros count against the width
        {"12 ", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"- 5", std::nullopt},
        {"\t5", std::nullopt},
        {"5\n", std::nullopt},
        {"12a", std::nullopt},
        {"$1G", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"$10000000000000000", std::nullopt},
        {"--5", std::nullopt},
        {"0$5", std::nullopt},
    };
    for (const Case64 &c : cases) EXPECT_EQ(ParseInteger64(c.text), c.value) << "text: \"" << c.text << "\"";
}

TEST(IntegerText, ThirtyTwoBitWidthHasItsOwnLimits) {
    EXPECT_EQ(ParseInteger32("2147483647"), INT32_MAX);
    EXPECT_EQ(ParseInteger32("-2147483648"), INT32_MIN);
    EXPECT_EQ(ParseInteger32("2147483648"), std::nullopt);
    EXPECT_EQ(ParseInteger32("$FFFFFFFF"), -1);
    // Hex is limited by digit count and decimal by value: eight digits may set the top bit and go
    // negative, while 2147483648, the same bits in decimal, is refused.
    EXPECT_EQ(ParseInteger32("$80000000"), INT32_MIN);
    EXPECT_EQ(ParseInteger32("-$FFFFFFFF"), 1);
    EXPECT_EQ(ParseInteger32("$100000000"), std::nullopt);
    EXPECT_EQ(ParseInteger32("$00000001"), 1);
    EXPECT_EQ(ParseInteger32("$000000001"), std::nullopt);  // nine digits, whatever their value
    // Neither the sign nor the prefix counts towards the width; the nine digits alone exceed it.
    EXPECT_EQ(ParseInteger32("-0x000000001"), std::nullopt);
    EXPECT_EQ(ParseInteger32("$10"), 16);
    EXPECT_EQ(ParseInteger32("-1"), -1);
}

}  // namespace
}  // namespace vadrel
