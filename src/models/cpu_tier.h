// CPUTier: how capable this machine's chip is, on four steps, for choosing a model.
#pragma once

#include <cstdint>
#include <optional>

namespace quillet {

class CPUTier {
public:
    enum Value : std::int64_t { low = 0, standard = 1, high = 2, veryHigh = 3 };

    constexpr CPUTier(Value value = low) : value_(value) {}
    constexpr operator Value() const { return value_; }
    static std::optional<CPUTier> fromRawValue(std::int64_t raw);
    constexpr std::int64_t rawValue() const { return value_; }

    // From the chip parser, read each time: low when the chip is no Apple silicon or cannot
    // be read.
    static CPUTier current();

private:
    Value value_;
};

}  // namespace quillet
