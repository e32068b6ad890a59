/*
 * Runs the hooks, the maker and the wiring object against the process-wide repository and a
 * simulated system, with a small generated model standing under the file name the repository
 * expects. The first test follows a length from the setting through hooks and repository into a
 * real completion manager. The second shows that calls on that manager wait for its actor, and the
 * third that the wiring restores the hooks it replaced.
 */
#include "app/battery_power_wiring.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "accessibility/max_completion_length.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "history/training_data_collector.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/runtime_test_support.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Reason = CompletionAccessibilityMonitor::MonitoringSuspensionReason;

class BatteryPowerManagerWiringTest : public sim::SimTest {
protected:
    void SetUp() override {
        repository.setModelsDirectoryPath(folder.path());
        repository.setDefaultModel(model);
        // A generated model under the name the repository looks for: create loads it.
        std::filesystem::create_symlink(quillet::testing::generatedModelsDir() / "tiny-llama3.gguf",
                                        folder.path() / model.fileName());
    }
    // The directory first points at a subfolder that nothing here creates, so the reset finds no
    // model file to build another manager from. The overrides are cleared after that; clearing
    // them earlier would let the reset look in the default place.
    void TearDown() override {
        repository.setModelsDirectoryPath(folder.path() / "none");
        repository.resetCompletionManager();
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
        maxCompletionLengthSetting().reset();
    }

    // Shared by the whole process, which is why TearDown has to undo each change a test makes
    // through it.
    ModelRepository& repository = ModelRepository::shared();
    testing::TempDir folder;
    // A manager made over a database installs the shared typing-history collector: put back
    // what was there.
    ScopedInstall<std::shared_ptr<TrainingDataCollector>> collector_{&TrainingDataCollector::install,
                                                                     TrainingDataCollector::shared()};
    // The key joins identifier, delimiter and quantization: "my-model", "-" and "Q8_0" give
    // "my-model-Q8_0", the text the tests expect.
    const ModelSpec model{.identifier = "my-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
};

TEST_F(BatteryPowerManagerWiringTest, TheHooksReachTheRepositoryAndTheMaximumLength) {
    const auto hooks = batteryPowerManagerHooks();
    const auto choice = hooks.selectedModel();
    EXPECT_EQ(choice.key, "my-model-Q8_0");
    EXPECT_TRUE(choice.isDownloaded);
    // 7 is followed from here on: the hook returns it, the reset records it and the new manager
    // reports it.
    maxCompletionLengthSetting().setValue(7);
    EXPECT_EQ(hooks.maxCompletionLength(), 7);

    // The repository asks the shared manager for the length, which asks its hooks.
    const ScopedInstall installed(&BatteryPowerManager::installHooks, hooks);
    const ScopedInstall maker(&ModelRepository::installCompletionManagerMaker, completionManagerMaker());
    // Both installs must be in place by now: the reset takes the length through the hooks and
    // builds the manager with the maker.
    hooks.resetCompletionManager();
    EXPECT_EQ(hooks.lastInstantiatedModelName(), "my-model-Q8_0");
    EXPECT_EQ(hooks.lastInstantiatedCompletionLength(), 7);
    ASSERT_TRUE(repository.completionManager());
    EXPECT_EQ(repository.completionManager()->modelInfo().key(), model.key());
    EXPECT_EQ(repository.completionManager()->modelInfo().customProperties.promptTemplates.config,
              PromptTemplates::Config::current())
        << "the earlier-input configuration is read at the reset";
    EXPECT_EQ(repository.completionManager()->completionLength(), 7);
}

TEST_F(BatteryPowerManagerWiringTest, TheCompletionManagerIsReachedOnItsActor) {
    const auto hooks = batteryPowerManagerHooks();
    int bodies = 0;
    hooks.withCompletionManager([&](const BatteryPowerManager::CompletionManagerCalls&) { ++bodies; });
    // Draining the runtime proves that the body was dropped, not just waiting in a queue.
    runtime.runUntilIdle();
    EXPECT_EQ(bodies, 0) << "no manager yet";

    const ScopedInstall maker(&ModelRepository::installCompletionManagerMaker, completionManagerMaker());
    repository.resetCompletionManager();
    const auto manager = repository.completionManager();
    // After the start-up, whose focus tracking ends any field session (and the flag with it).
    runtime.runUntilIdle();
    manager->userForceActivatedCompletions = true;
    bool onActor = false;
    hooks.withCompletionManager([&](const BatteryPowerManager::CompletionManagerCalls& calls) {
        onActor = CompletionManagerActor::shared().isCurrent();
        EXPECT_TRUE(calls.userForceActivatedCompletions());
        calls.suspendMonitoringForBattery();
    });
    // withCompletionManager has returned but its task is still queued, so the suspension shows
    // only after the next runUntilIdle.
    EXPECT_TRUE(manager->accessibilityMonitor->suspensionReasons().empty()) << "the hop has not run yet";
    runtime.runUntilIdle();
    EXPECT_TRUE(onActor);
    EXPECT_EQ(manager->accessibilityMonitor->suspensionReasons(), std::set<Reason>{Reason::battery});

    // The restart also lifts the battery suspension made above, without a separate resume call.
    hooks.withCompletionManager([](const BatteryPowerManager::CompletionManagerCalls& calls) {
        calls.restartMonitoringFrontmostApplication();
    });
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->accessibilityMonitor->isSuspended());
    EXPECT_EQ(manager->restartCount(), 1);
}

TEST_F(BatteryPowerManagerWiringTest, TheLaunchStartsTheWiredManagerAndTheWiringStopsItAndPutsBackWhatItReplaced) {
    int earlierResets = 0;
    BatteryPowerManager::Hooks earlier;
    // Hooks hold std::function members, which cannot be compared with each other; a counter raised
    // by the earlier hook shows later that this very one came back.
    earlier.resetCompletionManager = [&] { ++earlierResets; };
    const ScopedInstall hooks(&BatteryPowerManager::installHooks, earlier);
    {
        BatteryPowerWiring wiring;
        // The delegate's launch starts it, after the wiring.
        EXPECT_FALSE(BatteryPowerManager::shared()->hasStarted());
        BatteryPowerManager::shared()->start();
        EXPECT_TRUE(BatteryPowerManager::shared()->hasStarted());
        EXPECT_TRUE(sim.system().power().hasNotificationSources());
    }
    EXPECT_FALSE(BatteryPowerManager::shared()->hasStarted());
    EXPECT_FALSE(sim.system().power().hasNotificationSources());
    // Installing empty hooks is the way to read the current ones, since installHooks returns what
    // it replaces. They go back in at the end of the test, before the ScopedInstall above unwinds.
    const auto restored = BatteryPowerManager::installHooks({});
    ASSERT_TRUE(restored.resetCompletionManager);
    restored.resetCompletionManager();
    EXPECT_EQ(earlierResets, 1);
    BatteryPowerManager::installHooks(restored);
}

}  // namespace
}  // namespace quillet
