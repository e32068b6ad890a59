// Hasher: an order-sensitive accumulator of hash values, as Swift's Hasher is used by the
// JSON values (a fresh hasher per dictionary pair, the pair hashes combined by xor).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

class Hasher {
public:
    void combine(std::uint64_t value) { state_ ^= mix(value) + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2); }

    std::size_t finalize() const { return static_cast<std::size_t>(mix(state_)); }

private:
    // The splitmix64 finaliser: spreads every input bit over the result.
    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return x;
    }

    std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

}  // namespace quillet
