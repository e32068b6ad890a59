#include "generation/vector_math.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace quillet::VectorMath {

namespace {

// Blocks of this many lanes: a whole number of vector registers on every target we build for,
// with a trip count the compiler knows.
constexpr std::size_t kLanes = 16;

// Below this e^x is no longer a normal float; above the other bound it overflows.
constexpr float kExpLow = -87.33654f;
constexpr float kExpHigh = 88.72283f;

// e^x = 2^n · e^r with n = round(x / ln 2) and |r| ≤ ln 2 / 2; ln 2 split in two parts so
// that x − n·ln 2 stays exact for every n in range.
inline float expLane(float x) {
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kLn2Hi = 0.693359375f;
    constexpr float kLn2Lo = -2.12194440e-4f;
    const bool nan = x != x;
    const bool low = x < kExpLow;
    const bool high = x > kExpHigh;
    // NaN takes a harmless path through the arithmetic and is put back at the end.
    const float clamped = (low || nan) ? kExpLow : (high ? kExpHigh : x);
    // Round half away from zero without a library call; the sign picks the offset.
    const float scaled = clamped * kLog2e;
    const float n = static_cast<float>(static_cast<std::int32_t>(scaled + (scaled < 0.0f ? -0.5f : 0.5f)));
    float r = clamped - n * kLn2Hi;
    r = r - n * kLn2Lo;
    // Minimax polynomial of e^r on [-ln 2 / 2, ln 2 / 2] (Cephes' expf coefficients).
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float er = p * r * r + r + 1.0f;
    // 2^n by building the exponent field; n lies in [-126, 128] after the clamp, and 128 is
    // reached only at the top, where the product is split to avoid an invalid exponent.
    const std::int32_t ni = static_cast<std::int32_t>(n);
    const std::int32_t half = ni >> 1;
    const float twoA = std::bit_cast<float>(static_cast<std::uint32_t>(half + 127) << 23);
    const float twoB = std::bit_cast<float>(static_cast<std::uint32_t>(ni - half + 127) << 23);
    float result = er * twoA * twoB;
    if (low) result = 0.0f;
    if (high) result = std::numeric_limits<float>::infinity();
    if (nan) result = x;
    return result;
}

}  // namespace

float exp(float x) { return expLane(x); }

void exponential(std::span<float> values) {
    float* v = values.data();
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) v[i + k] = expLane(v[i + k]);
    }
    for (; i < n; ++i) v[i] = expLane(v[i]);
}

float maximum(std::span<const float> values) {
    const float* v = values.data();
    const std::size_t n = values.size();
    float lanes[kLanes];
    for (auto& lane : lanes) lane = -std::numeric_limits<float>::infinity();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = v[i + k] > lanes[k] ? v[i + k] : lanes[k];
    }
    float m = -std::numeric_limits<float>::infinity();
    for (; i < n; ++i) m = v[i] > m ? v[i] : m;
    for (const float lane : lanes) m = lane > m ? lane : m;
    return m;
}

float sum(std::span<const float> values) {
    const float* v = values.data();
    const std::size_t n = values.size();
    float lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) lanes[k] += v[i + k];
    }
    float s = 0.0f;
    for (const float lane : lanes) s += lane;
    for (; i < n; ++i) s += v[i];
    return s;
}

void scale(std::span<float> values, float factor) {
    for (float& v : values) v *= factor;
}

void subtract(std::span<float> values, float amount) {
    for (float& v : values) v -= amount;
}

}  // namespace quillet::VectorMath
