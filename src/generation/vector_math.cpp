#include "generation/vector_math.h"

#include <algorithm>
#include <bit>
#include <cassert>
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
// a where the condition holds, else b, by masks: the vectoriser takes these where it refuses
// the conditional expressions.
inline float pick(bool condition, float a, float b) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(condition);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
}

inline float expLane(float x) {
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kLn2Hi = 0.693359375f;
    constexpr float kLn2Lo = -2.12194440e-4f;
    // Rounds to the nearest integer (ties to even) in the default rounding mode.
    constexpr float kRoundingShift = 12582912.0f;  // 1.5 · 2^23
    // Only selects below, no branches, so that a block of lanes becomes vector code. NaN
    // takes the low path through the arithmetic and is put back at the end.
    float clamped = pick(x >= kExpLow, x, kExpLow);
    clamped = pick(clamped > kExpHigh, kExpHigh, clamped);
    const float n = (clamped * kLog2e + kRoundingShift) - kRoundingShift;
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
    // 2^n by building exponent fields; n lies in [-126, 128] after the clamp, and 128 has no
    // exponent field of its own, so the power is built in two halves.
    const std::int32_t ni = static_cast<std::int32_t>(n);
    const std::int32_t half = ni >> 1;
    const float twoA = std::bit_cast<float>(static_cast<std::uint32_t>(half + 127) << 23);
    const float twoB = std::bit_cast<float>(static_cast<std::uint32_t>(ni - half + 127) << 23);
    float result = er * twoA * twoB;
    result = pick(x < kExpLow, 0.0f, result);
    result = pick(x > kExpHigh, std::numeric_limits<float>::infinity(), result);
    return pick(x != x, x, result);
}

// The whole-row loops are built for the widest vectors the processor has, picked once at load
// time; without this the baseline x86-64 target gives them four lanes. Not under the
// sanitizers: their run-time is not up yet when the loader runs the clones' resolvers.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QUILLET_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QUILLET_WIDE_VECTORS
#endif

}  // namespace

float exp(float x) { return expLane(x); }

QUILLET_WIDE_VECTORS void exponential(std::span<float> values) {
    float* v = values.data();
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) v[i + k] = expLane(v[i + k]);
    }
    for (; i < n; ++i) v[i] = expLane(v[i]);
}

QUILLET_WIDE_VECTORS float maximum(std::span<const float> values) {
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

QUILLET_WIDE_VECTORS std::size_t firstAbove(std::span<const float> values, std::size_t from, float threshold) {
    const float* v = values.data();
    const std::size_t n = values.size();
    std::size_t i = from;
    // Up to a block boundary one by one, then whole blocks until one holds a larger value.
    for (; i < n && i % kLanes != 0; ++i) {
        if (v[i] > threshold) return i;
    }
    for (; i + kLanes <= n; i += kLanes) {
        // An integer for the flags: GCC 12 leaves a reduction of bools as scalar compares.
        std::uint32_t any = 0;
        for (std::size_t k = 0; k < kLanes; ++k) any |= static_cast<std::uint32_t>(v[i + k] > threshold);
        if (any != 0) break;
    }
    for (; i < n; ++i) {
        if (v[i] > threshold) return i;
    }
    return n;
}

QUILLET_WIDE_VECTORS float sum(std::span<const float> values) {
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

namespace {

// lanes[k] += e^(values[i + k] − shift) over whole blocks, the k-th lane taking every k-th value.
// The lanes are summed in a local copy: through the pointer they might alias the values, and
// the loop would stay scalar.
QUILLET_WIDE_VECTORS void addExponentialsToLanes(float* lanes, const float* v, std::size_t n, float shift) {
    float sums[kLanes];
    std::copy(lanes, lanes + kLanes, sums);
    for (std::size_t i = 0; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) sums[k] += expLane(v[i + k] - shift);
    }
    std::copy(sums, sums + kLanes, lanes);
}

}  // namespace

void ExponentialSum::add(std::span<const float> values) {
    assert(rest_.empty());
    static_assert(kPieceMultiple == kLanes);
    const std::size_t whole = values.size() / kLanes * kLanes;
    addExponentialsToLanes(lanes_.data(), values.data(), whole, shift_);
    rest_ = values.subspan(whole);
}

float ExponentialSum::total() const {
    float s = 0.0f;
    for (const float lane : lanes_) s += lane;
    for (const float v : rest_) s += expLane(v - shift_);
    return s;
}

float sumOfExponentials(std::span<const float> values, float shift) {
    ExponentialSum sum(shift);
    sum.add(values);
    return sum.total();
}

QUILLET_WIDE_VECTORS void scale(std::span<float> values, float factor) {
    for (float& v : values) v *= factor;
}

void subtract(std::span<float> values, float amount) {
    for (float& v : values) v -= amount;
}

// In blocks of a known width: GCC 12 at -O2 leaves a plain loop, which needs a remainder, scalar.
QUILLET_WIDE_VECTORS void add(std::span<float> values, float amount) {
    float* v = values.data();
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) v[i + k] = amount + v[i + k];
    }
    for (; i < n; ++i) v[i] = amount + v[i];
}

QUILLET_WIDE_VECTORS void difference(std::span<const float> values, float amount, std::span<float> destination) {
    assert(values.size() == destination.size());
    const float* v = values.data();
    float* d = destination.data();
    const std::size_t n = values.size();
    std::size_t i = 0;
    // Each block through a local array: storing straight to d, which might overlap v, would
    // need a run-time overlap check, which GCC 12 at -O2 does not emit, and stay scalar.
    for (; i + kLanes <= n; i += kLanes) {
        float block[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) block[k] = v[i + k] - amount;
        std::copy(block, block + kLanes, d + i);
    }
    for (; i < n; ++i) d[i] = v[i] - amount;
}

}  // namespace quillet::VectorMath
