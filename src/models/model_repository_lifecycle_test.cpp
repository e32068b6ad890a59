// The repository's life cycle of its completion manager, the global switch, the selection's
// history and repair, and the download orchestration against a loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/installed.h"
#include "models/download_and_rename_task.h"
#include "models/model_download_test_support.h"
#include "models/model_hosts.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/sim/sim_test.h"
#include "platform/system/directories.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/battery_power_manager.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Its base is ManagedCompletionManager and not CompletionManager, so MadeCompletionManager's
// converting constructor fills lifecycle and leaves manager null. Tests therefore look for it
// through managedCompletionManager(); completionManager() holds nothing even after a successful
// build.
struct FakeManager final : ManagedCompletionManager {
    explicit FakeManager(ModelSpec m) : modelInfo(std::move(m)) {}
    void start() override { ++starts; }
    void stop() override {}
    void tearDown() override { ++tearDowns; }
    void unregisterAllShortcuts() override { ++unregisters; }
    ModelSpec modelInfo;
    // tearDowns and unregisters are counted apart because the repository drives them apart: the
    // shortcuts go at once on a drop, the teardown runs later on CompletionManagerActor and shows
    // after the runtime has run.
    int starts = 0, tearDowns = 0, unregisters = 0;
};

// The repository under test is the process-wide shared one, so whatever a test changes in it
// outlives the fixture. SetUp points it at a temporary folder and a small model, and TearDown puts
// back each piece of state; a test that writes further preferences removes them itself.
class ModelRepositoryLifecycleTest : public sim::SimTest {
protected:
    void SetUp() override {
        repository.setModelsDirectoryPath(folder.path());
        // With tinyModel set as the default it is on offer and is the selected model, though it is
        // none of the recommendation's candidates. Tests about the stored selection clear this
        // first, because a set default would hide what they check.
        repository.setDefaultModel(tinyModel);
        BatteryPowerManager::shared()->start();
    }
    // The order matters: the last manager is dropped while a folder without models is in place,
    // the queued teardown is run, and after that the folder, the default model and the recorded
    // fields go back.
    void TearDown() override {
        BatteryPowerManager::shared()->stop();
        ModelRepository::installCompletionManagerMaker(nullptr);
        // Nothing is downloaded in this folder, which does not exist, so the reset below drops the
        // current manager without asking for a new one.
        repository.setModelsDirectoryPath(folder.path() / "none");
        repository.resetCompletionManager();
        // Runs the teardown queued by the reset, so that it does not spill into the next test on
        // the shared repository.
        runtime.runUntilIdle();
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.forgetAvailableModels();
        MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedAdapter);
        repository.applyGlobalDisable(std::nullopt);
        repository.downloadTask.reset();
        repository.lastDownloadErrorMessage.reset();
        repository.lastDownloadErrorModelIdentifier.reset();
        // The reset above records a model name and a length even though it builds nothing, so
        // these two can be cleared only after it.
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
    }
    // Writes the model's file into the models folder in force at the time of the call. That folder
    // must exist already, since ofstream creates none and its failure would pass unnoticed here.
    // Four bytes are enough to count as downloaded although tinyModel declares 3 MiB: presence
    // decides, not size.
    void place(const ModelSpec& m, const std::string& contents = "gguf") { std::ofstream(m.filePath()) << contents; }

    ModelRepository& repository = ModelRepository::shared();
    testing::TempDir folder;
    // The declared size is what the download event reports as modelSizeMB, here 3, whatever number
    // of bytes the server really sends.
    const ModelSpec tinyModel{.identifier = "tiny-model",
                              .quantization = "Q8_0",
                              .quantizationDelimiter = "-",
                              .host = ModelSpec::Host::huggingFace("tests/tiny"),
                              .size = 3 * 1048576};
    // The managers the maker handed out, in order. The vector keeps its own reference to each, so
    // a test can read the counters of a manager after the repository has let it go.
    std::vector<std::shared_ptr<FakeManager>> built;
    // Replaced by a test to make the building of certain models fail. The maker reads it at each
    // call, so a new function counts from the next reset on.
    std::function<bool(const ModelSpec&)> buildFails = [](const ModelSpec&) { return false; };
    // Declared after built and buildFails because its function uses both through this: members are
    // destroyed in reverse order, so the previous maker is back before they go.
    ScopedInstall<ModelRepository::CompletionManagerMaker> maker{
        &ModelRepository::installCompletionManagerMaker,
        [this](const ModelSpec& m, std::int64_t) -> MadeCompletionManager {
            // A null result becomes an empty MadeCompletionManager, which tests as false: to the
            // repository the build failed. It is returned before anything is recorded, so
            // built.size() counts successful builds and not attempts.
            if (buildFails(m)) return nullptr;
            built.push_back(std::make_shared<FakeManager>(m));
            return built.back();
        }};
};

TEST_F(ModelRepositoryLifecycleTest, QuickResetsLeaveOneManagerAndTearEachOldOneDownOnce) {
    place(tinyModel);
    int hasActiveModelChanges = 0;
    auto observation = repository.observe("hasActiveModel", [&](const std::string&) { ++hasActiveModelChanges; });
    // No queued work runs between the three resets, so two managers are already replaced when the
    // runtime first gets its turn. The counters below must still come out as one start each, and
    // one teardown for the first two.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(repository.resetCompletionManager());
    runtime.runUntilIdle();
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(repository.managedCompletionManager(), built[2]);
    for (std::size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built[i]->starts, 1);
        EXPECT_EQ(built[i]->tearDowns, i < 2 ? 1 : 0);
        EXPECT_EQ(built[i]->unregisters, i < 2 ? 1 : 0);
    }
    // The one remaining reference is the vector's own; a count of 2 would mean that the repository
    // or a queued teardown still holds the manager.
    EXPECT_EQ(built[0].use_count(), 1) << "the dropped managers are let go after their teardown";
    // The first reset finds no manager to drop and gives one change. The second and third each
    // give two, off and on again: 1 + 2 + 2 = 5.
    EXPECT_EQ(hasActiveModelChanges, 5) << "one build, then a drop and a build twice";
    EXPECT_EQ(repository.pendingChangeCount(), 0);

    // The model's file went: the old manager is dropped all the same.
    std::filesystem::remove(tinyModel.filePath());
    EXPECT_FALSE(repository.resetCompletionManager());
    runtime.runUntilIdle();
    EXPECT_FALSE(repository.hasActiveModel);
    EXPECT_EQ(built[2]->tearDowns, 1);
    // The key is recorded although nothing was built, so this field tells what the last reset was
    // for and not that a manager exists; hasActiveModel tells that.
    EXPECT_EQ(repository.lastInstantiatedModelName, tinyModel.key());
}

// A chosen adapter passes three checks: its name is in availableAdapters, its file is in the
// model's adapter folder, and a manager can be built with it. Failing one of them costs the
// adapter but not the completion manager, which is built without it.
TEST_F(ModelRepositoryLifecycleTest, TheAdapterIsAppliedOnlyWhenListedPresentAndLoadable) {
    place(tinyModel);
    const std::filesystem::path adapters = ModelRepository::adapterDirectoryPath(tinyModel.identifier);
    std::filesystem::create_directories(adapters);
    std::ofstream(adapters / "style.gguf") << "adapter";
    ModelSpec listed = tinyModel;
    // "gone" is listed but gets no file, while "style" has both. Together with the unlisted
    // "other" this separates the check of the list from the check of the disk.
    listed.availableAdapters = {"gone", "style"};
    repository.setDefaultModel(listed);
    struct Case {
        const char* name;
        std::optional<std::string> adapter;
        bool failWithAdapter;
        std::optional<std::string> builtWith;
        // Successful builds in one reset. In the last case the maker is asked twice, but the
        // attempt with the adapter returns none and is not recorded, which leaves 1.
        std::size_t builds;
    };
    const Case cases[] = {
        {"none chosen", std::nullopt, false, std::nullopt, 1},
        {"an empty name", "", false, std::nullopt, 1},
        {"not among the model's adapters", "other", false, std::nullopt, 1},
        {"listed but its file is missing", "gone", false, std::nullopt, 1},
        {"listed and present", "style", false, "style", 1},
        {"present but failing to load: built again without it", "style", true, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the count and built.back() below speak of this case's
        // reset alone.
        built.clear();
        // Written straight to the preference store, because setSelectedAdapter would reset by
        // itself and add a build to the count.
        MainAppPreferences::sharedInstance().setValue(c.adapter, ModelPreferenceKeys::selectedAdapter);
        buildFails = [&](const ModelSpec& m) { return c.failWithAdapter && m.adapter.has_value(); };
        EXPECT_TRUE(repository.resetCompletionManager());
        ASSERT_EQ(built.size(), c.builds);
        EXPECT_EQ(built.back()->modelInfo.adapter, c.builtWith);
    }
    runtime.runUntilIdle();
}

TEST_F(ModelRepositoryLifecycleTest, TheChosenAdapterIsStoredAndChoosingItResets) {
    place(tinyModel);
    const std::filesystem::path adapters = ModelRepository::adapterDirectoryPath(tinyModel.identifier);
    std::filesystem::create_directories(adapters);
    std::ofstream(adapters / "style.gguf") << "adapter";
    ModelSpec listed = tinyModel;
    listed.availableAdapters = {"style"};
    repository.setDefaultModel(listed);
    int adapterChanges = 0;
    auto observation = repository.observe("selectedAdapter", [&](const std::string&) { ++adapterChanges; });
    // This one call must store the name, notify the observers and reset; the test makes no reset
    // of its own, so the manager found in built comes from here.
    repository.setSelectedAdapter("style");
    EXPECT_EQ(adapterChanges, 1);
    EXPECT_EQ(MainAppPreferences::sharedInstance().storedString(ModelPreferenceKeys::selectedAdapter), "style");
    EXPECT_EQ(ModelRepository::selectedAdapter(), "style");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0]->modelInfo.adapter, "style");
    repository.setSelectedAdapter(std::nullopt);
    EXPECT_FALSE(MainAppPreferences::sharedInstance().storedString(ModelPreferenceKeys::selectedAdapter));
    ASSERT_EQ(built.size(), 2u);
    EXPECT_FALSE(built[1]->modelInfo.adapter);
    runtime.runUntilIdle();
}

// Each pass provokes one line from setIndexOfSelectedModel and one from downloadModel. Both calls
// do nothing further, so with the setting off they leave no trace at all.
TEST_F(ModelRepositoryLifecycleTest, DebugLinesAreWrittenOnlyWithVerboseLogging) {
    ModelSpec custom = tinyModel;
    custom.host = ModelSpec::Host::local();  // found on disk: no download address
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    // Picks the repository's two messages out by their text, since the capture may hold entries
    // from other parts of the program. Rewording either message in the repository means changing
    // it here too.
    auto repositoryLines = [] {
        std::vector<std::string> lines;
        for (const auto& entry : DLS::shared().state().entries) {
            if (entry.find("No model at index") != std::string::npos ||
                entry.find("No download address") != std::string::npos) {
                lines.push_back(entry);
            }
        }
        return lines;
    };
    // The quiet pass has to come first: the captured entries add up over the loop, so the two
    // lines of the verbose pass would still be there in a quiet pass after it.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        MainAppPreferences::sharedInstance().setBool(verbose, ModelPreferenceKeys::verboseLogging);
        runtime.runUntilIdle();
        ASSERT_EQ(ModelRepository::verboseLogging(), verbose);
        repository.setIndexOfSelectedModel(-1);
        // No file was placed, so the refusal comes from the missing address and not from a model
        // that is already downloaded.
        EXPECT_FALSE(repository.downloadModel(custom));
        EXPECT_EQ(repositoryLines().size(), verbose ? 2u : 0u);
    }
    DLS::shared().stopAfterSupportRequest();
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::verboseLogging);
    runtime.runUntilIdle();
}

TEST_F(ModelRepositoryLifecycleTest, StartUpLoadsTheListAndRepairsTheSelection) {
    repository.setDefaultModel(std::nullopt);
    // A custom file's key is its name without the extension, hence "mine" below.
    std::ofstream(folder.path() / "mine.gguf") << "gguf";
    ModelRepository::setStoredSelectedModel("no-longer-listed");
    // The count runs on over the life of the shared repository, so the test compares it with its
    // earlier value instead of expecting a fixed number.
    const int refreshes = repository.statusItemButtonUpdateCount();
    repository.loadModelsAndRepairSelection();
    const auto models = repository.availableModels();
    const auto mine = std::find_if(models.begin(), models.end(), [](const ModelSpec& m) { return m.key() == "mine"; });
    ASSERT_NE(mine, models.end()) << "the folder's custom file is on offer";
    EXPECT_EQ(ModelRepository::storedSelectedModel(), "mine") << "the only downloaded model";
    EXPECT_EQ(repository.defaultModel().key(), "mine");
    EXPECT_GT(repository.statusItemButtonUpdateCount(), refreshes);
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedModel);
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedModelHistory);
}

// Covers when an end is scheduled, the half second of delay, replacement by a later call, sleep,
// changes of the wall clock, and the reset that ends the disable early.
TEST_F(ModelRepositoryLifecycleTest, TheGlobalDisableEndsHalfASecondAfterItsDateAndAsleepToo) {
    const Date now = Date::now();
    struct Case {
        const char* name;
        std::optional<double> aheadSeconds;
        bool disabled;
        // Whether a timer was set, which is apart from being disabled: two days is beyond the
        // limit of one day, so completions go off but no end is scheduled.
        bool scheduled;
    };
    const Case cases[] = {
        {"no date", std::nullopt, false, false},
        {"a past date", -60, false, false},
        {"30 minutes ahead", 1800, true, true},
        {"two days ahead: stays on", 2 * 86400, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repository.applyGlobalDisable(
            c.aheadSeconds ? std::optional<Date>(Date{now.timeIntervalSince1970 + *c.aheadSeconds}) : std::nullopt);
        EXPECT_EQ(repository.completionsDisabledGlobally(), c.disabled);
        EXPECT_EQ(repository.hasGlobalDisableExpiry(), c.scheduled);
    }
    // A disable for 30 minutes.
    repository.applyGlobalDisable(Date{Date::now().timeIntervalSince1970 + 1800});
    // The end is due at 1800.5 seconds. At 1800.4 completions are still off, and the 100 ms that
    // follow reach it exactly.
    runtime.advance(1800s + 400ms);
    EXPECT_TRUE(repository.completionsDisabledGlobally());
    runtime.advance(100ms);
    EXPECT_FALSE(repository.completionsDisabledGlobally());

    // Two in a row: only the second one's end counts.
    repository.applyGlobalDisable(Date{Date::now().timeIntervalSince1970 + 60});
    repository.applyGlobalDisable(Date{Date::now().timeIntervalSince1970 + 600});
    // The first disable would have ended at 60.5 seconds, so being off at 120 shows that its end
    // was dropped. The second ends at 600.5, and 120 + 481 = 601 lies just past it.
    runtime.advance(120s);
    EXPECT_TRUE(repository.completionsDisabledGlobally());
    runtime.advance(481s);
    EXPECT_FALSE(repository.completionsDisabledGlobally());

    // Time asleep counts.
    repository.applyGlobalDisable(Date{Date::now().timeIntervalSince1970 + 1800});
    runtime.simulateSleep(1h);
    runtime.runUntilIdle();
    EXPECT_FALSE(repository.completionsDisabledGlobally());

    // The end follows the wall clock: set back, it comes later; set past the date, at once.
    repository.applyGlobalDisable(Date{Date::now().timeIntervalSince1970 + 1800});
    runtime.setWallClock(Date::now().addingTimeInterval(-3600));
    // With the clock an hour back, the end is 3600 + 1800.5 = 5400.5 seconds away. After 1801 of
    // them about 3600 remain, which the jump of 7200 below passes.
    runtime.advance(1801s);
    EXPECT_TRUE(repository.completionsDisabledGlobally());
    runtime.setWallClock(Date::now().addingTimeInterval(7200));
    // No time is advanced here: the change of the clock alone must make the end due.
    runtime.runUntilIdle();
    EXPECT_FALSE(repository.completionsDisabledGlobally());
    // Each replaced or finished disable must also have taken its timer along; one left behind
    // would show as a pending job.
    EXPECT_EQ(runtime.pendingJobs(), 0u);

    // A reset that builds a manager turns completions on again.
    place(tinyModel);
    repository.applyGlobalDisable(Date{Date::now().timeIntervalSince1970 + 1800});
    EXPECT_TRUE(repository.resetCompletionManager());
    EXPECT_FALSE(repository.completionsDisabledGlobally());
    EXPECT_FALSE(repository.hasGlobalDisableExpiry());
    runtime.runUntilIdle();
}

TEST_F(ModelRepositoryLifecycleTest, SelectionChangesLeaveDatedHistoryLinesAtMostTen) {
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    // Without this a value left in the store would count as the earlier one, and storing "a" would
    // already write a line.
    preferences.removeValue(ModelPreferenceKeys::selectedModel);
    preferences.removeValue(ModelPreferenceKeys::selectedModelHistory);
    ModelRepository::setStoredSelectedModel("a");
    EXPECT_TRUE(ModelRepository::selectedModelHistory().empty()) << "no earlier value";
    ModelRepository::setStoredSelectedModel("b");
    // Storing the same key again is no change, so the three calls leave two lines: a → b and b →
    // (none).
    ModelRepository::setStoredSelectedModel("b");
    ModelRepository::setStoredSelectedModel(std::nullopt);
    auto history = ModelRepository::selectedModelHistory();
    ASSERT_EQ(history.size(), 2u);
    const std::regex dated(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ, a → b)");
    EXPECT_TRUE(std::regex_match(history[0], dated)) << history[0];
    EXPECT_TRUE(history[1].ends_with(", b → (none)")) << history[1];

    ModelRepository::setStoredSelectedModel("m0");
    // Storing m0 after no value adds nothing, then these add eleven lines to the two from above.
    // Of the 13 the newest ten stay, so a → b, b → (none) and m0 → m1 fall out and m1 → m2 is the
    // oldest.
    for (int i = 1; i <= 11; ++i) ModelRepository::setStoredSelectedModel("m" + std::to_string(i));
    history = ModelRepository::selectedModelHistory();
    ASSERT_EQ(history.size(), 10u);
    EXPECT_TRUE(history.front().ends_with(", m1 → m2")) << history.front();
    EXPECT_TRUE(history.back().ends_with(", m10 → m11"));
    preferences.removeValue(ModelPreferenceKeys::selectedModel);
    preferences.removeValue(ModelPreferenceKeys::selectedModelHistory);
}

// Goes through the outcomes of repairSelection: no model downloaded gives the recommendation,
// several downloaded give the largest, and a choice that is on offer is left alone.
TEST_F(ModelRepositoryLifecycleTest, AStoredSelectionNamingNoListedModelIsRepaired) {
    repository.setDefaultModel(std::nullopt);
    const auto candidates = ModelSpec::recommendationCandidates();
    ASSERT_GE(candidates.size(), 2u);
    // The two downloaded candidates with the largest sizes, the first of equal ones winning.
    std::vector<ModelSpec> models;
    for (const auto& c : candidates) models.push_back(c.model);
    // Sorted by rising size, with an unknown size counting as 0, so the front is the smallest
    // candidate and the back the largest.
    std::stable_sort(models.begin(), models.end(),
                     [](const ModelSpec& a, const ModelSpec& b) { return a.size.value_or(0) < b.size.value_or(0); });
    const ModelSpec& small = models.front();
    const ModelSpec& large = models.back();
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    preferences.removeValue(ModelPreferenceKeys::selectedModelHistory);

    ModelRepository::setStoredSelectedModel(std::nullopt);
    repository.repairSelection();
    EXPECT_EQ(ModelRepository::storedSelectedModel(), repository.defaultModel().key()) << "the recommendation";

    place(small);
    place(large);
    ModelRepository::setStoredSelectedModel("no-longer-listed");
    // Storing the unlisted key over the recommendation has just added a line of its own. It is
    // cleared so that the single line expected below is the repair's.
    preferences.removeValue(ModelPreferenceKeys::selectedModelHistory);
    repository.repairSelection();
    EXPECT_EQ(ModelRepository::storedSelectedModel(), large.key());
    EXPECT_EQ(repository.defaultModel(), large);
    const auto history = ModelRepository::selectedModelHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].ends_with(", no-longer-listed → " + large.key()));

    repository.repairSelection();
    EXPECT_EQ(ModelRepository::selectedModelHistory().size(), 1u) << "a listed selection stays";
    preferences.removeValue(ModelPreferenceKeys::selectedModel);
    preferences.removeValue(ModelPreferenceKeys::selectedModelHistory);
}

// The edits fall at 0, 10 and 20 seconds, so the reset is due at 50. At 49.9 nothing is built,
// although 30 seconds after the first and the second edit have passed; each edit puts the reset
// off anew.
TEST_F(ModelRepositoryLifecycleTest, PromptEditsResetOnceThirtySecondsAfterTheLast) {
    place(tinyModel);
    repository.startObservingSettings();
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    preferences.setValue(std::string("first"), ModelPreferenceKeys::userPrompt);
    runtime.advance(10s);
    preferences.setValue(std::string("second"), ModelPreferenceKeys::userPrompt);
    runtime.advance(10s);
    preferences.setValue(std::string("third"), ModelPreferenceKeys::userPrompt);
    runtime.advance(29900ms);
    EXPECT_TRUE(built.empty());
    runtime.advance(100ms);
    EXPECT_EQ(built.size(), 1u);
    // The same text again is no change.
    preferences.setValue(std::string("third"), ModelPreferenceKeys::userPrompt);
    // Twice the delay, so a reset wrongly scheduled for the unchanged text would have run by now.
    runtime.advance(60s);
    EXPECT_EQ(built.size(), 1u);
    preferences.removeValue(ModelPreferenceKeys::userPrompt);
    runtime.advance(30s);
    EXPECT_EQ(built.size(), 2u) << "a removed prompt is a change";
}

TEST_F(ModelRepositoryLifecycleTest, ChoosingByIndexStoresTheKeyClearsTheAdapterAndResets) {
    repository.setDefaultModel(std::nullopt);
    const auto models = repository.availableModels();
    ASSERT_GE(models.size(), 2u);
    // The model must be downloaded before it is chosen, otherwise the reset that follows the
    // choice would build nothing.
    place(models[1]);
    MainAppPreferences::sharedInstance().setValue(std::string("style"), ModelPreferenceKeys::selectedAdapter);
    int availabilityChanges = 0;
    auto observation = repository.observe("currentModelAvailable", [&](const std::string&) { ++availabilityChanges; });
    // The two nearest positions outside the list, one on each side. Neither may reset nor notify,
    // which the empty built and the zero count check.
    for (const int outOfRange : {-1, static_cast<int>(models.size())}) {
        repository.setIndexOfSelectedModel(outOfRange);
        EXPECT_TRUE(built.empty()) << outOfRange;
    }
    EXPECT_EQ(availabilityChanges, 0);
    repository.setIndexOfSelectedModel(1);
    EXPECT_EQ(ModelRepository::storedSelectedModel(), models[1].key());
    EXPECT_EQ(repository.indexOfSelectedModel(), 1);
    EXPECT_TRUE(repository.currentModelAvailable());
    EXPECT_FALSE(ModelRepository::selectedAdapter());
    EXPECT_EQ(availabilityChanges, 1) << "follows indexOfSelectedModel";
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0]->modelInfo.key(), models[1].key());
    runtime.runUntilIdle();
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedModel);
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedModelHistory);
}

TEST_F(ModelRepositoryLifecycleTest, TheTidyingRemovesTheLeftoversOfACutOffDownload) {
    const std::filesystem::path temporary = FileManager::defaultManager().url(SearchPathDirectory::temporary);
    std::filesystem::create_directories(temporary);
    // A leftover is a name with both the leading dot and the ".part" ending. notes.part has no
    // leading dot and so must survive, as must the finished model.
    std::ofstream(folder.path() / ".model.gguf.part") << "half";
    std::ofstream(folder.path() / "model.gguf") << "whole";
    std::ofstream(folder.path() / "notes.part") << "not ours";
    // In the temporary folder the name's beginning marks a file as a download's; other-file lacks
    // it and stays.
    std::ofstream(temporary / "quillet-download-AbC123") << "half";
    std::ofstream(temporary / "other-file") << "kept";
    ModelRepository::removeDownloadLeftovers();
    EXPECT_EQ(testing::folderContents(folder.path()),
              (std::map<std::string, std::string>{{"model.gguf", "whole"}, {"notes.part", "not ours"}}));
    EXPECT_FALSE(std::filesystem::exists(temporary / "quillet-download-AbC123"));
    EXPECT_TRUE(std::filesystem::exists(temporary / "other-file"));
    std::filesystem::remove(temporary / "other-file");
}

TEST_F(ModelRepositoryLifecycleTest, ShowingTheModelOpensItsFolderOrTheModelsFolder) {
    // A folder that does not exist yet, so the first call finds neither the model's file nor the
    // folder and has to make the latter.
    repository.setModelsDirectoryPath(folder.path() / "models");
    repository.showModelInFinder();
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "models")) << "made first";
    std::filesystem::create_directories(folder.path() / "models");
    place(tinyModel);
    repository.showModelInFinder();
    const auto opened = sim.desktop().openedURLs();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].absoluteString(), URL::fileURL(folder.path() / "models").absoluteString());
    // The model's file is there by now, but what is opened is the folder that holds it, so both
    // calls lead to the same address.
    EXPECT_EQ(opened[1].absoluteString(), URL::fileURL(folder.path() / "models").absoluteString())
        << "the file's folder";
}

TEST_F(ModelRepositoryLifecycleTest, TheStatusItemIsMadeOnceAndOnlyShownOrHidden) {
    // The item follows later changes of the visibility setting through the subscription made here.
    // Without it the changes below would not reach the item until the next showStatusItem.
    repository.startObservingSettings();
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    const auto before = NSStatusBar::system().items().size();
    repository.showStatusItem();
    runtime.runUntilIdle();
    const auto item = repository.statusItem;
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible);
    EXPECT_EQ(item->autosaveName, "app.quillet.Quillet.ModelRepository");
    EXPECT_EQ(item->length, NSVariableStatusItemLength);
    // AppKit's mask bits for the release of the left button (1 << 2 = 4) and of the right one (1
    // << 4 = 16), which add up to 20: the action is sent for either button.
    EXPECT_EQ(item->button().sendActionOnMask, 20u);
    EXPECT_EQ(item->button().image(), NSImage::named("StatusItemIcon"));

    preferences.setBool(false, ModelPreferenceKeys::statusItemVisible);
    runtime.runUntilIdle();
    EXPECT_FALSE(item->isVisible);
    // A request to show does not override the setting: showStatusItem applies what the setting
    // says.
    repository.showStatusItem();
    EXPECT_FALSE(item->isVisible) << "the setting says hidden";
    preferences.setBool(true, ModelPreferenceKeys::statusItemVisible);
    runtime.runUntilIdle();
    EXPECT_TRUE(item->isVisible);
    EXPECT_EQ(repository.statusItem, item) << "the same item";
    // At most one more and not exactly one more: the fixture does not remove the shared
    // repository's item, so an earlier test in the same process may have made it already.
    EXPECT_LE(NSStatusBar::system().items().size(), before + 1);
    preferences.removeValue(ModelPreferenceKeys::statusItemVisible);
}

TEST(ModelRepositoryDownloadFigures, RoundingOfTheDownloadEvent) {
    const struct {
        double mibPerSecond;
        std::int64_t speed;
    } speeds[] = {{25.9, 25}, {30.9, 30}, {31.0, 30}, {34.9, 30}, {35.2, 40}, {0, 0}};
    // Truncation comes before the rounding to tens: 30.9 becomes 30, which is not above 30 and
    // stays, while 35.2 becomes 35 and then 40, the half going up. The byte count is that of ten
    // seconds at the given speed.
    for (const auto& s : speeds) {
        EXPECT_EQ(
            ModelRepository::downloadSpeedMBPerSecond(static_cast<std::int64_t>(s.mibPerSecond * 1048576 * 10), 10),
            s.speed)
            << s.mibPerSecond;
    }
    EXPECT_EQ(ModelRepository::downloadSpeedMBPerSecond(1 << 30, 0), 0) << "no time elapsed";
    const struct {
        double seconds;
        std::int64_t minutes;
    } durations[] = {{89, 1}, {90, 2}, {29, 0}, {30, 1}};
    // 89 seconds are 1.48 minutes and give 1, 90 are exactly 1.5 and give 2; likewise 29 gives 0
    // and 30, exactly a half, gives 1.
    for (const auto& d : durations)
        EXPECT_EQ(ModelRepository::downloadDurationMinutes(d.seconds), d.minutes) << d.seconds;
    // 1572864 bytes are exactly 1.5 MiB and go up to 2; one byte less than 1 MiB still rounds to
    // 1.
    EXPECT_EQ(ModelRepository::modelSizeMB(1572864), 2);
    EXPECT_EQ(ModelRepository::modelSizeMB(1048575), 1);
}

// Downloads of the catalogue entry from a loopback server standing in for the hosting service.
class ModelRepositoryDownloadTest : public ModelRepositoryLifecycleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isBound());
        ModelRepositoryLifecycleTest::SetUp();
        // Sends the download addresses to the loopback server. TearDown removes it, since the
        // preference would otherwise outlast the server.
        MainAppPreferences::sharedInstance().setValue(server.url("/"), ModelPreferenceKeys::modelHostingBaseURL);
        model = testing::makeGGUF(folder.path() / "scratch", 8192);
        other = testing::makeGGUF(folder.path() / "scratch", 1024, 0.5f);
        // A locale with a language but no region, which is why the download event carries "(nil)"
        // as its localeRegion.
        sim.system().setLocale("de");
    }
    void TearDown() override {
        server.release();
        MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::modelHostingBaseURL);
        ModelRepositoryLifecycleTest::TearDown();
    }
    // Must give the same path as the address the repository builds for the model, or the server
    // has no handler for the request. The remote name is identifierFileName(), whereas the file on
    // disk is called fileName().
    std::string pathOf(const ModelSpec& m) const {
        return "/" + m.host.path + "/resolve/main/" + m.identifierFileName();
    }
    // Serves the body in pieces of at most 4096 bytes. With cutAt the response still announces the
    // full size but stops after that many bytes, as a connection that breaks off midway does.
    void serve(const ModelSpec& m, std::string body, std::optional<std::size_t> cutAt = std::nullopt) {
        // Shared with the handler, which runs on the server's side long after this call has
        // returned.
        auto shared = std::make_shared<std::string>(std::move(body));
        server.server().Get(pathOf(m), [shared, cutAt](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(shared->size(), "application/octet-stream",
                                   [shared, cutAt](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                       const std::size_t end = cutAt.value_or(shared->size());
                                       // Returning false aborts the response. It happens with a
                                       // cut body; a whole one is complete once its last byte is
                                       // written, and the provider is not asked again.
                                       if (offset >= end) return false;
                                       return sink.write(shared->data() + offset,
                                                         std::min<std::size_t>(4096, end - offset));
                                   });
        });
    }
    // Waits for the tracked download, whose end clears downloadTask. With no task set it is true
    // at once, so callers first check that downloadModel returned a progress. False means that 20
    // seconds were not enough.
    bool waitForDownload() {
        return runtime.runUntil([&] { return repository.downloadTask == nullptr; }, 20s);
    }

    testing::LoopbackServer server;
    // Downloads go through real HTTP to the loopback server, although the rest of the fixture runs
    // in the simulation; the transport installed before comes back when the fixture is destroyed.
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    testing::RecordedAnalytics analytics;
    std::string model, other;
};

TEST_F(ModelRepositoryDownloadTest, AMissingSelectedModelIsDownloadedWithProgressAndGetsAManager) {
    serve(tinyModel, model);
    std::vector<double> fractions;
    int downloadTaskChanges = 0;
    auto taskObservation = repository.observe("downloadTask", [&](const std::string&) { ++downloadTaskChanges; });
    int willChanges = 0;
    auto willChange = repository.objectWillChange().sink([&] { ++willChanges; });
    const auto progress = repository.downloadModel(tinyModel);
    ASSERT_TRUE(progress);
    auto observation = progress->observe(
        "fractionCompleted", [&](const std::string&) { fractions.push_back(progress->fractionCompleted()); });
    ASSERT_TRUE(waitForDownload());
    runtime.runUntilIdle();
    EXPECT_EQ(testing::folderContents(folder.path()),
              (std::map<std::string, std::string>{{tinyModel.fileName(), model}}));
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    // Once when the task is set at the start and once when it is cleared at the end.
    EXPECT_EQ(downloadTaskChanges, 2);
    EXPECT_EQ(willChanges, 3) << "the start, the end and the list's refresh";
    EXPECT_FALSE(repository.lastDownloadErrorMessage);
    ASSERT_EQ(built.size(), 1u) << "the selected model's manager is rebuilt";
    EXPECT_EQ(built[0]->modelInfo.key(), tinyModel.key());
    EXPECT_TRUE(repository.hasActiveModel);

    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ModelRepository.downloadCompleted");
    const AnalyticsAttributes& a = *events[0].attributes;
    EXPECT_EQ(a.at("model"), AnalyticsValue(tinyModel.key()));
    EXPECT_EQ(a.at("success"), AnalyticsValue(true));
    EXPECT_EQ(a.at("modelSizeMB"), AnalyticsValue(std::int64_t{3}));
    EXPECT_EQ(a.at("localeRegion"), AnalyticsValue("(nil)"));
    EXPECT_EQ(a.count("durationMinutes"), 1u);
    EXPECT_EQ(a.count("speedMBPerSecond"), 1u);

    EXPECT_FALSE(repository.downloadModel(tinyModel)) << "its file is there now";
}

TEST_F(ModelRepositoryDownloadTest, ATruncatedDownloadShowsTheFailureAndKeepsTheFolder) {
    // Sends a third of the bytes while announcing all of them, so the client can tell that the
    // body is too short.
    serve(tinyModel, model, model.size() / 3);
    ModelSpec otherQuantization = tinyModel;
    otherQuantization.quantization = "Q4_0";
    const auto before = testing::folderContents(folder.path());
    ASSERT_TRUE(repository.downloadModel(tinyModel));
    ASSERT_TRUE(waitForDownload());
    runtime.runUntilIdle();
    // The snapshot was taken before the start, so equality means that no partial file stays
    // behind, under the final name or a hidden one.
    EXPECT_EQ(testing::folderContents(folder.path()), before);
    ASSERT_TRUE(repository.lastDownloadErrorMessage);
    EXPECT_TRUE(repository.lastDownloadErrorMessage->starts_with("The model download failed: "));
    EXPECT_TRUE(
        repository.lastDownloadErrorMessage->ends_with("\nPlease check your internet connection and try again."));
    EXPECT_EQ(repository.downloadErrorMessage(tinyModel), repository.lastDownloadErrorMessage);
    // The failure is remembered by identifier and not by key, so another quantization of the same
    // model shows it as well.
    EXPECT_EQ(repository.downloadErrorMessage(otherQuantization), repository.lastDownloadErrorMessage)
        << "the same identifier";
    EXPECT_TRUE(built.empty());
    ASSERT_EQ(analytics.recorder().events().size(), 1u);
    EXPECT_EQ(analytics.recorder().events()[0].attributes->at("success"), AnalyticsValue(false));
}

TEST_F(ModelRepositoryDownloadTest, AReplacedDownloadRunsOnUntrackedAndItsEndIsIgnored) {
    ModelSpec second = tinyModel;
    second.identifier = "second-model";
    second.size.reset();
    serve(tinyModel, model);
    serve(second, other);
    const auto first = repository.downloadModel(tinyModel);
    // Started before the runtime has had a turn, so the first download cannot have ended yet and
    // is surely replaced while still running.
    const auto tracked = repository.downloadModel(second);
    ASSERT_TRUE(first && tracked);
    ASSERT_TRUE(waitForDownload());
    // waitForDownload followed the second download alone. The first may end before or after it, so
    // this waits until both files are there; the count below reports it if they are not.
    runtime.runUntil([&] { return testing::folderContents(folder.path()).size() == 2; }, 20s);
    runtime.runUntilIdle();
    EXPECT_EQ(testing::folderContents(folder.path()).size(), 2u) << "the first completes on disk";
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 1u) << "only the tracked one is reported";
    EXPECT_EQ(events[0].attributes->at("model"), AnalyticsValue(second.key()));
    EXPECT_EQ(events[0].attributes->count("modelSizeMB"), 0u) << "no size known";
    // The tracked model is not the selected one, so its end causes no reset. The first is the
    // selected one, but it ends untracked and causes none either.
    EXPECT_TRUE(built.empty()) << "not the selected model";

    ModelSpec local = tinyModel;
    local.identifier = "on-disk";
    local.host = ModelSpec::Host::local();
    EXPECT_FALSE(repository.downloadModel(local)) << "no address";
}

}  // namespace
}  // namespace quillet
