/*
 * Exercises the shared ModelRepository: which models it offers, which one it selects on battery or
 * external power, and what resetting its completion manager records and builds. The fixture points
 * that singleton at a temporary folder, gives it a default model and installs a maker that logs
 * its calls in built, so a test can see what was constructed and with what length. A model becomes
 * downloaded when a test writes a file under its fileName(). The repository and the battery
 * manager outlive a single test, so TearDown has to undo what SetUp and the tests changed.
 */
#include "models/model_repository.h"

#include <gtest/gtest.h>

#include <fstream>

#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "models/model_recommendation.h"
#include "platform/sim/sim_test.h"
#include "preferences/system/battery_power_manager.h"
#include "support/test_env.h"

namespace quillet {
namespace {

struct BuiltManager {
    ModelSpec modelInfo;
    std::int64_t length;
};

class ModelRepositoryTest : public sim::SimTest {
protected:
    void SetUp() override {
        repository.setModelsDirectoryPath(folder.path());
        repository.setDefaultModel(defaultSpec);
        // Started here, so that it reads this test's power source.
        BatteryPowerManager::shared()->start();
    }
    void TearDown() override {
        BatteryPowerManager::shared()->stop();
        ModelRepository::installCompletionManagerMaker(nullptr);
        // The reset is pointed at a path where nothing was downloaded, so it drops whatever
        // manager the test left without building another. It also records a model name and length,
        // which is why those two fields are cleared after it and not before.
        repository.setModelsDirectoryPath(folder.path() / "none");
        repository.resetCompletionManager();  // nothing downloaded there: no manager left
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
    }
    // ModelSpec::isDownloaded only asks whether the file exists, so four bytes are enough whatever
    // size the spec gives. The temporary stream is closed at the end of the statement, so the file
    // is complete on return.
    void download(const ModelSpec& modelInfo) { std::ofstream(folder.path() / modelInfo.fileName()) << "gguf"; }
    // The shared battery manager, on battery with this battery model.
    void onBatteryWithModel(const std::string& key) {
        sim.system().setOnBattery(true);
        // Run until idle, so that work posted by the power change is done before the test looks at
        // the repository.
        runtime.runUntilIdle();
        BatteryPowerManager::Settings::shared().batteryModel->setValue(key);
    }

    ModelRepository& repository = ModelRepository::shared();
    testing::TempDir folder;
    const ModelSpec defaultSpec{
        .identifier = "my-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    // One of the recommendation's candidates.
    const ModelSpec batterySpec = ModelSpec::recommendationCandidates().back().model;
    // Declared before maker: members are destroyed in reverse order, so this vector outlives the
    // member whose lambda appends to it.
    std::vector<BuiltManager> built;
    ScopedInstall<ModelRepository::CompletionManagerMaker> maker{
        &ModelRepository::installCompletionManagerMaker,
        [this](const ModelSpec& modelInfo, std::int64_t length) -> std::shared_ptr<CompletionManager> {
            // Logged in call order, so built.back() is what the latest successful reset asked for.
            built.push_back({modelInfo, length});
            return std::make_shared<CompletionManager>(modelInfo, length);
        }};
};

TEST_F(ModelRepositoryTest, TheSetDefaultModelIsOnOfferBesideTheCandidates) {
    const auto models = repository.availableModels();
    // The default is not a candidate here, so it adds one entry, at the end: five candidates give
    // six models.
    EXPECT_EQ(models.size(), ModelSpec::recommendationCandidates().size() + 1);
    EXPECT_EQ(models.back(), defaultSpec);
    // A default that is itself a candidate is not listed twice, so the count drops back to five.
    repository.setDefaultModel(batterySpec);
    EXPECT_EQ(repository.availableModels().size(), ModelSpec::recommendationCandidates().size());
}

TEST_F(ModelRepositoryTest, TheBatteryModelIsSelectedOnlyOnBatteryAndWhenDownloaded) {
    EXPECT_EQ(repository.selectedModel(), defaultSpec);
    onBatteryWithModel(batterySpec.key());
    EXPECT_EQ(repository.selectedModel(), defaultSpec) << "not downloaded";
    download(batterySpec);
    EXPECT_EQ(repository.selectedModel(), batterySpec);
    BatteryPowerManager::Settings::shared().batteryModel->setValue("no-such-model");
    EXPECT_EQ(repository.selectedModel(), defaultSpec) << "not on offer";
    // The usable key is put back before the power changes, so that external power is the only
    // reason left for the default to be selected.
    BatteryPowerManager::Settings::shared().batteryModel->setValue(batterySpec.key());
    sim.system().setOnBattery(false);
    runtime.runUntilIdle();
    EXPECT_EQ(repository.selectedModel(), defaultSpec) << "on external power";
    BatteryPowerManager::Settings::shared().batteryModel->reset();
}

TEST_F(ModelRepositoryTest, AResetRecordsTheModelAndLengthAndBuildsOnlyForADownloadedModel) {
    EXPECT_FALSE(repository.resetCompletionManager());
    // The name and length are recorded even though nothing could be built: the key here is
    // "my-model-Q8_0".
    EXPECT_EQ(repository.lastInstantiatedModelName, defaultSpec.key());
    EXPECT_EQ(repository.lastInstantiatedCompletionLength, 4);
    EXPECT_FALSE(repository.completionManager());
    EXPECT_TRUE(built.empty());

    download(defaultSpec);
    EXPECT_TRUE(repository.resetCompletionManager());
    EXPECT_TRUE(repository.completionManager());
    EXPECT_TRUE(repository.hasActiveModel);
    // The earlier failed reset never reached the maker, hence one entry. ASSERT stops the test
    // otherwise, since built[0] is read below.
    ASSERT_EQ(built.size(), 1u);
    // The earlier-input configuration is the settings' at the reset.
    ModelSpec expected = defaultSpec;
    expected.customProperties.promptTemplates.config = PromptTemplates::Config::current();
    EXPECT_EQ(built[0].modelInfo, expected);

    // On battery with shorter completions, the length is clamped.
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    BatteryPowerManager::Settings::shared().shorterCompletions->setValue(true);
    EXPECT_TRUE(repository.resetCompletionManager());
    // The 4 recorded earlier becomes 2, and the maker receives the same clamped number that the
    // repository records.
    EXPECT_EQ(repository.lastInstantiatedCompletionLength, 2);
    EXPECT_EQ(built.back().length, 2);
    BatteryPowerManager::Settings::shared().shorterCompletions->reset();

    // Without a maker nothing can be built; the old manager is dropped all the same.
    ModelRepository::installCompletionManagerMaker(nullptr);
    EXPECT_FALSE(repository.resetCompletionManager());
    EXPECT_FALSE(repository.completionManager());
    EXPECT_FALSE(repository.hasActiveModel);
}

}  // namespace
}  // namespace quillet
