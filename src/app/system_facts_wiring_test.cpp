#include "app/system_facts_wiring.h"

#include <gtest/gtest.h>

#include <fstream>

#include "accessibility/max_completion_length.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "history/training_data_collector.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_test.h"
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
