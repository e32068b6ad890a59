#include "history/personalization_strength.h"

#include <gtest/gtest.h>

#include "history/training_data_collector.h"

namespace quillet {
namespace {

TEST(PersonalizationStrengthTest, RawValuesAndWeights) {
    const std::tuple<std::int64_t, PersonalizationStrength, double> cases[] = {
        {0, PersonalizationStrength::off, 0.0},      {10, PersonalizationStrength::subtle, 0.02},
        {20, PersonalizationStrength::light, 0.04},  {30, PersonalizationStrength::standard, 0.06},
        {40, PersonalizationStrength::strong, 0.08}, {50, PersonalizationStrength::max, 0.08},
    };
    for (const auto& [raw, strength, weight] : cases) {
        EXPECT_EQ(PersonalizationStrength::fromRawValue(raw), strength);
        EXPECT_EQ(strength.rawValue(), raw);
        EXPECT_DOUBLE_EQ(strength.weight(), weight);
    }
    for (std::int64_t raw : {-10, 5, 60}) EXPECT_FALSE(PersonalizationStrength::fromRawValue(raw)) << raw;
}

TEST(TrainingDataCollectorTest, AbsentUntilOneIsInstalled) { EXPECT_FALSE(TrainingDataCollector::shared()); }

}  // namespace
}  // namespace quillet
