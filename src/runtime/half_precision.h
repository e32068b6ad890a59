// The program's half-precision value: the bits llama.cpp stores as ggml_fp16_t, converted with
// ggml's own converters (round to nearest even), so that a row kept here holds exactly what
// the library itself would store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillet {

struct Float16 {
    std::uint16_t bits = 0;  // the IEEE 754 binary16 pattern, as ggml_fp16_t

    Float16() = default;
    explicit Float16(float value);
    static constexpr Float16 fromBits(std::uint16_t bits) {
        Float16 h;
        h.bits = bits;
        return h;
    }

    explicit operator float() const { return toFloat(); }
    float toFloat() const;

    // Rows, converted by the library's row converters. The spans must have equal sizes.
    static void fromFloats(std::span<const float> source, std::span<Float16> destination);
    static void toFloats(std::span<const Float16> source, std::span<float> destination);

    // Bit equality: +0 and -0 differ, a NaN equals itself.
    friend constexpr bool operator==(Float16 a, Float16 b) { return a.bits == b.bits; }
};

static_assert(sizeof(Float16) == 2, "a row of Float16 is a row of ggml_fp16_t");

}  // namespace quillet
