/*
 * Formatting is checked against literal texts and by reading the text back, and integer parsing by
 * values on both sides of its limits. The doubles are compared exactly, with no tolerance, because
 * the shortest text has to restore the very same value.
 */
#include "foundation/text/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

TEST(NumberText, ShortestTextKeepsAFractionalPartOrAnExponent) {
    struct Case {
        double value;
        const char* expected;
    };
    // Whole values gain ".0", while texts with an exponent stay as they are. Negative zero keeps
    // its sign, and the exponent has at least two digits, as in "1e-07".
    const std::vector<Case> cases = {
        {2.0, "2.0"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {1e21, "1e+21"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.0, "-3.0"},
        {100.0, "100.0"},
        {13.0, "13.0"},
        {0.3, "0.3"},
        {1.0 / 3, "0.3333333333333333"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestDecimalText(c.value), c.expected) << c.expected;
}

TEST(NumberText, ShortestTextReadsBackToTheSameDouble) {
    // 0.1 + 0.2 needs 17 significant digits to be told apart from 0.3. The last two values are the
    // smallest positive double and the largest finite one.
    for (const double value : {0.1 + 0.2, 1.0 / 7, 123456.789, 5e-324, 1.7976931348623157e308}) {
        const std::string text = shortestDecimalText(value);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
}

TEST(NumberText, FixedTextHasTheAskedDigits) {
    EXPECT_EQ(fixedDecimalText(0.5, 6), "0.500000");
    EXPECT_EQ(fixedDecimalText(0.0000004, 6), "0.000000");
    // -1.25 is exact in binary and so a true tie, which goes to the even digit 2.
    EXPECT_EQ(fixedDecimalText(-1.25, 1), "-1.2");
    // Only the length is compared: 31 digits, the point and six zeros make 38 characters.
    EXPECT_EQ(fixedDecimalText(1e30, 6).size(), std::string("1000000000000000019884624838656.000000").size());
}

TEST(NumberText, ADecimalIntegerIsASignAndDigitsOnlyWithinSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Both ends of the 64-bit range parse and the next value beyond each does not. A sign needs at
    // least one digit after it, and leading zeros are allowed.
    const std::vector<Case> cases = {
        {"51", 51},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 51", std::nullopt},
        {"51 ", std::nullopt},
        {"5a", std::nullopt},
        {"1.2", std::nullopt},
        {"+-1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDecimalInteger(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quillet
