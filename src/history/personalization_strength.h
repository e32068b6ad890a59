// PersonalizationStrength: how strongly the typing history shapes the model's choices, stored
// by its raw value, with the weight each step gives it and the four parameters of the logit
// adjustment it stands for.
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
    // Index in the list of all cases, off first.
    int index() const;

    // The parameters of the logit adjustment: the base scale is the weight; margin and
    // steepness change from strong on, the order scale at max.
    struct AdjustmentParameters {
        float baseScale = 0;
        float margin = 0;
        float steepness = 0;
        float orderScale = 0;
        friend bool operator==(const AdjustmentParameters&, const AdjustmentParameters&) = default;
    };
    AdjustmentParameters adjustmentParameters() const;
    // The same with each override that is set put in its place.
    AdjustmentParameters adjustmentParameters(std::optional<double> baseScale, std::optional<double> margin,
                                              std::optional<double> steepness, std::optional<double> orderScale) const;

private:
    Value value_;
};

}  // namespace quillet
