// PersonalizationStrength: how strongly earlier inputs shape the prompts, stored by its raw
// value, with the weight each step gives them.
#pragma once

#include <cstdint>
#include <optional>

namespace quillet {

class PersonalizationStrength {
public:
    enum Value : std::int64_t { off = 0, subtle = 10, light = 20, standard = 30, strong = 40, max = 50 };

    constexpr PersonalizationStrength(Value value = standard) : value_(value) {}
    constexpr operator Value() const { return value_; }
    static std::optional<PersonalizationStrength> fromRawValue(std::int64_t raw);
    constexpr std::int64_t rawValue() const { return value_; }

    // 0.0, 0.02, 0.04, 0.06, 0.08 and, for max, 0.08 as for strong.
    double weight() const;

private:
    Value value_;
};

}  // namespace quillet
