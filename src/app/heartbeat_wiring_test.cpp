#include "app/heartbeat_wiring.h"

#include <gtest/gtest.h>

#include "app/shell_preferences.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "prompt/prompt_templates.h"

namespace quillet {
namespace {

class HeartbeatWiringTest : public sim::SimTest {
protected:
    void TearDown() override { ModelRepository::shared().setDefaultModel(std::nullopt); }
};

TEST_F(HeartbeatWiringTest, TheStatusItemAndModelSourcesReadTheirOwners) {
    ModelRepository::shared().setDefaultModel(ModelSpec{.identifier = "Qwen3-1.7B-Base",
                                                        .localIdentifier = "Qwen3-1.7B",
                                                        .quantization = "i1-Q4_K_M",
                                                        .quantizationDelimiter = ".",
                                                        .size = 1107409248});
    const auto sources = retentionHeartbeatSources();
    EXPECT_TRUE(sources.showStatusItem());
    MainAppPreferences::sharedInstance().setBool(false, ShellPreferences::showStatusItem);
    EXPECT_FALSE(sources.showStatusItem());
    MainAppPreferences::sharedInstance().setBool(std::nullopt, ShellPreferences::showStatusItem);

    const auto model = sources.defaultModel();
    EXPECT_EQ(model.identifier, "Qwen3-1.7B-Base");
    EXPECT_EQ(model.quantization, "i1-Q4_K_M");
    EXPECT_EQ(model.key, "Qwen3-1.7B-Base.i1-Q4_K_M");
    EXPECT_EQ(model.size, 1107409248);
    EXPECT_FALSE(sources.recommendedModelKey().empty());
    EXPECT_FALSE(sources.last30DaysStats) << "the statistics store keeps no history yet";
}

// A source added to the record has to be looked at here: the size stops the build otherwise.
static_assert(sizeof(RetentionHeartbeat::Sources) == 7 * sizeof(std::function<bool()>));

TEST_F(HeartbeatWiringTest, TheRowsSentAlwaysAreFilledFromTheirOwners) {
    const HeartbeatWiring wiring;
    auto& preferences = MainAppPreferences::sharedInstance();
    auto& heartbeat = RetentionHeartbeat::shared();
    const bool launchDateWasStored = preferences.storedDate(PreferenceKeys::firstLaunchDate).has_value();
    heartbeat.recordFirstLaunchDate();
    HistorySettings::trainingDataEnabled().setValue(true);
    PromptTemplates::previousUserInputsEnabledSetting().setValue(false);
    preferences.setValue(std::int64_t{20}, HistoryPreferenceKeys::personalizationStrength);

    const AnalyticsAttributes attributes = heartbeat.collectEnvironmentAttributes();
    HistorySettings::trainingDataEnabled().reset();
    PromptTemplates::previousUserInputsEnabledSetting().reset();
    preferences.removeValue(HistoryPreferenceKeys::personalizationStrength);
    if (!launchDateWasStored) preferences.removeValue(PreferenceKeys::firstLaunchDate);

    using Keys = RetentionHeartbeat::Keys;
    const auto at = [&](std::string_view key) { return attributes.at(std::string(key)); };
    EXPECT_EQ(at(Keys::trainingDataEnabled), AnalyticsValue(true));
    EXPECT_EQ(at(Keys::usePreviousInputs), AnalyticsValue(false));
    EXPECT_EQ(at(Keys::showStatusItem), AnalyticsValue(true));
    EXPECT_EQ(at(Keys::personalizationStrength), AnalyticsValue(std::int64_t{20}));
    EXPECT_FALSE(attributes.contains(std::string(Keys::completions))) << "no statistics";
}

}  // namespace
}  // namespace quillet
