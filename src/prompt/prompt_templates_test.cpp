#include "prompt/prompt_templates.h"

#include <gtest/gtest.h>

#include "foundation/installed.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/preferences_test_support.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_preference_keys.h"
#include "prompt/prompt_template_texts.h"
#include "prompt/prompt_tuning.h"

namespace quillet {
namespace {

using Texts = PromptTemplateTexts;

TEST(PromptTemplatesConfig, HandsTheEarlierInputSelectionItsThreeCounts) {
    const PromptTemplates::Config config{.previousUserInputFetchSize = 50,
                                         .previousUserInputMinimumCharacters = 20,
                                         .previousUserInputLongestCount = 3,
                                         .previousUserInputMostRecentCount = 2,
                                         .previousUserInputAcrossAppsRecentCount = 4,
                                         .previousUserInputTokenBudget = 600,
                                         .useSameAppOnly = true};
    const PreviousInputCounts counts = config.previousInputCounts();
    EXPECT_EQ(counts.previousUserInputMinimumCharacters, 20u);
    EXPECT_EQ(counts.previousUserInputLongestCount, 3u);
    EXPECT_EQ(counts.previousUserInputMostRecentCount, 2u);
}

class PromptTemplatesTest : public sim::SimTest {
protected:
    void TearDown() override {
        for (auto key : {PromptPreferenceKeys::trainingDataEnabled, PromptPreferenceKeys::previousUserInputsEnabled,
                         PreferenceKeys::maxScreenshotTokens, PreferenceKeys::tokenBudgetRedistributionStepSize}) {
            store().removeValue(key);
        }
        runtime.runUntilIdle();
        resetPinnedMaxScreenshotTokensForTesting();
    }
    static const MainAppPreferences& store() { return MainAppPreferences::sharedInstance(); }
    void setBool(std::string_view key, bool value) {
        store().setBool(value, key);
        runtime.runUntilIdle();
    }
};

TEST_F(PromptTemplatesTest, TheDefaultSet) {
    sim.system().setPreferredLanguages({"en-GB", "de-CH"});
    const PromptTemplates templates = PromptTemplates::makeDefault();
    EXPECT_EQ(templates.chatML, (PromptTemplates::ChatML{std::nullopt, std::nullopt, "\n\nMy writing:\n\n",
                                                         "\n\nThe part of my writing I am currently typing:\n\n"}));
    EXPECT_EQ(templates.core.basePromptPrefix, Texts::basePromptPrefix);
    EXPECT_EQ(templates.core.completionInstructions, "");
    EXPECT_EQ(templates.context.osLanguagesString, "Operating system languages and locales: en-GB, de-CH");
    EXPECT_EQ(templates.config, PromptTemplates::Config::current());

    const auto wrapping = PromptTemplates::Wrapping::makeDefault();
    EXPECT_EQ(wrapping.userPrompt, (PromptTemplates::Wrapping::Strings{"", "\n\n"}));
    EXPECT_EQ(wrapping.generalInfo, (PromptTemplates::Wrapping::Strings{"", ""}));
    // Every content section has a heading of its own and no footer.
    const PromptTemplates::Wrapping::Strings* headed[] = {&wrapping.screenshot,      &wrapping.previousUserInputs,
                                                          &wrapping.pasteboard,      &wrapping.afterCursor,
                                                          &wrapping.farBeforeCursor, &wrapping.nearAfterCursor};
    std::set<std::string> headings;
    for (const auto* pair : headed) {
        EXPECT_FALSE(pair->before.empty());
        EXPECT_TRUE(pair->after.empty());
        headings.insert(pair->before);
    }
    EXPECT_EQ(headings.size(), std::size(headed));

    sim.system().setPreferredLanguages({});
    EXPECT_EQ(PromptTemplates::Context::makeOSLanguagesString(), "Operating system languages and locales: ");
}

TEST_F(PromptTemplatesTest, TheChatMarkersWithAndWithoutTheUserTurn) {
    const auto plain = PromptTemplates::ChatML::makeChat("tail", false);
    EXPECT_EQ(plain.systemPromptStart, std::string(Texts::chatMLSystem));
    EXPECT_EQ(plain.userPromptStart, std::nullopt);
    EXPECT_EQ(plain.completionPromptStart, std::string(Texts::chatMLAssistantOpener) + "tail");
    EXPECT_EQ(plain.splitCompletionPromptStart,
              std::string(Texts::chatMLAssistantOpener) + std::string(Texts::splitCompletionTail));
    const auto withUser = PromptTemplates::ChatML::makeChat("tail", true);
    EXPECT_EQ(withUser.systemPromptStart, std::string(Texts::chatMLUserTurnSystem));
    EXPECT_NE(withUser.systemPromptStart, plain.systemPromptStart);
    EXPECT_EQ(withUser.userPromptStart, std::string(Texts::chatMLUserTurnUser));
    EXPECT_EQ(withUser.completionPromptStart, plain.completionPromptStart);
}

TEST_F(PromptTemplatesTest, ThePrefixText) {
    PromptTemplates templates = PromptTemplates::makeDefault();
    templates.core.basePromptPrefix = "BASE";
    templates.wrapping.userPrompt = {"<", ">"};
    const std::pair<std::optional<std::string>, std::string> plainCases[] = {
        {std::nullopt, "BASE"}, {std::string(), "BASE"}, {std::string("be brief"), "BASE<be brief>"}};
    for (const auto& [instructions, expected] : plainCases) {
        EXPECT_EQ(templates.promptPrefixText(instructions), expected);
    }
    templates.chatML.systemPromptStart = "SYS|";
    EXPECT_EQ(templates.promptPrefixText("x"), "SYS|BASE<x>");
    EXPECT_EQ(templates.promptPrefixText(std::nullopt), "SYS|BASE");
}

// Either gate off, or a fetch size of 0, fetches nothing; the minimum length and the
// same-app flag are kept. Nothing of the read-once values is stored here, so they are the
// defaults.
TEST_F(PromptTemplatesTest, TheConfigurationFollowsBothGates) {
    const PromptTemplates::Config open{20, 100, 1, 1, 1, 400, true};
    const PromptTemplates::Config closed{0, 100, 0, 0, 0, 0, true};
    const struct {
        bool history;
        bool previousInputs;
        PromptTemplates::Config expected;
    } cases[] = {{true, true, open}, {false, true, closed}, {true, false, closed}, {false, false, closed}};
    for (const auto& c : cases) {
        setBool(PromptPreferenceKeys::trainingDataEnabled, c.history);
        setBool(PromptPreferenceKeys::previousUserInputsEnabled, c.previousInputs);
        EXPECT_EQ(PromptTemplates::Config::current(), c.expected) << c.history << c.previousInputs;
    }
    store().removeValue(PromptPreferenceKeys::trainingDataEnabled);
    store().removeValue(PromptPreferenceKeys::previousUserInputsEnabled);
    runtime.runUntilIdle();
    EXPECT_EQ(PromptTemplates::Config::current(), closed) << "typing history is off by default";
    EXPECT_EQ(PromptTuning::shared().previousUserInputFetchSize, 20u);
}

class ServerDefaultsSnapshotTest : public PromptTemplatesTest {
protected:
    using Snapshot = PromptTemplates::Config::ServerDefaultsSnapshot;
    void serve(std::optional<ServerDefaultValue> budget, std::optional<ServerDefaultValue> step) {
        server->set(PreferenceKeys::maxScreenshotTokens, std::move(budget));
        server->set(PreferenceKeys::tokenBudgetRedistributionStepSize, std::move(step));
        runtime.runUntilIdle();
    }
    void storeInts(std::optional<std::int64_t> budget, std::optional<std::int64_t> step) {
        store().setInt(budget, PreferenceKeys::maxScreenshotTokens);
        store().setInt(step, PreferenceKeys::tokenBudgetRedistributionStepSize);
        runtime.runUntilIdle();
    }
    void TearDown() override {
        serve(std::nullopt, std::nullopt);
        PromptTemplatesTest::TearDown();
    }

    std::shared_ptr<testing::FakeServerDefaults> server = std::make_shared<testing::FakeServerDefaults>();
    ScopedInstall<std::shared_ptr<ServerDefaultSource>> serverScope{&ServerDefaultSource::install, server};
};

TEST_F(ServerDefaultsSnapshotTest, StoredThenIntegerServerDefaultThenConstant) {
    struct Case {
        std::optional<std::int64_t> storedBudget, storedStep;
        std::optional<ServerDefaultValue> servedBudget, servedStep;
        Snapshot expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {600, 32}},
        {std::nullopt, std::nullopt, std::int64_t{450}, std::int64_t{16}, {450, 16}},
        {300, 8, std::int64_t{450}, std::int64_t{16}, {300, 8}},
        {0, 1, std::nullopt, std::nullopt, {0, 1}},  // the least values taken
        // Server defaults of another kind count as missing.
        {std::nullopt, std::nullopt, 450.0, 16.0, {600, 32}},
        {std::nullopt, std::nullopt, std::string("450"), true, {600, 32}},
        // A negative budget or a step below 1 is refused: the server default, else the constant.
        {-5, 0, std::int64_t{450}, std::int64_t{16}, {450, 16}},
        {-5, -3, std::nullopt, std::nullopt, {600, 32}},
        {-5, 0, 450.0, std::string("16"), {600, 32}},
    };
    for (const auto& c : cases) {
        serve(c.servedBudget, c.servedStep);
        storeInts(c.storedBudget, c.storedStep);
        EXPECT_EQ(Snapshot::current(false), c.expected) << c.expected.maxScreenshotTokens;
        EXPECT_EQ(Snapshot::current(true), c.expected);
        resetPinnedMaxScreenshotTokensForTesting();
    }
}

TEST_F(ServerDefaultsSnapshotTest, AFreshReadPinsTheBudgetButNotTheStep) {
    serve(std::int64_t{450}, std::int64_t{16});
    EXPECT_EQ(pinnedMaxScreenshotTokens(), std::nullopt);
    EXPECT_EQ(Snapshot::current(false).maxScreenshotTokens, 450) << "nothing pinned before a coordinator";
    EXPECT_EQ(Snapshot::current(true), (Snapshot{450, 16}));
    EXPECT_EQ(pinnedMaxScreenshotTokens(), 450);
    serve(std::int64_t{700}, std::int64_t{24});
    EXPECT_EQ(Snapshot::current(false), (Snapshot{450, 24}));
    EXPECT_EQ(promptContextTokenSettings().maxScreenshotTokens, 450);
    EXPECT_EQ(Snapshot::current(true), (Snapshot{700, 24}));
    EXPECT_EQ(Snapshot::current(false).maxScreenshotTokens, 700);
}

TEST_F(PromptTemplatesTest, TheWideWindowFromTheDefaults) {
    EXPECT_EQ(PromptTuning::shared().sectionPreferredUtilization, PromptTuning::defaults().sectionPreferredUtilization);
    EXPECT_EQ(promptContextTokenSettings().wideTextWindowCharacters(), 6900);
}

TEST_F(PromptTemplatesTest, TheDateLineRoundsDownToTheQuarterHour) {
    sim.system().setLocale("en_US");
    sim.system().setTimeZone("UTC");
    // 2025-03-04 10:14:59 UTC, a Tuesday, then one second later, on the manual clock.
    runtime.setWallClock(Date{1741083299});
    EXPECT_EQ(PromptCoordinator::dateLine(Date::now()),
              "Today is Tuesday, March 4, 2025. The current time is 10:00\u202FAM.");
    runtime.advance(std::chrono::seconds(1));
    EXPECT_EQ(PromptCoordinator::dateLine(Date::now()),
              "Today is Tuesday, March 4, 2025. The current time is 10:15\u202FAM.");
    // Before 1970 the rounding still goes down.
    EXPECT_EQ(PromptCoordinator::dateLine(Date{-1}),
              "Today is Wednesday, December 31, 1969. The current time is 11:45\u202FPM.");
}

}  // namespace
}  // namespace quillet
