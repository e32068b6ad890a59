/*
 * Exercises the installed overlay services from the outside, as the overlay windows call them, on
 * a simulated desktop. The fixture holds the wiring, so the services are in place before a test
 * body starts. Coroutine services are spawned on the main queue and the runtime is run until idle
 * before their result is read. The tests change process-wide objects, such as the model repository
 * and the sync coordinator, and have to put them back.
 */
#include "app/overlay_services_wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "models/model_repository.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_settings.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_test.h"
#include "runtime/runtime_test_support.h"
#include "statusmenu/status_menu_actions.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {
namespace {

using State = OverlayServices::AccessoryMenuState;

// Stands in for the sync engine and counts how often a refresh was asked for; it finishes without
// waiting for anything.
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
        // The order matters: the manager is reset while the models folder is a path that does not
        // exist, and pending work runs before the maker is taken away. Only then do the folder and
        // the default model go back to unset.
        repository.setModelsDirectoryPath(std::filesystem::path("/nonexistent"));
        repository.resetCompletionManager();
        runtime.runUntilIdle();
        ModelRepository::installCompletionManagerMaker(nullptr);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
        // Work queued by the changes above runs here, inside this test, and not in the next one.
        runtime.runUntilIdle();
    }
    std::optional<State> menuState() {
        // Goes through the installed table, not through the wiring's own functions, so it also
        // proves that the wiring installed them.
        auto task = Task<std::optional<State>>::spawn(mainQueue(), OverlayServices::installed().accessoryMenuState);
        runtime.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.get();
    }

    // Members are destroyed after the destructor's body, so the services are still installed while
    // the clean-up above runs the queue.
    OverlayServicesWiring wiring;
};

TEST_F(OverlayServicesWiringTest, TheMenuReadsTheRepositorysManagerAndNothingWithoutOne) {
    // No manager has been made yet, so the service answers with no state at all, which is not the
    // same as a state with empty fields.
    EXPECT_FALSE(menuState());

    ModelRepository& repository = ModelRepository::shared();
    const testing::ScopedModelsFolder models;
    repository.setDefaultModel(testing::specNamed("tiny-llama3"));
    // The repository builds its manager through this maker, so it has to be installed before the
    // reset that asks for one.
    ModelRepository::installCompletionManagerMaker(
        [](const ModelSpec& model, std::int64_t length) { return std::make_shared<CompletionManager>(model, length); });
    ASSERT_TRUE(repository.resetCompletionManager());
    const auto manager = repository.completionManager();
    ASSERT_TRUE(manager);
    // Set on the manager and read back through the service below, so both values have to pass
    // through the status menu's reader.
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
    // The earlier coordinator is kept and put back at the end, as the slot is shared by the whole
    // process.
    const auto previous = CloudSyncCoordinator::install(coordinator);
    // The service was not wired again: it finds the new coordinator because it looks it up on each
    // call.
    refresh = Task<void>::spawn(mainQueue(), OverlayServices::installed().refreshPauseReason);
    runtime.runUntilIdle();
    EXPECT_TRUE(refresh.isFinished());
    EXPECT_EQ(coordinator->refreshes, 1);
    CloudSyncCoordinator::install(previous);
}

// The accessory button's menu as the application wires it: the section for the editor in
// front, and "Hide this Button", which takes every accessory button away until the setting is
// turned on again and the overlays place one.
TEST_F(OverlayServicesWiringTest, HideThisButtonTakesEveryAccessoryButtonAway) {
    ModelRepository& repository = ModelRepository::shared();
    const testing::ScopedModelsFolder models;
    repository.setDefaultModel(testing::specNamed("tiny-llama3"));
    ModelRepository::installCompletionManagerMaker(
        [](const ModelSpec& model, std::int64_t length) { return std::make_shared<CompletionManager>(model, length); });
    ASSERT_TRUE(repository.resetCompletionManager());
    const StatusMenuActionsWiring actions;
    // The height of 900 is used again below to turn the window's position into a mouse position.
    sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
    NSApplication::shared().setActivationPolicy(NSApplication::ActivationPolicy::accessory);
    auto& editor = sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"});
    sim.desktop().activate(editor);
    runtime.runUntilIdle();
    const auto overlays = std::make_shared<CompletionOverlayManager>();
    // A second manager shows that the menu item works through the shared setting and not just on
    // the window that was clicked.
    const auto other = std::make_shared<CompletionOverlayManager>();
    overlays->showAccessoryButton({100, 400, 300, 40}, std::nullopt);
    other->showAccessoryButton({600, 400, 300, 40}, std::nullopt);
    ASSERT_TRUE(overlays->accessoryButtonsWindow->isVisible());

    std::vector<std::string> menus;
    // Answers the menu by the title of the item to choose, after keeping a dump of what was shown.
    sim.modal().onMenu([&](const NSMenu& menu) -> std::optional<sim::SimModal::MenuChoice> {
        menus.push_back(testing::dumpMenu(menu));
        return "Hide this Button";
    });
    const CGRect frame = overlays->accessoryButtonsWindow->frame();
    // Window frames count y from the bottom of the screen and the mouse from the top, so y is
    // flipped: a window centred at 420 is clicked at 900 - 420 = 480.
    sim.desktop().mouse().click({frame.midX(), 900 - frame.midY()}, 0);
    runtime.runUntilIdle();
    // The handler refers to the local list of menus, so it is removed before that list goes away.
    sim.modal().onMenu(nullptr);
    // Checked before menus[0] is read; a click that missed the button would leave the list empty.
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_NE(menus[0].find("Disable Completions in Editor\n"), std::string::npos) << menus[0];
    // One string covers the order and the separators too: the hide item stands alone between two
    // lines, with the settings item after it.
    EXPECT_NE(menus[0].find("---\nHide this Button\n---\nQuillet Settings [⌘,]\n"), std::string::npos) << menus[0];
    EXPECT_FALSE(OverlaySettings::accessoryButtonEnabled().value());
    EXPECT_FALSE(overlays->accessoryButtonsWindow->isVisible());
    EXPECT_FALSE(other->accessoryButtonsWindow->isVisible());

    // "Show Accessory Button Again" is the same action: the setting returns, the windows stay out.
    StatusMenuActionHandler handler;
    NSMenuItem again("Show Accessory Button Again");
    // Performs the action directly, without a menu; the setting was false after the click, so the
    // toggle brings it back to true.
    handler.perform("toggleAccessoryButtons:", again);
    EXPECT_TRUE(OverlaySettings::accessoryButtonEnabled().value());
    EXPECT_FALSE(overlays->accessoryButtonsWindow->isVisible());
    // Clears the value the two toggles left behind, so that later tests start from the setting's
    // default.
    OverlaySettings::accessoryButtonEnabled().reset();
}

}  // namespace
}  // namespace quillet
