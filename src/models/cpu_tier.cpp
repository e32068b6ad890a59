/*
 * Ranks the machine's chip into one of four tiers through an ordered chain of tests, and turns raw
 * numbers back into tiers.
 */
#include "models/cpu_tier.h"

#include "diagnostics/systemfacts/system_properties.h"

namespace quillet {

std::optional<CPUTier> CPUTier::fromRawValue(std::int64_t raw) {
    if (raw < low || raw > veryHigh) return std::nullopt;
    return CPUTier(static_cast<Value>(raw));
}

CPUTier CPUTier::current() {
    using Variant = SystemProperties::CPUVariant;
    SystemProperties::AppleSiliconInfo chip;
    try {
        chip = SystemProperties::parseAppleSiliconInfo();
    } catch (const std::exception&) {
        return low;
    }
    if (chip.series == SystemProperties::ChipSeries::a) return low;
    if (chip.generation == 1 && chip.variant == Variant::base()) return low;
    // Tested ahead of the generation, so a generation 1 max is veryHigh while a generation 1 pro
    // drops to standard below.
    if (chip.variant == Variant::max() || chip.variant == Variant::ultra()) return veryHigh;
    if (chip.generation == 1 || chip.generation == 3) return standard;
    if (chip.variant != Variant::pro()) return standard;
    return high;
}

}  // namespace quillet
