#include "app/overlay_services_wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "completion/manager/completion_manager.h"
#include "models/model_repository.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_test.h"
#include "runtime/runtime_test_support.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {
namespace {

using State = OverlayServices::AccessoryMenuState;

class CountingCoordinator final : public CloudSyncCoordinator {
public:
    void requestPump(bool) override {}
    Task<void> refreshPauseReason() override {
        ++refreshes;
        co_return;
    }
    int refreshes = 0;
};

class OverlayServicesWiringTest : public sim::SimTest {
protected:
    ~OverlayServicesWiringTest() override {
        ModelRepository& repository = ModelRepository::shared();
        repository.setModelsDirectoryPath(std::filesystem::path("/nonexistent"));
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
    std::optional<State> menuState() {
        auto task = Task<std::optional<State>>::spawn(mainQueue(), OverlayServices::installed().accessoryMenuState);
        runtime.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.get();
    }

    OverlayServicesWiring wiring;
};

TEST_F(OverlayServicesWiringTest, TheMenuReadsTheRepositorysManagerAndNothingWithoutOne) {
    EXPECT_FALSE(menuState());

    ModelRepository& repository = ModelRepository::shared();
    const testing::ScopedModelsFolder models;
    repository.setDefaultModel(testing::specNamed("tiny-llama3"));
    ModelRepository::installCompletionManagerMaker(
        [](const ModelSpec& model, std::int64_t length) { return std::make_shared<CompletionManager>(model, length); });
    ASSERT_TRUE(repository.resetCompletionManager());
    const auto manager = repository.completionManager();
    ASSERT_TRUE(manager);
    manager->allCompletionsDisabledUntil.exchange(Date{2000});
    manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.exchange({{"com.apple.TextEdit", Date{3000}}});
    const auto state = menuState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->allCompletionsDisabledUntil, Date{2000});
    EXPECT_EQ(state->applicationsTemporarilyInadmissibleForAutomaticCompletion.size(), 1u);
    EXPECT_EQ(state->domain, std::nullopt);  // no field, no context
}

TEST_F(OverlayServicesWiringTest, ThePauseReasonIsRefreshedWhenTheSyncRuns) {
    auto refresh = Task<void>::spawn(mainQueue(), OverlayServices::installed().refreshPauseReason);
    runtime.runUntilIdle();
    EXPECT_TRUE(refresh.isFinished());  // no coordinator: at once

    const auto coordinator = std::make_shared<CountingCoordinator>();
    const auto previous = CloudSyncCoordinator::install(coordinator);
    refresh = Task<void>::spawn(mainQueue(), OverlayServices::installed().refreshPauseReason);
    runtime.runUntilIdle();
    EXPECT_TRUE(refresh.isFinished());
    EXPECT_EQ(coordinator->refreshes, 1);
    CloudSyncCoordinator::install(previous);
}

}  // namespace
}  // namespace quillet
