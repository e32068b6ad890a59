#include "foundation/text/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace quillet {
namespace {

TEST(NumberText, ShortestTextKeepsAFractionalPartOrAnExponent) {
    struct Case {
        double value;
        const char* expected;
    };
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
    EXPECT_EQ(fixedDecimalText(-1.25, 1), "-1.2");
    EXPECT_EQ(fixedDecimalText(1e30, 6).size(), std::string("1000000000000000019884624838656.000000").size());
}

}  // namespace
}  // namespace quillet
