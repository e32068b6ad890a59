/*
 * Checks the digit helpers one character at a time, then whole strings in each direction, and
 * finally that fromHexString undoes hexString.
 */
#include "foundation/codecs/hex.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(HexString, WritesTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(hexString(Bytes{0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");
    EXPECT_EQ(hexString(Bytes{}), "");
}

TEST(HexDigits, ValuesOfBothCasesAndNothingElse) {
    struct Case {
        char32_t c;
        int value;
    };
    // '/' and ':' sit just outside '0' to '9' and 'g' just past 'f', which catches a bound that is
    // off by one; U+FF10 and U+0660 are digits in Unicode but not in hexadecimal text.
    for (const Case& c : {Case{U'0', 0}, Case{U'9', 9}, Case{U'a', 10}, Case{U'F', 15}, Case{U'g', -1}, Case{U'/', -1},
                          Case{U':', -1}, Case{U'\uFF10', -1}, Case{U'\u0660', -1}}) {
        EXPECT_EQ(hexDigitValue(c.c), c.value) << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(isHexDigit(c.c), c.value >= 0);
    }
    EXPECT_EQ(hexDigitValue('\xff'), -1);  // a negative char is no digit
    EXPECT_EQ(hexDigitValue('b'), 11);
    std::string lower, upper;
    for (unsigned v = 0; v < 16; ++v) {
        lower += lowerHexDigit(v);
        upper += upperHexDigit(v);
    }
    EXPECT_EQ(lower, "0123456789abcdef");
    EXPECT_EQ(upper, "0123456789ABCDEF");
    EXPECT_EQ(upperHexDigit(0x1A), 'A');  // the low four bits
}

TEST(FromHexString, ReadsPairsAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        std::optional<Bytes> expected;
    };
    // An empty string is a success with no bytes, distinct from the nullopt of a refusal.
    const Case cases[] = {
        {"00ff10", Bytes{0x00, 0xFF, 0x10}},
        {"AbCd", Bytes{0xAB, 0xCD}},
        {"", Bytes{}},
        {"0F0", std::nullopt},  // odd length
        {"zz", std::nullopt},
        {"0g", std::nullopt},
        {"0 ", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fromHexString(c.text), c.expected) << c.text;
}

TEST(FromHexString, InvertsHexString) {
    // All 256 byte values, so every pair of high and low digits makes the round trip.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(fromHexString(hexString(all)), all);
}

}  // namespace
}  // namespace quillet
