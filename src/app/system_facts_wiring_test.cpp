#include "app/system_facts_wiring.h"

#include <gtest/gtest.h>

#include <fstream>

#include "accessibility/max_completion_length.h"
#include "app/shell_preferences.h"
#include "completion/acceptance/accept_settings.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/systemfacts/system_facts_labels.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "overlays/overlay_settings.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_keys.h"
#include "prompt/emoji/emoji_settings.h"
#include "prompt/prompt_templates.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/text_field_context_capture.h"
#include "storage/overrides/app_overrides.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/sqlite/database.h"
#include "support/test_env.h"

namespace quillet {
namespace {

class SystemFactsWiringTest : public sim::SimTest {
protected:
    void TearDown() override {
        auto& repository = ModelRepository::shared();
        repository.setDefaultModel(std::nullopt);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.hasActiveModel = false;
        repository.downloadTask.reset();
        MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedAdapter);
    }

    std::optional<std::int64_t> count(const SystemFactsSources& sources) {
        auto task = Task<std::optional<std::int64_t>>::spawn(mainQueue(), sources.typingHistoryCount);
        EXPECT_TRUE(runtime.runUntil([&] { return task.isFinished(); }, std::chrono::seconds(10)));
        return task.get();
    }

    testing::TempDir folder;
};

TEST_F(SystemFactsWiringTest, TheModelFactsAreTheRepositorys) {
    auto& repository = ModelRepository::shared();
    const ModelSpec modelInfo{.identifier = "Qwen3-1.7B-Base",
                              .localIdentifier = "Qwen3-1.7B",
                              .quantization = "i1-Q4_K_M",
                              .quantizationDelimiter = ".",
                              .size = 1107409248};
    repository.setDefaultModel(modelInfo);
    repository.setModelsDirectoryPath(folder.path());
    std::ofstream(folder.path() / modelInfo.fileName()) << "gguf";
    repository.hasActiveModel = true;
    repository.downloadTask = std::make_shared<ModelDownloadTask>();
    MainAppPreferences::sharedInstance().setValue(std::string("style"), ModelPreferenceKeys::selectedAdapter);

    const auto sources = systemFactsSources();
    const auto model = sources.models.defaultModel();
    EXPECT_EQ(model.identifier, "Qwen3-1.7B-Base");
    EXPECT_EQ(model.quantization, "i1-Q4_K_M");
    EXPECT_EQ(model.key, "Qwen3-1.7B-Base.i1-Q4_K_M");
    EXPECT_EQ(model.size, 1107409248);
    EXPECT_TRUE(model.isDownloaded);
    EXPECT_EQ(model.fileNames,
              (std::vector<std::string>{"Qwen3-1.7B.i1-Q4_K_M.gguf", "Qwen3-1.7B-Base.i1-Q4_K_M.gguf"}));
    EXPECT_TRUE(sources.models.hasActiveModel());
    EXPECT_TRUE(sources.models.downloadInProgress());
    EXPECT_EQ(sources.models.selectedAdapter(), "style");
    EXPECT_EQ(sources.models.modelsFolder(), folder.path());
    // The simulated M2 Pro with 16 GiB: the first candidate that fits both.
    EXPECT_EQ(sources.models.recommendedModelKey(), "gemma-4-E2B-i1-Q4_K_M");
    sim.system().setChipName("Apple M4 Max");
    sim.system().setPhysicalMemory(32ull << 30);
    EXPECT_EQ(sources.models.recommendedModelKey(), "gemma-4-E4B-UD-Q5_K_XL");
}

TEST_F(SystemFactsWiringTest, TheTypingHistoryIsCountedOnTheCollectorsQueue) {
    const auto sources = systemFactsSources();
    EXPECT_EQ(count(sources), std::nullopt);  // no collector

    auto queue = std::make_shared<DatabaseQueue>((folder.path() / "history.db").string());
    const auto collector = std::make_shared<TrainingDataCollector>(queue);
    const ScopedInstall installed(&TrainingDataCollector::install, collector);
    EXPECT_EQ(count(sources), std::nullopt);  // the read fails: no table yet

    queue->write([](Database& db) {
        db.execute("CREATE TABLE user_inputs (id INTEGER PRIMARY KEY)");
        for (int i = 0; i < 3; ++i) db.execute("INSERT INTO user_inputs DEFAULT VALUES");
    });
    EXPECT_EQ(count(sources), 3);
}

// A source added to the record has to be listed here: the sizes stop the build otherwise.
static_assert(sizeof(SystemFactsSources::Models) == 6 * sizeof(std::function<bool()>));
static_assert(sizeof(SystemFactsSources::Settings) == 25 * sizeof(std::function<bool()>));
static_assert(sizeof(SystemFactsSources::Shortcuts) == 6 * sizeof(std::function<bool()>));

TEST(SystemFactsProductionWiringTest, EverySourceIsSet) {
    const SystemFactsSources sources = systemFactsSources();
    const auto& m = sources.models;
    const auto& s = sources.settings;
    const auto& k = sources.shortcuts;
    const struct {
        const char* name;
        bool set;
    } rows[] = {
        {"models.defaultModel", bool(m.defaultModel)},
        {"models.hasActiveModel", bool(m.hasActiveModel)},
        {"models.downloadInProgress", bool(m.downloadInProgress)},
        {"models.selectedAdapter", bool(m.selectedAdapter)},
        {"models.recommendedModelKey", bool(m.recommendedModelKey)},
        {"models.modelsFolder", bool(m.modelsFolder)},
        {"defaultOverride", bool(sources.defaultOverride)},
        {"typingHistoryCount", bool(sources.typingHistoryCount)},
        {"settings.userPrompt", bool(s.userPrompt)},
        {"settings.trainingDataEnabled", bool(s.trainingDataEnabled)},
        {"settings.promptsUseTypingHistory", bool(s.promptsUseTypingHistory)},
        {"settings.storeInputsWithoutAcceptedCompletions", bool(s.storeInputsWithoutAcceptedCompletions)},
        {"settings.personalizationWeightOverride", bool(s.personalizationWeightOverride)},
        {"settings.personalizationStrength", bool(s.personalizationStrength)},
        {"settings.personalizationStrengthWeight", bool(s.personalizationStrengthWeight)},
        {"settings.maxCompletionLength", bool(s.maxCompletionLength)},
        {"settings.includeTrailingSpace", bool(s.includeTrailingSpace)},
        {"settings.includeTrailingPunctuation", bool(s.includeTrailingPunctuation)},
        {"settings.wordAlternativesMode", bool(s.wordAlternativesMode)},
        {"settings.screenshotContextEnabled", bool(s.screenshotContextEnabled)},
        {"settings.verticalAlignmentEnabled", bool(s.verticalAlignmentEnabled)},
        {"settings.pasteboardContextEnabled", bool(s.pasteboardContextEnabled)},
        {"settings.emojiCompletionEnabled", bool(s.emojiCompletionEnabled)},
        {"settings.emojiPreferredSkinTone", bool(s.emojiPreferredSkinTone)},
        {"settings.emojiIncludeVanillaVariants", bool(s.emojiIncludeVanillaVariants)},
        {"settings.emojiPreferredGender", bool(s.emojiPreferredGender)},
        {"settings.statusItemVisible", bool(s.statusItemVisible)},
        {"settings.accessoryButtonsEnabled", bool(s.accessoryButtonsEnabled)},
        {"settings.statusItemShowsWordCount", bool(s.statusItemShowsWordCount)},
        {"settings.firstDisableDuration", bool(s.firstDisableDuration)},
        {"settings.secondDisableDuration", bool(s.secondDisableDuration)},
        {"settings.launchAtLogin", bool(s.launchAtLogin)},
        {"settings.onboardingProgress", bool(s.onboardingProgress)},
        {"shortcuts.keys", bool(k.keys)},
        {"shortcuts.parse", bool(k.parse)},
        {"shortcuts.keyCodeString", bool(k.keyCodeString)},
        {"shortcuts.keyboardLayoutType", bool(k.keyboardLayoutType)},
        {"shortcuts.character", bool(k.character)},
        {"shortcuts.invalidShortcutCleared", bool(k.invalidShortcutCleared)},
    };
    for (const auto& row : rows) EXPECT_TRUE(row.set) << row.name << " is left unset";
}

// Each setting as its owner holds it: flipped or changed there, the source follows.
TEST_F(SystemFactsWiringTest, TheSettingsAreTheirOwners) {
    const auto sources = systemFactsSources();
    const auto& s = sources.settings;
    const struct {
        const char* name;
        const std::function<bool()>& source;
        PreferenceObserver<bool>& owner;
    } switches[] = {
        {"trainingDataEnabled", s.trainingDataEnabled, HistorySettings::trainingDataEnabled()},
        {"promptsUseTypingHistory", s.promptsUseTypingHistory, PromptTemplates::previousUserInputsEnabledSetting()},
        {"storeInputsWithoutAcceptedCompletions", s.storeInputsWithoutAcceptedCompletions,
         TrainingDataCollector::keepUnacceptedInputs()},
        {"includeTrailingSpace", s.includeTrailingSpace, AcceptSettings::addSpaceAfterAcceptedWord()},
        {"includeTrailingPunctuation", s.includeTrailingPunctuation, AcceptSettings::includeTrailingPunctuation()},
        {"screenshotContextEnabled", s.screenshotContextEnabled, TextFieldContextCapture::screenshotContextEnabled()},
        {"verticalAlignmentEnabled", s.verticalAlignmentEnabled,
         CursorLineAlignment::Settings::useScreenshotsForAppearance()},
        {"pasteboardContextEnabled", s.pasteboardContextEnabled, TextFieldContextCapture::pasteboardContextEnabled()},
        {"emojiCompletionEnabled", s.emojiCompletionEnabled, EmojiSettings::completionEnabled()},
        {"emojiIncludeVanillaVariants", s.emojiIncludeVanillaVariants, EmojiSettings::includeVanillaVariants()},
        {"statusItemVisible", s.statusItemVisible, ModelRepository::statusItemVisibleSetting()},
        {"accessoryButtonsEnabled", s.accessoryButtonsEnabled, OverlaySettings::accessoryButtonEnabled()},
        {"statusItemShowsWordCount", s.statusItemShowsWordCount, ModelRepository::showWordCountInMenuBarSetting()},
    };
    for (const auto& row : switches) {
        SCOPED_TRACE(row.name);
        const bool stored = row.owner.value();
        EXPECT_EQ(row.source(), stored);
        row.owner.setValue(!stored);
        EXPECT_EQ(row.source(), !stored);
        row.owner.reset();
    }

    auto& preferences = MainAppPreferences::sharedInstance();
    EXPECT_EQ(s.userPrompt(), std::nullopt);
    preferences.setValue(std::string(), ModelPreferenceKeys::userPrompt);
    EXPECT_EQ(s.userPrompt(), std::string()) << "an empty text is a value";
    preferences.removeValue(ModelPreferenceKeys::userPrompt);

    EXPECT_EQ(s.personalizationWeightOverride(), std::nullopt);
    EXPECT_EQ(s.personalizationStrength(), HistorySettings::strength().rawValue());
    preferences.setValue(std::int64_t{10}, HistoryPreferenceKeys::personalizationStrength);
    EXPECT_EQ(s.personalizationStrength(), 10);
    EXPECT_DOUBLE_EQ(s.personalizationStrengthWeight(), 0.02);
    preferences.removeValue(HistoryPreferenceKeys::personalizationStrength);

    EXPECT_EQ(s.emojiPreferredSkinTone(), "neutral");
    EmojiSettings::preferredSkinTone().setValue(EmojiSkinTonePreference::mediumDark);
    EXPECT_EQ(s.emojiPreferredSkinTone(), "mediumDark");
    EmojiSettings::preferredSkinTone().reset();
    EmojiSettings::preferredGender().setValue(EmojiGenderPreference::female);
    EXPECT_EQ(s.emojiPreferredGender(), "female");
    EmojiSettings::preferredGender().reset();

    EXPECT_EQ(s.firstDisableDuration(), 300);
    UserDefaults::standard().setObject(PropertyList(std::int64_t{60}),
                                       ShortcutPreferenceKeys::temporaryDisableDuration);
    EXPECT_EQ(s.firstDisableDuration(), 60) << "the temporary toggle's";
    UserDefaults::standard().removeObjectForKey(ShortcutPreferenceKeys::temporaryDisableDuration);
    EXPECT_EQ(s.secondDisableDuration(), 900);

    EXPECT_EQ(s.onboardingProgress(), std::nullopt);
    preferences.setValue(std::int64_t{100}, OnboardingPreferenceKeys::onboardingVersion);
    EXPECT_EQ(s.onboardingProgress(), 100);
    preferences.removeValue(OnboardingPreferenceKeys::onboardingVersion);
}

// The count goes into the facts only while the typing history is recorded.
TEST_F(SystemFactsWiringTest, TheTypingHistoryCountIsReportedWhileTheHistoryIsRecorded) {
    const ScopedInstall<SystemFactsSources> installed(&SystemFactsSources::install, systemFactsSources());
    auto queue = std::make_shared<DatabaseQueue>((folder.path() / "history.db").string());
    queue->write([](Database& db) {
        db.execute("CREATE TABLE user_inputs (id INTEGER PRIMARY KEY)");
        for (int i = 0; i < 3; ++i) db.execute("INSERT INTO user_inputs DEFAULT VALUES");
    });
    const ScopedInstall collector(&TrainingDataCollector::install, std::make_shared<TrainingDataCollector>(queue));
    const auto facts = [&] {
        auto task = Task<std::optional<AnalyticsAttributes>>::spawn(mainQueue(), SystemProperties::onMainActor);
        EXPECT_TRUE(runtime.runUntil([&] { return task.isFinished(); }, std::chrono::seconds(10)));
        return task.get();
    };
    EXPECT_EQ(facts(), std::nullopt);
    HistorySettings::trainingDataEnabled().setValue(true);
    const auto recorded = facts();
    HistorySettings::trainingDataEnabled().reset();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->at(SystemFactsLabels::kTypingHistoryCount), AnalyticsValue(std::int64_t{3}));
}

TEST_F(SystemFactsWiringTest, LaunchAtLoginAndTheMaximumLengthAreTheirOwners) {
    const auto sources = systemFactsSources();
    EXPECT_FALSE(sources.settings.launchAtLogin());
    sim.system().loginItems().setStatus(SMAppService::Status::enabled);
    EXPECT_TRUE(sources.settings.launchAtLogin());
    sim.system().loginItems().setStatus(SMAppService::Status::requiresApproval);
    EXPECT_FALSE(sources.settings.launchAtLogin());

    EXPECT_EQ(sources.settings.maxCompletionLength(), 4);
    maxCompletionLengthSetting().setValue(10);
    EXPECT_EQ(sources.settings.maxCompletionLength(), 10);
    maxCompletionLengthSetting().reset();
}

TEST(SystemFactsWiringOverridesTest, TheDefaultEntrysFlags) {
    auto& store = AppOverridesStore::shared();
    const auto sources = systemFactsSources();
    store.deleteOverrides(AppOverrides::kDefaultKey);
    EXPECT_EQ(sources.defaultOverride("completionsDisabled"), std::nullopt);
    AppOverrides entry;
    entry.completionsDisabled = true;
    store.setOverrides(AppOverrides::kDefaultKey, entry);
    EXPECT_EQ(sources.defaultOverride("completionsDisabled"), true);
    EXPECT_EQ(sources.defaultOverride("midLineCompletionsDisabled"), std::nullopt);
    store.deleteOverrides(AppOverrides::kDefaultKey);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

class ShortcutFactsWiringTest : public sim::SimTest {
protected:
    void TearDown() override { ShortcutManager::resetProcessWideStateForTesting(); }
};

TEST_F(ShortcutFactsWiringTest, TheKeyboardReportReadsTheShortcutHandling) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.British");
    sim.desktop().keyboard().setKeyboardType(kKeyboardTypeISO);
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ISO_Section, 0).archive()),
                                       ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
    UserDefaults::standard().setObject(PropertyList(std::string(" ⌥⇥ ")),
                                       ShortcutPreferenceKeys::acceptNextWordAlternateKey);
    UserDefaults::standard().setObject(PropertyList(true), ShortcutPreferenceKeys::unsafeShortcutsCleared);
    const ScopedInstall<SystemFactsSources> installed(&SystemFactsSources::install, systemFactsSources());

    const auto names = SystemProperties::shortcutNames();
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0].defaultsKey, ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
    EXPECT_EQ(names[0].displayName, "Accept Full Completion");
    EXPECT_EQ(names[4].defaultsKey, ShortcutPreferenceKeys::forceActivateShortcutKey);
    EXPECT_EQ(names[7].defaultsKey, ShortcutPreferenceKeys::revealWordAlternativesShortcutKey);

    const auto descriptions = SystemProperties::shortcutDescriptions();
    EXPECT_EQ(descriptions.at("Accept Full Completion"), "KeyCode=10, ModifierFlags=0, String=§");
    EXPECT_EQ(descriptions.at("Accept Next Word (Alternate)"), "KeyCode=48, ModifierFlags=524288, String=⇥");
    EXPECT_EQ(descriptions.at("Accept Next Word"), "(not set)");

    const auto report = SystemProperties::keyboardAndShortcuts();
    EXPECT_EQ(report.at("keyboardLayoutType"), AnalyticsValue(std::string("ISO")));
    EXPECT_EQ(report.at("numberRowLeftCharacter"), AnalyticsValue(std::string("§")));
    EXPECT_EQ(report.at("invalidShortcutCleared"), AnalyticsValue(true));
}

}  // namespace
}  // namespace quillet
