#include "app/heartbeat_wiring.h"

#include <gtest/gtest.h>

#include "app/shell_preferences.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "platform/system/files.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "prompt/prompt_templates.h"
#include "telemetry/statistics/completion_stats_repository.h"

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
    MainAppPreferences::sharedInstance().setBool(false, ModelPreferenceKeys::statusItemVisible);
    EXPECT_FALSE(sources.showStatusItem());
    MainAppPreferences::sharedInstance().setBool(std::nullopt, ModelPreferenceKeys::statusItemVisible);

    const auto model = sources.defaultModel();
    EXPECT_EQ(model.identifier, "Qwen3-1.7B-Base");
    EXPECT_EQ(model.quantization, "i1-Q4_K_M");
    EXPECT_EQ(model.key, "Qwen3-1.7B-Base.i1-Q4_K_M");
    EXPECT_EQ(model.size, 1107409248);
    EXPECT_FALSE(sources.recommendedModelKey().empty());
    ASSERT_TRUE(sources.last30DaysStats);
    EXPECT_FALSE(sources.last30DaysStats().has_value()) << "no statistics repository installed";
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

TEST_F(HeartbeatWiringTest, TheThirtyDayRowsReadTheInstalledStatistics) {
    const auto& keys = CompletionStatsRepository::dayKeyFormatter();
    CompletionStats stored;
    const auto daysAgo = [&](int days) { return keys.string(Date::now().addingTimeInterval(-days * 86400.0)); };
    stored.perDay[daysAgo(0)] = {.shortCompletions = {4, 12, 10, 70}, .longCompletions = {1, 8, 8, 40}};
    stored.perDay[daysAgo(1)] = {.shortCompletions = {3, 300, 250, 1500}, .longCompletions = {}};
    stored.perDay[daysAgo(2)] = {.shortCompletions = {2, 0, 0, 0}, .longCompletions = {}};
    stored.perDay[daysAgo(5)] = {.shortCompletions = {}, .longCompletions = {1, 50, 50, 200}};
    stored.perDay[daysAgo(30)] = {.shortCompletions = {100, 5000, 5000, 20000}, .longCompletions = {}};
    const std::filesystem::path file = sim.home() / "completionStats.json";
    ASSERT_FALSE(atomicWrite(file, stored.encoded()));
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> statistics{&CompletionStatsRepository::install,
                                                                               CompletionStatsRepository::make(file)};
    const HeartbeatWiring wiring;
    // The attributes exist once the first launch is recorded (the simulated home starts empty).
    RetentionHeartbeat::shared().recordFirstLaunchDate();
    const AnalyticsAttributes attributes = RetentionHeartbeat::shared().collectEnvironmentAttributes();

    using Keys = RetentionHeartbeat::Keys;
    const auto at = [&](std::string_view key) { return attributes.at(std::string(key)); };
    // 11 completions, 370 words (318 under the length rule) and 1810 characters on 3 active days.
    EXPECT_EQ(at(Keys::completions), AnalyticsValue(std::int64_t{10}));
    EXPECT_EQ(at(Keys::words), AnalyticsValue(std::int64_t{400}));
    EXPECT_EQ(at(Keys::longWords), AnalyticsValue(std::int64_t{300}));
    EXPECT_EQ(at(Keys::characters), AnalyticsValue(std::int64_t{1800}));
    EXPECT_EQ(at(Keys::activeDays), AnalyticsValue(std::int64_t{3}));
    EXPECT_EQ(at(Keys::wordsPerActiveDay), AnalyticsValue(std::int64_t{120}));  // 123
    EXPECT_EQ(at(Keys::medianDailyWords), AnalyticsValue(std::int64_t{50}));    // of 20, 50 and 300
    EXPECT_EQ(at(Keys::medianDailyWordsLog), AnalyticsValue(64.0));
}

}  // namespace
}  // namespace quillet
