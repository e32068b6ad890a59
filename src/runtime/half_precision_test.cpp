#include "runtime/half_precision.h"

#include <ggml.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace quillet {
namespace {

TEST(Float16, TiesRoundToEven) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    // Around 1.0 a half step is 2^-10: halfway values go to the even neighbour.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},                          // halfway to 0x3C01: even is 0x3C00
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},                      // halfway to 0x3C01/0x3C02: even is 0x3C02
        {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3C01},  // just above halfway
        {-1.0f - std::ldexp(1.0f, -11), 0xBC00},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},  // halfway past the largest finite half: infinity
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {std::ldexp(1.0f, -24), 0x0001},  // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},  // halfway to it: even is zero
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Float16(c.value).bits, c.bits) << c.value;
        EXPECT_EQ(ggml_fp32_to_fp16(c.value), c.bits) << c.value;
    }
}

TEST(Float16, RowsMatchTheLibrarysScalarConverter) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wide(-70000.0f, 70000.0f);
    std::uniform_real_distribution<float> narrow(-20.0f, 0.0f);
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i) values.push_back(i % 2 ? wide(rng) : narrow(rng));
    // Every value exactly halfway between two neighbouring halves in [1, 2).
    for (std::uint32_t m = 0; m < 1024; ++m) values.push_back(std::bit_cast<float>(0x3F800000u | (m << 13) | 0x1000u));
    // The ends a logits row reaches: infinities, subnormal results and values rounding to 0.
    for (const float v : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                          std::ldexp(-3.0f, -24), std::ldexp(5.0f, -26), -65520.0f, -0.0f})
        values.push_back(v);
    std::vector<Float16> row(values.size());
    Float16::fromFloats(values, row);
    std::vector<float> back(values.size());
    Float16::toFloats(row, back);
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(row[i].bits, ggml_fp32_to_fp16(values[i])) << values[i];
        ASSERT_EQ(row[i].bits, Float16(values[i]).bits);
        ASSERT_EQ(back[i], ggml_fp16_to_fp32(row[i].bits));
    }
}

TEST(Float16, EmptyRowsAreFine) {
    Float16::fromFloats({}, {});
    Float16::toFloats({}, {});
}

}  // namespace
}  // namespace quillet
