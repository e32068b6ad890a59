#include "history/personalization_strength.h"

namespace quillet {

std::optional<PersonalizationStrength> PersonalizationStrength::fromRawValue(std::int64_t raw) {
    switch (raw) {
        case off:
        case subtle:
        case light:
        case standard:
        case strong:
        case max:
            return PersonalizationStrength(static_cast<Value>(raw));
        default:
            return std::nullopt;
    }
}

double PersonalizationStrength::weight() const {
    switch (value_) {
        case off:
            return 0.0;
        case subtle:
            return 0.02;
        case light:
            return 0.04;
        case standard:
            return 0.06;
        case strong:
        case max:
            return 0.08;
    }
    return 0.0;
}

int PersonalizationStrength::index() const { return static_cast<int>(value_ / 10); }

PersonalizationStrength::AdjustmentParameters PersonalizationStrength::adjustmentParameters() const {
    const int i = index();
    return {static_cast<float>(weight()), i >= 4 ? 3.0f : 2.0f, i >= 4 ? 0.5f : 1.0f, i >= 5 ? 0.75f : 0.5f};
}

PersonalizationStrength::AdjustmentParameters PersonalizationStrength::adjustmentParameters(
    std::optional<double> baseScale, std::optional<double> margin, std::optional<double> steepness,
    std::optional<double> orderScale) const {
    AdjustmentParameters parameters = adjustmentParameters();
    if (baseScale) parameters.baseScale = static_cast<float>(*baseScale);
    if (margin) parameters.margin = static_cast<float>(*margin);
    if (steepness) parameters.steepness = static_cast<float>(*steepness);
    if (orderScale) parameters.orderScale = static_cast<float>(*orderScale);
    return parameters;
}

}  // namespace quillet
