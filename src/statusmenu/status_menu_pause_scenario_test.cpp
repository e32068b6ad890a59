// Pausing and resuming on the simulated desktop with the phrase model: the person chooses from
// the status menu, or presses the global shortcuts, while typing in an editor; suggestions stop
// and come back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/accept_desktop_test_support.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/installed.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_modal.h"
#include "preferences/preferences_holder.h"
#include "runtime/runtime_test_support.h"
#include "statusmenu/status_item.h"
#include "statusmenu/status_menu_actions.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kHotKeyFlags = ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;

// The repository holds the test's manager; it neither starts nor stops it.
class BorrowedLifecycle final : public ManagedCompletionManager {
public:
    void start() override {}
    void stop() override {}
};

class StatusMenuPauseScenarioTest : public testing::AcceptDesktopTest {
protected:
    StatusMenuPauseScenarioTest() {
        const auto& preferences = MainAppPreferences::sharedInstance();
        preferences.setValue<Bytes>(Shortcut(kVK_ANSI_G, kHotKeyFlags).archive(),
                                    ShortcutPreferenceKeys::globalToggleShortcutKey);
        preferences.setValue<Bytes>(Shortcut(kVK_ANSI_P, kHotKeyFlags).archive(),
                                    ShortcutPreferenceKeys::temporaryToggleShortcutKey);
        // The repository's model is the one the manager runs, so that a reload finds its file.
        repository.setModelsDirectoryPath(testing::generatedModelsDir());
        repository.setDefaultModel(testing::specNamed("phrase-qwen2"));
        repository.resetCompletionManager();
        repository.showStatusItem();
        listener = ShortcutListener::create();
        runtime.runUntilIdle();
    }
    ~StatusMenuPauseScenarioTest() override {
        listener->unbindAppLifetimeShortcuts();
        sim.modal().onMenu(nullptr);
        repository.setModelsDirectoryPath(sim.home() / "none");
        repository.resetCompletionManager();
        runtime.runUntilIdle();
        if (repository.statusItem) repository.statusItem->isVisible = false;
        repository.statusItem.reset();
        repository.applyGlobalDisable(std::nullopt);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        const auto& preferences = MainAppPreferences::sharedInstance();
        for (const auto key :
             {ShortcutPreferenceKeys::globalToggleShortcutKey, ShortcutPreferenceKeys::temporaryToggleShortcutKey}) {
            preferences.setValue<Bytes>(std::nullopt, key);
        }
        runtime.runUntilIdle();
    }

    // Clicks the status item and chooses the item at the path.
    void chooseFromStatusMenu(sim::SimModal::MenuChoice choice) {
        sim.modal().onMenu([choice](const NSMenu&) -> std::optional<sim::SimModal::MenuChoice> { return choice; });
        ASSERT_TRUE(sim.desktop().mouse().clickStatusItem(*repository.statusItem, NSEventMaskLeftMouseUp));
        settle();
        sim.modal().onMenu(nullptr);
        const auto menus = sim.modal().presentedMenus();
        ASSERT_FALSE(menus.empty());
        ASSERT_TRUE(menus.back().answered) << choice.path.back();
    }
    // Keys typed one by one; how many of them met a suggestion.
    int keysWithASuggestion(const std::string& keys) {
        int shownCount = 0;
        for (const char key : keys) {
            typeKeys(std::string(1, key));
            if (shown()) ++shownCount;
        }
        return shownCount;
    }
    bool dimmed() { return repository.statusItem->button().appearsDisabled(); }

    ModelRepository& repository = ModelRepository::shared();
    ScopedInstall<ModelRepository::StatusItemHooks> hooks{&ModelRepository::installStatusItemHooks, statusItemHooks()};
    ScopedInstall<ModelRepository::CompletionManagerMaker> maker{
        &ModelRepository::installCompletionManagerMaker, [this](const ModelSpec&, std::int64_t) {
            MadeCompletionManager made;
            made.manager = manager;
            made.lifecycle = std::make_shared<BorrowedLifecycle>();
            return made;
        }};
    StatusMenuActionsWiring wiring;
    std::shared_ptr<ShortcutListener> listener;
};

TEST_F(StatusMenuPauseScenarioTest, TheFrontApplicationPausedFromTheMenuForFiveMinutes) {
    ASSERT_TRUE(manager);
    ASSERT_EQ(repository.completionManager(), manager);
    openField("Hello", " ");
    typeKeys("w");
    ASSERT_TRUE(shown()) << "the phrase model suggests";

    chooseFromStatusMenu({"Disable Completions in Editor", "For the next 5 minutes"});
    EXPECT_FALSE(shown()) << "hidden at once";
    EXPECT_EQ(keysWithASuggestion("or"), 0);

    runtime.advance(300s);
    settle();
    EXPECT_EQ(keysWithASuggestion("ld,"), 3) << "back once the five minutes have passed";
}

TEST_F(StatusMenuPauseScenarioTest, AGlobalPauseFromTheMenuDimsTheItemUntilCompletionsAreEnabled) {
    ASSERT_TRUE(manager);
    openField("Hello", " ");
    typeKeys("w");
    ASSERT_TRUE(shown());
    EXPECT_FALSE(dimmed());

    chooseFromStatusMenu({"Disable Completions Globally", "Indefinitely"});
    EXPECT_TRUE(dimmed());
    EXPECT_EQ(keysWithASuggestion("or"), 0);
    runtime.advance(2h);
    settle();
    EXPECT_TRUE(dimmed()) << "no expiry for an indefinite pause";

    chooseFromStatusMenu("Enable Completions");
    EXPECT_FALSE(dimmed());
    EXPECT_EQ(keysWithASuggestion("ld,"), 3);
}

TEST_F(StatusMenuPauseScenarioTest, TheGlobalShortcutsPauseAndResume) {
    ASSERT_TRUE(manager);
    openField("Hello", " ");
    typeKeys("w");
    ASSERT_TRUE(shown());

    pressKey(kVK_ANSI_G, kHotKeyFlags);
    EXPECT_TRUE(dimmed());
    EXPECT_EQ(keysWithASuggestion("o"), 0);
    pressKey(kVK_ANSI_G, kHotKeyFlags);
    EXPECT_FALSE(dimmed());
    EXPECT_EQ(keysWithASuggestion("r"), 1);

    pressKey(kVK_ANSI_P, kHotKeyFlags);
    EXPECT_FALSE(dimmed()) << "only the application is paused";
    EXPECT_EQ(keysWithASuggestion("l"), 0);
    pressKey(kVK_ANSI_P, kHotKeyFlags);
    EXPECT_EQ(keysWithASuggestion("d,"), 2);
    EXPECT_EQ(fieldText(), "Hello world,");
}

}  // namespace
}  // namespace quillet
