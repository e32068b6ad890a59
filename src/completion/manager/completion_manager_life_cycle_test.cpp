// The completion manager's life cycle on the simulated desktop with the generated models: what
// creation reads and makes, what a failed load leaves (nothing), the state after the teardown,
// what destruction does with the tap and the shortcuts, and the repository replacing one
// manager with another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/global_keystroke_monitor.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/installed.h"
#include "generation/generation_manager.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/event_routing.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"
#include "storage/database_manager.h"
#include "storage/sqlite/database_queue.h"
#include "storage/storage_preference_keys.h"
#include "storage/storage_test_support.h"
#include "sync/cloud_sync_coordinator.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "ui/global_event_monitor.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using Keys = CompletionManagerPreferenceKeys;

BatteryPowerManager::Hooks completionLengthOf(std::int64_t length) {
    BatteryPowerManager::Hooks hooks;
    hooks.maxCompletionLength = [length] { return length; };
    return hooks;
}

class EnvelopeCollector final : public LatencyTelemetryCollector {
public:
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork&) override {}
};

class CompletionManagerLifeCycleTest : public sim::SimTest {
protected:
    CompletionManagerLifeCycleTest() { testing::useModelThreads(); }
    ~CompletionManagerLifeCycleTest() override {
        for (std::string_view key : {Keys::maxResultsToShow, Keys::pasteDelay, Keys::pasteboardRestoreDelay,
                                     ShortcutPreferenceKeys::registerOptionTabShortcutAsFallback,
                                     ShortcutPreferenceKeys::unregisterCompletionShortcutsForMostFailures}) {
            store().removeValue(key);
        }
        LatencyTelemetryCollector::install(nullptr);
        runtime.runUntilIdle();
    }
    static const MainAppPreferences& store() { return MainAppPreferences::sharedInstance(); }

    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    // A window of a running application, frontmost.
    sim::SimApp& frontmostEditor() {
        auto& window = sim.desktop()
                           .launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"})
                           .addWindow({.title = "Untitled", .frame = {0, 30, 800, 600}});
        window.addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = "Dear Ann,"});
        sim::SimApp& app = window.app();
        sim.desktop().activate(app);
        runtime.runUntilIdle();
        return app;
    }

    // A manager made over a database installs the shared typing-history collector: put back
    // what was there.
    ScopedInstall<std::shared_ptr<TrainingDataCollector>> collector_{&TrainingDataCollector::install,
                                                                     TrainingDataCollector::shared()};
    ScopedInstall<BatteryPowerManager::Hooks> battery_{&BatteryPowerManager::installHooks, completionLengthOf(4)};
    testing::ScopedModelsFolder models_;
};

// ---- Creation -------------------------------------------------------------------------------

TEST_F(CompletionManagerLifeCycleTest, AModelThatCannotBeLoadedMakesNothing) {
    testing::TempDir folder;
    std::ofstream(folder.path() / "not-a-model.gguf") << "gguf";
    const testing::ScopedModelsFolder broken(folder.path());
    const auto windows = NSWindow::listedWindows().size();
    const auto taps = EventRouting::tapCount();
    ModelRepository::shared().isCompleting = true;

    struct Case {
        const char* identifier;
        const char* reason;
    };
    for (const Case& c : {Case{"missing", "does not exist"}, Case{"not-a-model", "could not be loaded as a model"}}) {
        const testing::LogRecorder log;
        EXPECT_EQ(CompletionManager::create(testing::specNamed(c.identifier), std::string("Be brief.")), nullptr);
        // The library's own lines aside.
        std::vector<std::string> lines;
        for (const std::string& line : log.messages())
            if (!line.starts_with("[llama]")) lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << c.identifier;
        EXPECT_NE(lines[0].find(c.identifier + std::string(".gguf")), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("Be brief"), std::string::npos) << "the prompt never reaches the log";
    }
    runtime.runUntilIdle();
    EXPECT_TRUE(ModelRepository::shared().isCompleting) << "no start-up task ran";
    ModelRepository::shared().isCompleting = false;
    EXPECT_EQ(runtime.pendingJobs(), 0u);
    EXPECT_FALSE(runtime.nextDeadline()) << "no task waits";
    EXPECT_EQ(NSWindow::listedWindows().size(), windows);
    EXPECT_EQ(EventRouting::tapCount(), taps);
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
}

TEST_F(CompletionManagerLifeCycleTest, CreationReadsItsSettingsOnceWithTheirDefaults) {
    struct Case {
        const char* name;
        std::function<void()> store;
        std::int64_t results;
        bool optionTabFallback;
        bool unregisterForMostFailures;
        double pasteDelay;
        double restoreDelay;
    };
    const auto& prefs = store();
    const std::vector<Case> cases = {
        {"unset", [] {}, 1, true, true, 0.01, 0.4},
        {"stored",
         [&] {
             prefs.setInt(3, Keys::maxResultsToShow);
             prefs.setBool(false, ShortcutPreferenceKeys::registerOptionTabShortcutAsFallback);
             prefs.setBool(false, ShortcutPreferenceKeys::unregisterCompletionShortcutsForMostFailures);
             prefs.setDouble(0.05, Keys::pasteDelay);
             prefs.setDouble(1.5, Keys::pasteboardRestoreDelay);
         },
         3, false, false, 0.05, 1.5},
        {"wrong types",
         [&] {
             prefs.setString("three", Keys::maxResultsToShow);
             prefs.setString("no", ShortcutPreferenceKeys::registerOptionTabShortcutAsFallback);
             prefs.setString("no", ShortcutPreferenceKeys::unregisterCompletionShortcutsForMostFailures);
             prefs.setString("soon", Keys::pasteDelay);
             prefs.setString("later", Keys::pasteboardRestoreDelay);
         },
         1, true, true, 0.01, 0.4},
    };
    for (const Case& c : cases) {
        c.store();
        const auto manager = CompletionManager::create(testing::specNamed("tiny-llama3"), std::nullopt);
        ASSERT_TRUE(manager) << c.name;
        EXPECT_EQ(manager->maxResultsToShow, c.results) << c.name;
        EXPECT_EQ(manager->shortcutManager->shouldRegisterOptionTabShortcutAsFallback(), c.optionTabFallback) << c.name;
        EXPECT_EQ(manager->shortcutManager->shouldUnregisterCompletionShortcutsForMostFailures(),
                  c.unregisterForMostFailures)
            << c.name;
        EXPECT_DOUBLE_EQ(manager->completionInserter->pasteDelay(), c.pasteDelay) << c.name;
        EXPECT_DOUBLE_EQ(manager->completionInserter->restoreDelay(), c.restoreDelay) << c.name;
        EXPECT_FALSE(manager->shortcutManager->cancelShortcutRegistered()) << c.name;
        EXPECT_EQ(manager->maxSearchWidth, 9);
        EXPECT_EQ(manager->maxResultWidth, 9);
        EXPECT_FALSE(manager->active);
        runtime.runUntilIdle();
    }
}

TEST_F(CompletionManagerLifeCycleTest, CreationSetsTheProcessTimeOutAndHandsTheEnvelopeOver) {
    const auto collector = std::make_shared<EnvelopeCollector>();
    LatencyTelemetryCollector::install(collector);
    AXUIElementSetMessagingTimeout(AXUIElementCreateSystemWide(), 0);
    ModelRepository::shared().isCompleting = true;

    const auto manager = CompletionManager::create(testing::specNamed("tiny-llama3"), std::nullopt);
    ASSERT_TRUE(manager);
    EXPECT_DOUBLE_EQ(AXMessagingTimeout(AXUIElementCreateSystemWide()).count(), 1.0);
    EXPECT_DOUBLE_EQ(AXMessagingTimeout(AXUIElementCreateApplication(1)).count(), 1.0) << "every request";
    EXPECT_FALSE(collector->currentEnvelope()) << "handed over on the main thread";
    EXPECT_TRUE(manager->pendingModelLoadMs);
    EXPECT_EQ(manager->lastRefreshCheck, Date::distantPast());

    runtime.runUntilIdle();
    ASSERT_TRUE(collector->currentEnvelope());
    EXPECT_EQ(collector->currentEnvelope()->model, manager->modelSpec.key());
    EXPECT_FALSE(ModelRepository::shared().isCompleting) << "the second start-up task";
}

TEST_F(CompletionManagerLifeCycleTest, ThePendingLoadTimeGoesToTheFirstGenerationManagerOnly) {
    const auto manager = CompletionManager::create(testing::specNamed("tiny-llama3"), std::nullopt);
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->pendingModelLoadMs);
    EXPECT_GE(*manager->pendingModelLoadMs, 0);
    std::shared_ptr<GenerationManager> first;
    onActor([&] { first = manager->generationManager(); });
    ASSERT_TRUE(first);
    EXPECT_FALSE(manager->pendingModelLoadMs);

    onActor([&] { manager->releaseModelResources(); });
    onActor([&] { EXPECT_TRUE(manager->generationManager()); });
    EXPECT_FALSE(manager->pendingModelLoadMs) << "a reload leaves none pending";
}

// Without a database the trainer is never made, and the teardown has none to stop.
TEST(CompletionManagerWithoutDatabaseTest, HasNoTrainerAndTearsDown) {
    if (!testing::ChildProcess::isChild()) {
        EXPECT_TRUE(testing::ChildProcess().succeeded());
        return;
    }
    ManualRuntime runtime;
    sim::SimPlatform sim;
    testing::useModelThreads();
    const testing::TempDir home;
    const fs::path file = home.path() / "file";
    std::ofstream(file) << "x";
    // A folder below a file cannot be made.
    MainAppPreferences::sharedInstance().setString((file / "db").string(), StoragePreferenceKeys::databaseFolder);
    ASSERT_FALSE(DatabaseManager::shared());
    const testing::ScopedModelsFolder models;
    const auto manager = CompletionManager::create(testing::specNamed("tiny-llama3"), std::nullopt);
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->backgroundRefresher);
    CompletionManagerActor::shared().enqueue([&] { manager->tearDown(); });
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->active);
}

// ---- Teardown and destruction ----------------------------------------------------------------

TEST_F(CompletionManagerLifeCycleTest, TeardownStopsObservationTasksAndTheKeyStreamButKeepsTheModel) {
    frontmostEditor();
    const auto manager = CompletionManager::create(testing::specNamed("tiny-llama3"), std::nullopt);
    ASSERT_TRUE(manager);
    const int taps = EventRouting::tapCount();
    onActor([&] { manager->start(); });
    ASSERT_TRUE(manager->active);

    // A field session's worth of state.
    const auto forever = [] {
        return Task<void>::spawn(CompletionManagerActor::shared(),
                                 []() -> Task<void> { co_await sleepFor(std::chrono::hours(1)); });
    };
    std::optional<TaskHandle<void>> cycle, poll, retry, confirmation, insertion, release, inputs;
    std::optional<TaskHandle<CompletionManager::InFlightDecode::Outcome>> decode;
    std::shared_ptr<GenerationManager> generation;
    // The monitors are made on the main thread, as the field session makes them.
    sessionOf(*manager).scrollWheelMonitor = std::make_unique<GlobalEventMonitor>(1ull << 22, [](const NSEvent&) {});
    sessionOf(*manager).mouseClickMonitor = std::make_unique<GlobalEventMonitor>(1ull << 2, [](const NSEvent&) {});
    manager->nsInputMonitor = NFM::create();
    manager->cgInputMonitor = CFM::create();
    ASSERT_TRUE(manager->nsInputMonitor && manager->cgInputMonitor);
    onActor([&] {
        generation = manager->generationManager();
        sessionOf(*manager).inputEventsContinuation.emplace();
        inputs = forever();
        sessionOf(*manager).inputEventsTask = *inputs;
        cycle = forever();
        manager->currentCompletionTask.replace(*cycle);
        poll = forever();
        sessionOf(*manager).insertion.startInsertionPoll(*poll);
        retry = forever();
        sessionOf(*manager).terminal.startCursorRetry("ls -", *retry);
        confirmation = forever();
        sessionOf(*manager).terminal.startConfirmation(*confirmation);
        insertion = forever();
        sessionOf(*manager).insertion.queueInsertion([&](std::optional<TaskHandle<void>>) { return *insertion; });
        release = forever();
        manager->releaseModelResourcesTask = *release;
        decode = Task<CompletionManager::InFlightDecode::Outcome>::spawn(
            CompletionManagerActor::shared(), []() -> Task<CompletionManager::InFlightDecode::Outcome> {
                co_await sleepFor(std::chrono::hours(1));
                co_return std::optional<std::vector<TZS>>{};
            });
        sessionOf(*manager).decode.start(CompletionManager::InFlightDecode{.anchorConfirmed = true, .task = *decode});
        sessionOf(*manager).decode.stage(CompletionManager::SR{});
        SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, {IRC::EM{}});
        SessionPartsTestAccess::markEditsStale(sessionOf(*manager).insertion);
        sessionOf(*manager).shown.allowAccept();
        sessionOf(*manager).field.noteApplication("com.apple.TextEdit");
        sessionOf(*manager).field.noteTypingMidLine(true);
        sessionOf(*manager).shown.serve(CompletionManager::CompletionResult{});
        sessionOf(*manager).terminal.noteConfirmationOverride(TS::ExtractionResult{});
        // What an accept left for the field.
        sessionOf(*manager).insertion.expectSmartInsert("Dear Ann, ");
        sessionOf(*manager).insertion.oweAcceptDisplay(PendingAcceptDisplay{.greySuffix = "thanks", .epoch = 2});
        manager->displayEpoch = 7;
        manager->allCompletionsDisabledUntil.withLock([](auto& until) { until = Date{1}; });
    });
    ASSERT_TRUE(generation);
    EXPECT_GT(EventRouting::tapCount(), taps);

    onActor([&] { manager->tearDown(); });
    EXPECT_FALSE(manager->fieldSession) << "the field's records go with its session";
    EXPECT_FALSE(manager->active);
    EXPECT_FALSE(manager->accessibilityMonitor->pidOfCurrentlyObservedApplication()) << "observers removed";
    EXPECT_FALSE(sessionOf(*manager)._textFieldObserverForCompletion.value());
    EXPECT_FALSE(sessionOf(*manager).scrollWheelMonitor);
    EXPECT_FALSE(sessionOf(*manager).mouseClickMonitor);
    EXPECT_FALSE(manager->nsInputMonitor);
    EXPECT_FALSE(manager->cgInputMonitor);
    EXPECT_EQ(EventRouting::tapCount(), taps) << "the tap is gone";
    EXPECT_FALSE(sessionOf(*manager).inputEventsContinuation);
    EXPECT_FALSE(sessionOf(*manager).inputEventsTask);
    EXPECT_FALSE(sessionOf(*manager).decode.staged());
    EXPECT_FALSE(sessionOf(*manager).decode.running()) << "an anchored job goes with the teardown too";
    EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingEditsStale());
    EXPECT_FALSE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride());
    EXPECT_FALSE(sessionOf(*manager).terminal.terminalCursorRetryInput());
    for (const TaskHolder<void>* holder : std::initializer_list<const TaskHolder<void>*>{
             &manager->currentCompletionTask, &sessionOf(*manager).insertion.insertionPollTask(),
             &sessionOf(*manager).terminal.terminalCursorRetryTask(),
             &sessionOf(*manager).terminal.terminalConfirmationTask()}) {
        EXPECT_FALSE(holder->task.value());
    }
    for (const auto& task : {*cycle, *poll, *retry, *confirmation, *insertion, *release, *inputs})
        EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(decode->isCancelled());
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingInsertionTask());
    EXPECT_FALSE(manager->releaseModelResourcesTask);
    EXPECT_FALSE(sessionOf(*manager).shown.acceptAllowed());
    EXPECT_FALSE(sessionOf(*manager).shown.servedResult());
    EXPECT_FALSE(sessionOf(*manager).field.bundleIdentifier());
    EXPECT_FALSE(sessionOf(*manager).field.typingMidLine());
    EXPECT_FALSE(manager->context.value());
    EXPECT_FALSE(manager->_observedUIElement.withLock([](const auto& holder) { return holder.value(); }));
    EXPECT_FALSE(sessionOf(*manager).insertion.expectedTextWithSmartInsert());
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay());

    // What stays until destruction.
    EXPECT_TRUE(manager->model);
    EXPECT_TRUE(manager->hasGenerationManager());
    EXPECT_TRUE(manager->promptCoordinator);
    EXPECT_EQ(manager->displayEpoch, 7u);
    EXPECT_TRUE(manager->allCompletionsDisabledUntil.value());
}

class RecordingSync final : public CloudSyncCoordinator {
public:
    void requestPump(bool flushLocalChanges) override {
        EXPECT_TRUE(isMainThread());
        pumps.push_back(flushLocalChanges);
    }
    Task<void> refreshPauseReason() override { co_return; }
    std::vector<bool> pumps;
};

TEST_F(CompletionManagerLifeCycleTest, TeardownWritesTheSnapshotsThenAsksTheSyncToPump) {
    const auto sync = std::make_shared<RecordingSync>();
    const ScopedInstall installedSync(&CloudSyncCoordinator::install, std::shared_ptr<CloudSyncCoordinator>(sync));
    const auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    {
        const ScopedInstall noCollector(&TrainingDataCollector::install, std::shared_ptr<TrainingDataCollector>());
        onActor([&] { manager->tearDown(); });
        EXPECT_TRUE(sync->pumps.empty()) << "no collector, no pump";
    }
    const testing::TempDir folder;
    const auto collector =
        std::make_shared<TrainingDataCollector>(std::make_shared<DatabaseQueue>((folder.path() / "h.db").string()));
    const ScopedInstall installed(&TrainingDataCollector::install, collector);
    onActor([&] { manager->tearDown(); });
    EXPECT_EQ(sync->pumps, std::vector<bool>{true});
}

TEST_F(CompletionManagerLifeCycleTest, AnUnanchoredDecodeStopsWithTheKeyStreamAndAnAnchoredOneStays) {
    auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    for (const bool anchored : {false, true}) {
        std::optional<TaskHandle<CompletionManager::InFlightDecode::Outcome>> decode;
        onActor([&] {
            decode = Task<CompletionManager::InFlightDecode::Outcome>::spawn(
                CompletionManagerActor::shared(), []() -> Task<CompletionManager::InFlightDecode::Outcome> {
                    co_await sleepFor(std::chrono::hours(1));
                    co_return std::optional<std::vector<TZS>>{};
                });
            sessionOf(*manager).decode.start(
                CompletionManager::InFlightDecode{.anchorConfirmed = anchored, .task = *decode});
            sessionOf(*manager).decode.stage(CompletionManager::SR{.anchorConfirmed = true});
            manager->stopInputEvents();
        });
        EXPECT_EQ(sessionOf(*manager).decode.running().has_value(), anchored);
        EXPECT_EQ(decode->isCancelled(), !anchored);
        EXPECT_FALSE(sessionOf(*manager).decode.staged()) << "dropped even when anchored";
        onActor([&] { manager->tearDown(); });
        EXPECT_FALSE(sessionOf(*manager).decode.running());
    }
}

TEST_F(CompletionManagerLifeCycleTest, DestructionInvalidatesTheTapBeforeTheMonitorGoes) {
    const int taps = EventRouting::tapCount();
    std::weak_ptr<CFM> monitor;
    CFMachPortRef tap;
    {
        auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
        manager->cgInputMonitor = CFM::create();
        ASSERT_TRUE(manager->cgInputMonitor);
        monitor = manager->cgInputMonitor;
        tap = manager->cgInputMonitor->tap();
        ASSERT_TRUE(CFMachPortIsValid(tap));
    }
    EXPECT_FALSE(CFMachPortIsValid(tap)) << "invalidated by the manager, on the main thread";
    EXPECT_TRUE(monitor.expired());
    EXPECT_EQ(EventRouting::tapCount(), taps);

    // Without a monitor there is nothing to invalidate, and the shortcuts still go.
    auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    const std::shared_ptr<ShortcutManager> shortcuts = manager->shortcutManager;
    shortcuts->registerCancelShortcut([] {});
    ASSERT_TRUE(shortcuts->cancelShortcutRegistered());
    manager.reset();
    EXPECT_TRUE(shortcuts->cancelShortcutRegistered()) << "unregistered on the main queue, after the manager went";
    runtime.runUntilIdle();
    EXPECT_FALSE(shortcuts->cancelShortcutRegistered());
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
}

TEST_F(CompletionManagerLifeCycleTest, UnregisteringAllShortcutsLeavesTheCancelFlagFalse) {
    const auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    for (const bool registered : {false, true}) {
        if (registered) manager->shortcutManager->registerCancelShortcut([] {});
        EXPECT_EQ(manager->shortcutManager->cancelShortcutRegistered(), registered);
        CompletionManager::unregisterAllShortcuts(manager->overlayManager, manager->shortcutManager);
        EXPECT_FALSE(manager->shortcutManager->cancelShortcutRegistered());
        EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
    }
}

// ---- The repository replaces its manager -------------------------------------------------------

class ManagerReplacementTest : public CompletionManagerLifeCycleTest {
protected:
    ManagerReplacementTest() {
        repository.setDefaultModel(testing::specNamed("tiny-llama3"));
        ModelRepository::installCompletionManagerMaker(
            [](const ModelSpec& model, std::int64_t) { return CompletionManager::create(model, std::nullopt); });
    }
    ~ManagerReplacementTest() override {
        repository.setModelsDirectoryPath(fs::path("/nonexistent"));
        repository.resetCompletionManager();
        runtime.runUntilIdle();
        ModelRepository::installCompletionManagerMaker(nullptr);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
        runtime.runUntilIdle();
    }

    ModelRepository& repository = ModelRepository::shared();
};

TEST_F(ManagerReplacementTest, SwitchingTheModelTearsTheOldManagerDownAndStartsTheNewOne) {
    const sim::SimApp& editor = frontmostEditor();
    ASSERT_TRUE(repository.resetCompletionManager());
    std::shared_ptr<CompletionManager> first = repository.completionManager();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->active) << "started by a task on the actor";
    runtime.runUntilIdle();
    EXPECT_TRUE(first->active);
    EXPECT_EQ(first->accessibilityMonitor->pidOfCurrentlyObservedApplication(), editor.pid());

    // What the old manager holds while a suggestion is shown.
    const int taps = EventRouting::tapCount();
    first->cgInputMonitor = CFM::create();
    ASSERT_TRUE(first->cgInputMonitor);
    const CFMachPortRef tap = first->cgInputMonitor->tap();
    first->shortcutManager->registerCancelShortcut([] {});
    ASSERT_FALSE(ShortcutMonitor::shared().registeredShortcuts().empty());
    first->showGoogleDocsEnableAccessibilityPrompt(CGRect{100, 100, 400, 300}, std::nullopt);
    const std::shared_ptr<NSWindow> prompt = first->overlayManager->googleDocsEnableAccessibilityWindow;
    ASSERT_TRUE(prompt && prompt->isVisible());

    repository.setDefaultModel(testing::specNamed("tiny-qwen2"));
    ASSERT_TRUE(repository.resetCompletionManager());
    const std::weak_ptr<CompletionManager> old = first;
    const std::shared_ptr<CompletionManager> second = repository.completionManager();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->modelSpec.identifier, "tiny-qwen2");
    // At once, on the main thread: the windows and shortcuts; the teardown is queued first but
    // runs on the actor.
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
    EXPECT_FALSE(first->shortcutManager->cancelShortcutRegistered());
    EXPECT_TRUE(first->active) << "the teardown has not run yet";
    EXPECT_FALSE(second->active);

    // The repository's last reference goes on the main queue after the teardown.
    first.reset();
    runtime.runUntilIdle();
    EXPECT_TRUE(old.expired()) << "destroyed";
    EXPECT_FALSE(CFMachPortIsValid(tap));
    EXPECT_EQ(EventRouting::tapCount(), taps);
    EXPECT_TRUE(second->active);
    EXPECT_EQ(second->accessibilityMonitor->pidOfCurrentlyObservedApplication(), editor.pid());
}

}  // namespace
}  // namespace quillet
