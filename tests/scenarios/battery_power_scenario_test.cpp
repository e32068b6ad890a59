// The battery power manager as start-up wires it, on the simulated platform: the real model
// repository with its completion managers, their focus tracking on CompletionManagerActor,
// the battery settings and the maximum completion length.
#include <gtest/gtest.h>

#include <filesystem>

#include "accessibility/max_completion_length.h"
#include "app/battery_power_wiring.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/runtime_test_support.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Reason = CompletionAccessibilityMonitor::MonitoringSuspensionReason;

class BatteryPowerManagerScenario : public sim::SimTest {
protected:
    void SetUp() override {
        repository.setModelsDirectoryPath(models.path());
        repository.setDefaultModel(modelInfo);
        // A generated model under the name the repository looks for: create loads it.
        std::filesystem::create_symlink(quillet::testing::generatedModelsDir() / "tiny-llama3.gguf",
                                        models.path() / modelInfo.fileName());
        maxCompletionLengthSetting().setValue(7);
        settings.shorterCompletions->setValue(true);
        settings.disableAutoActivation->setValue(true);
    }
    void TearDown() override {
        wiring.reset();
        repository.setModelsDirectoryPath(models.path() / "none");
        repository.resetCompletionManager();
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
        maxCompletionLengthSetting().reset();
        settings.shorterCompletions->reset();
        settings.disableAutoActivation->reset();
    }

    ModelRepository& repository = ModelRepository::shared();
    const BatteryPowerManager::Settings& settings = BatteryPowerManager::Settings::shared();
    testing::TempDir models;
    const ModelSpec modelInfo{.identifier = "tiny", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    // A manager made over a database installs the shared typing-history collector: put back
    // what was there.
    ScopedInstall<std::shared_ptr<TrainingDataCollector>> collector_{&TrainingDataCollector::install,
                                                                     TrainingDataCollector::shared()};
    std::unique_ptr<BatteryPowerWiring> wiring;
};

TEST_F(BatteryPowerManagerScenario, UnpluggingClampsAndSuspendsAndPluggingInRestoresBoth) {
    wiring = std::make_unique<BatteryPowerWiring>();
    BatteryPowerManager::shared()->start();            // as the launch does after the wiring
    ASSERT_TRUE(repository.resetCompletionManager());  // as the shell does once it may
    const auto before = repository.completionManager();
    EXPECT_EQ(before->completionLength(), 7);

    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    const auto onBattery = repository.completionManager();
    ASSERT_NE(onBattery, before) << "rebuilt for the shorter length";
    EXPECT_EQ(onBattery->completionLength(), 4);
    EXPECT_EQ(repository.lastInstantiatedCompletionLength, 4);
    EXPECT_EQ(onBattery->accessibilityMonitor->suspensionReasons(), std::set<Reason>{Reason::battery});
    EXPECT_TRUE(BatteryPowerManager::shared()->isAutoActivationDisabled());

    sim.system().setOnBattery(false);
    runtime.runUntilIdle();
    const auto pluggedIn = repository.completionManager();
    ASSERT_NE(pluggedIn, onBattery);
    EXPECT_EQ(pluggedIn->completionLength(), 7);
    EXPECT_FALSE(pluggedIn->accessibilityMonitor->isSuspended());
    EXPECT_EQ(pluggedIn->restartCount(), 1);
    EXPECT_FALSE(BatteryPowerManager::shared()->isAutoActivationDisabled());
}

TEST_F(BatteryPowerManagerScenario, CompletionsForcedOnKeepTheFocusTrackingOnBattery) {
    settings.shorterCompletions->setValue(false);
    wiring = std::make_unique<BatteryPowerWiring>();
    BatteryPowerManager::shared()->start();  // as the launch does after the wiring
    ASSERT_TRUE(repository.resetCompletionManager());
    const auto manager = repository.completionManager();
    // After the start-up, whose focus tracking ends any field session (and the flag with it).
    runtime.runUntilIdle();
    manager->userForceActivatedCompletions = true;

    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_EQ(repository.completionManager(), manager) << "same model, same length";
    EXPECT_FALSE(manager->accessibilityMonitor->isSuspended());

    sim.system().setOnBattery(false);
    runtime.runUntilIdle();
    EXPECT_EQ(manager->restartCount(), 1);
}

}  // namespace
}  // namespace quillet
