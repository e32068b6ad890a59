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

}  // namespace quillet
