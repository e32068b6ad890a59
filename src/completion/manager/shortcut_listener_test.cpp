/*
 * Drives the shortcut listener against a simulated desktop: tests write shortcuts into the user
 * defaults, press keys, and look at what is registered, stored, logged or typed. The fixture can
 * also build a real completion manager through the shared repository, and undoes that afterwards
 * because the repository outlives each test. Work that the listener queues is run by draining the
 * runtime before the results are checked. The tests go from the onboarding defaults and the launch
 * check through binding, links and pausing to the actions and the keyboard-layout queries.
 */
#include "completion/manager/shortcut_listener.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_toggles.h"
#include "completion/manager/keyboard_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "models/model_repository.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/events/events_backend.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut_binder.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/events/uc_key_translate.h"
#include "platform/sim/sim_modal.h"
#include "preferences/urlcommands/update_preference_from_url_command.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;
constexpr auto kOption = ModifierFlags::option;
constexpr auto kControl = ModifierFlags::control;
constexpr auto kCommand = ModifierFlags::command;
constexpr auto kShift = ModifierFlags::shift;
constexpr auto kAllThree = kControl | kOption | kCommand;

// Reads the user defaults directly instead of through the listener's own preference access, so the
// expectations do not lean on the code under test. Undecodable bytes read as nothing, just like an
// absent value.
std::optional<Shortcut> stored(std::string_view key) {
    const auto data = UserDefaults::standard().dataForKey(key);
    return data ? Shortcut::unarchive(*data) : std::nullopt;
}
// Overwrites unconditionally, unlike storeShortcut with onlyIfAbsent. While a key is bound, such a
// write also makes the binder rebind it, which the later tests rely on.
void store(std::string_view key, const Shortcut& shortcut) {
    UserDefaults::standard().setObject(PropertyList(shortcut.archive()), key);
}

// Stands in for the real toggles and keeps the order of the calls, with the seconds written into
// the entry: a 60-second pause reads "app 60".
class RecordingToggles final : public CompletionToggles {
public:
    void toggleCompletionsGlobally() override { calls.push_back("global"); }
    void toggleCompletionsForCurrentApp(std::int64_t seconds) override {
        calls.push_back("app " + std::to_string(seconds));
    }
    std::vector<std::string> calls;
};

class ShortcutListenerTest : public testing_support::KeyboardTest {
protected:
    void TearDown() override {
        // The repository is shared by the whole process, so a manager made here has to be
        // dismantled before the next test. Tests that made none skip this.
        if (managerMade) {
            // Points at a folder that is not there, so that the reset below finds no model and
            // does not build another manager. The override and the default model are cleared only
            // after that.
            repository.setModelsDirectoryPath(folder.path() / "none");
            repository.resetCompletionManager();
            repository.setModelsDirectoryPath(std::nullopt);
            repository.setDefaultModel(std::nullopt);
            repository.lastInstantiatedModelName.reset();
            repository.lastInstantiatedCompletionLength.reset();
            repository.hasActiveModel = false;
        }
        // The base fixture goes last, once nothing of the manager is left in the repository.
        testing_support::KeyboardTest::TearDown();
    }

    // The repository's completion manager, built through a maker as start-up builds it.
    std::shared_ptr<CompletionManager> makeCompletionManager() {
        // Set before anything else, so the clean-up also runs when a later step of this method
        // fails.
        managerMade = true;
        repository.setModelsDirectoryPath(folder.path());
        repository.setDefaultModel(model);
        // The folder, the default model and its file all have to be in place before the reset,
        // which is what asks for the manager. The content is a placeholder.
        std::ofstream(folder.path() / model.fileName()) << "gguf";
        // The maker is installed only until this method returns. The manager lives on because the
        // repository holds it.
        const ScopedInstall maker(&ModelRepository::installCompletionManagerMaker,
                                  [](const ModelSpec& info, std::int64_t length) {
                                      return std::make_shared<CompletionManager>(info, length);
                                  });
        EXPECT_TRUE(repository.resetCompletionManager());
        return repository.completionManager();
    }

    // Sorted by key code and then by modifiers, so expected lists do not depend on the order of
    // registration.
    std::vector<Shortcut> registered() const {
        auto shortcuts = ShortcutMonitor::shared().registeredShortcuts();
        std::sort(shortcuts.begin(), shortcuts.end(), [](const Shortcut& a, const Shortcut& b) {
            return std::pair(a.keyCode(), a.modifierFlags()) < std::pair(b.keyCode(), b.modifierFlags());
        });
        return shortcuts;
    }

    ModelRepository& repository = ModelRepository::shared();
    testing::TempDir folder;
    const ModelSpec model{.identifier = "keys-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    bool managerMade = false;
};

// Each case sets layout, keyboard type and enabled layouts, and expects either the full set of
// defaults built on one key or the Tab default alone.
TEST_F(ShortcutListenerTest, OnboardingDefaultsFollowTheKeyLeftOfOne) {
    struct Case {
        const char* name;
        const char* layout;
        std::uint8_t keyboardType;
        std::vector<std::string> alsoEnabled;
        std::optional<CGKeyCode> key;  // none: only the Tab default
    };
    // The key has to satisfy two conditions: the keyboard type must name one (ANSI or ISO), and
    // each enabled layout must type an allowed character with it. The last two cases fail the
    // first condition, the French ones the second.
    const Case cases[] = {
        {"U.S. on ANSI types a grave accent", "com.apple.keylayout.US", kKeyboardTypeANSI, {}, kVK_ANSI_Grave},
        {"British on ISO types a section sign", "com.apple.keylayout.British", kKeyboardTypeISO, {}, kVK_ISO_Section},
        {"German on ISO types a circumflex", "com.apple.keylayout.German", kKeyboardTypeISO, {}, kVK_ISO_Section},
        {"French on ISO types an at sign", "com.apple.keylayout.French", kKeyboardTypeISO, {}, std::nullopt},
        {"another enabled layout types something else",
         "com.apple.keylayout.British",
         kKeyboardTypeISO,
         {"com.apple.keylayout.French"},
         std::nullopt},
        {"every enabled layout types an allowed character",
         "com.apple.keylayout.British",
         kKeyboardTypeISO,
         {"com.apple.keylayout.German"},
         kVK_ISO_Section},
        {"JIS has no such key", "com.apple.keylayout.ABC", kKeyboardTypeJIS, {}, std::nullopt},
        {"an unknown keyboard", "com.apple.keylayout.US", 7, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults keep what is already stored, so without emptying the domain the first case's
        // shortcuts would still be there in the later ones.
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standard().domainName());
        sim.desktop().keyboard().setLayout(c.layout);
        sim.desktop().keyboard().setKeyboardType(c.keyboardType);
        // These come on top of the current layout: British with French added is asked for both
        // characters.
        sim.desktop().keyboard().setEnabledLayouts(c.alsoEnabled);
        ShortcutListener::installDefaultShortcuts();
        EXPECT_EQ(stored(Keys::acceptNextWordShortcutKey), Shortcut(kVK_Tab, 0));
        if (!c.key) {
            // The veto covers all three key-based defaults together, never just some of them.
            EXPECT_EQ(stored(Keys::acceptFullCompletionShortcutKey), std::nullopt);
            EXPECT_EQ(stored(Keys::forceActivateShortcutKey), std::nullopt);
            EXPECT_EQ(stored(Keys::temporaryToggleShortcutKey), std::nullopt);
            continue;
        }
        EXPECT_EQ(stored(Keys::acceptFullCompletionShortcutKey), Shortcut(*c.key, 0));
        EXPECT_EQ(stored(Keys::forceActivateShortcutKey), Shortcut(*c.key, kControl));
        EXPECT_EQ(stored(Keys::temporaryToggleShortcutKey), Shortcut(*c.key, kAllThree));
        // The global toggle gets no default on any keyboard; it stays unset until the user records
        // one.
        EXPECT_EQ(stored(Keys::globalToggleShortcutKey), std::nullopt);
    }
}

// Checks that stored values survive, and that the temporary toggle is derived from the stored
// force-activate shortcut and not from the default one.
TEST_F(ShortcutListenerTest, DefaultsNeverOverwriteWhatIsStored) {
    store(Keys::acceptNextWordShortcutKey, Shortcut(kVK_F2, 0));
    store(Keys::forceActivateShortcutKey, Shortcut(kVK_F5, kOption));
    ShortcutListener::installDefaultShortcuts();
    EXPECT_EQ(stored(Keys::acceptNextWordShortcutKey), Shortcut(kVK_F2, 0));
    EXPECT_EQ(stored(Keys::forceActivateShortcutKey), Shortcut(kVK_F5, kOption));
    // The toggle takes F5 from the stored shortcut. Its Option is already among the three added
    // modifiers, so the result is exactly Control, Option and Command.
    EXPECT_EQ(stored(Keys::temporaryToggleShortcutKey), Shortcut(kVK_F5, kAllThree));

    // The second run finds a stored toggle and leaves it, although F9 with Shift has nothing in
    // common with the force-activate shortcut.
    store(Keys::temporaryToggleShortcutKey, Shortcut(kVK_F9, kShift));
    ShortcutListener::installDefaultShortcuts();
    EXPECT_EQ(stored(Keys::temporaryToggleShortcutKey), Shortcut(kVK_F9, kShift));
}

// Covers both shortcuts the derived toggle is compared with, first force-activate and then the
// global toggle.
TEST_F(ShortcutListenerTest, NoDerivedToggleThatEqualsAnotherAppLifetimeShortcut) {
    // A force-activate shortcut with all three modifiers would give the toggle the same combination.
    store(Keys::forceActivateShortcutKey, Shortcut(kVK_ANSI_Grave, kAllThree));
    ShortcutListener::installDefaultShortcuts();
    EXPECT_EQ(stored(Keys::temporaryToggleShortcutKey), std::nullopt);

    // Starts afresh for the second clash. Force-activate now gets its default, Control with the
    // grave key, and the toggle derived from it equals the stored global one.
    UserDefaults::standard().setPersistentDomain({}, UserDefaults::standard().domainName());
    store(Keys::globalToggleShortcutKey, Shortcut(kVK_ANSI_Grave, kAllThree));
    ShortcutListener::installDefaultShortcuts();
    EXPECT_EQ(stored(Keys::forceActivateShortcutKey), Shortcut(kVK_ANSI_Grave, kControl));
    EXPECT_EQ(stored(Keys::temporaryToggleShortcutKey), std::nullopt);
}

// A letter alone or with Shift is cleared, while a bare function key is kept. A second run must
// leave everything as it is.
TEST_F(ShortcutListenerTest, UnsafeAppLifetimeShortcutsAreClearedOnceAtLaunch) {
    testing_support::LogLines log(LogLevel::info);
    store(Keys::globalToggleShortcutKey, Shortcut(kVK_ANSI_K, 0));
    store(Keys::forceActivateShortcutKey, Shortcut(kVK_ANSI_K, kShift));
    store(Keys::temporaryToggleShortcutKey, Shortcut(kVK_F6, 0));
    ShortcutListener::clearUnsafeAppLifetimeShortcuts();
    EXPECT_EQ(stored(Keys::globalToggleShortcutKey), std::nullopt);
    EXPECT_EQ(stored(Keys::forceActivateShortcutKey), std::nullopt);
    EXPECT_EQ(stored(Keys::temporaryToggleShortcutKey), Shortcut(kVK_F6, 0));
    // The lines follow the order in which the check visits the keys, force-activate before the
    // global toggle, not the order in which they were stored above.
    EXPECT_EQ(
        log.containing("cleared unsafe"),
        (std::vector<std::string>{
            "ShortcutListener: cleared unsafe always-on shortcut for ShortcutListener_forceActivate (keyCode=40)",
            "ShortcutListener: cleared unsafe always-on shortcut for ShortcutListener_globalToggle (keyCode=40)"}));
    EXPECT_EQ(UserDefaults::standard().boolForKey(Keys::unsafeShortcutsCleared), true);
    EXPECT_EQ(UserDefaults::standard().boolForKey(Keys::unsafeShortcutCheckDone), true);

    // J would have been cleared by the first run. The done flag now ends the check at once, so the
    // value stays and the log still holds two lines.
    store(Keys::globalToggleShortcutKey, Shortcut(kVK_ANSI_J, 0));
    ShortcutListener::clearUnsafeAppLifetimeShortcuts();
    EXPECT_EQ(stored(Keys::globalToggleShortcutKey), Shortcut(kVK_ANSI_J, 0));
    EXPECT_EQ(log.containing("cleared unsafe").size(), 2u);
}

// The launch check has run once; a plain E is stored as force-activate afterwards (a confirmed
// link, another program). The next launch's check leaves it, but no bind or rebind registers an
// unsafe shortcut: the typing reaches the field whole.
TEST_F(ShortcutListenerTest, AnUnsafeShortcutStoredAfterTheLaunchCheckIsNeverBound) {
    testing_support::LogLines log;
    ShortcutListener::clearUnsafeAppLifetimeShortcuts();
    store(Keys::forceActivateShortcutKey, Shortcut(kVK_ANSI_E, 0));
    ShortcutListener::clearUnsafeAppLifetimeShortcuts();
    ASSERT_EQ(stored(Keys::forceActivateShortcutKey), Shortcut(kVK_ANSI_E, 0));

    // Created after the value was stored, so the refusal here comes from the first bind and not
    // from a rebind.
    const auto listener = ShortcutListener::create();
    EXPECT_TRUE(registered().empty());
    // The text contains the letter e several times; a registered plain E would take each of them
    // away from the field.
    sim.desktop().keyboard().type("seven letters here");
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(), "seven letters here");
    EXPECT_EQ(log.containing("refused unsafe"),
              std::vector<std::string>{"ShortcutListener: refused unsafe always-on shortcut for "
                                       "ShortcutListener_forceActivate (keyCode=14, modifiers=0); it stays unbound"});

    // Later writes of the stored values are rebinds, asked the same.
    const struct {
        std::string_view key;
        Shortcut shortcut;
        bool bound;
    } writes[] = {
        {Keys::globalToggleShortcutKey, Shortcut(kVK_ANSI_K, kShift), false},
        {Keys::temporaryToggleShortcutKey, Shortcut(kVK_Space, 0), false},
        {Keys::globalToggleShortcutKey, Shortcut(kVK_ANSI_K, kOption), true},
        {Keys::forceActivateShortcutKey, Shortcut(kVK_ANSI_E, kControl), true},
        {Keys::temporaryToggleShortcutKey, Shortcut(kVK_F6, 0), true},
        {Keys::forceActivateShortcutKey, Shortcut(kVK_ANSI_E, 0), false},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(std::string(write.key) + " " + write.shortcut.description());
        // Storing is enough to rebind. Nothing calls the listener, and the registration is checked
        // without draining the runtime first.
        store(write.key, write.shortcut);
        EXPECT_EQ(ShortcutMonitor::shared().isShortcutRegistered(write.shortcut), write.bound);
        EXPECT_EQ(ShortcutBinder::shared().registeredShortcut(std::string(write.key)),
                  write.bound ? std::optional(write.shortcut) : std::nullopt);
    }
    // Force-activate is missing because its last value was refused; the other two keep their last
    // admitted shortcuts.
    EXPECT_EQ(registered(), (std::vector<Shortcut>{Shortcut(kVK_ANSI_K, kOption), Shortcut(kVK_F6, 0)}));
    // One refusal from create() and three from the table: Shift-K, Space and the final plain E.
    EXPECT_EQ(log.containing("refused unsafe").size(), 4u);
    // The field still holds the text of the first round, which would otherwise be compared along
    // with the new one.
    field->text()->setText("");
    sim.desktop().keyboard().type("seven letters here");
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(), "seven letters here");
}

// A link that would store an unsafe always-on shortcut is refused with the reason before anything
// is offered; a safe one, and a plain key for a shortcut that is not always on, are offered.
TEST_F(ShortcutListenerTest, ALinkThatWouldStoreAnUnsafeAlwaysOnShortcutIsRefusedWithTheReason) {
    sim::SimModal modal;
    // The links as the program writes them for a stored value.
    auto linkFor = [](std::string_view key, const Shortcut& shortcut) {
        // The value is stored only so that the program can write its link, then removed again.
        // What is stored after handling therefore comes from the link alone.
        store(key, shortcut);
        auto link = UpdatePreferenceFromURLCommand::Command::url(MainAppPreferences::sharedInstance(), "main", key);
        UserDefaults::standard().removeObjectForKey(key);
        return link.value_or("");
    };
    const std::string refusal =
        "A shortcut that stays on in every application needs Command, Control or Option, or a function key; this "
        "one would take the key away from your typing everywhere.";
    for (const auto key :
         {Keys::forceActivateShortcutKey, Keys::temporaryToggleShortcutKey, Keys::globalToggleShortcutKey}) {
        // Shift does not count as a modifier that keeps a shortcut apart from typing, so both
        // forms must be refused.
        for (const Shortcut& unsafe : {Shortcut(kVK_ANSI_E, 0), Shortcut(kVK_ANSI_E, kShift)}) {
            SCOPED_TRACE(std::string(key) + " " + unsafe.description());
            // Drops the dialogs of the previous round, so that the count of one below belongs to
            // this link.
            modal.clearPresented();
            modal.queueAnswer("Apply");  // offered, but nothing asks to apply
            // Handling answers true for a refused link as well; only the dialog and the missing
            // stored value tell the refusal apart.
            EXPECT_TRUE(UpdatePreferenceFromURLCommand::handle(linkFor(key, unsafe)));
            EXPECT_EQ(stored(key), std::nullopt);
            const auto presented = modal.presented();
            ASSERT_EQ(presented.size(), 1u);
            EXPECT_EQ(presented[0].messageText,
                      "The preference \u201C" + std::string(key) + "\u201D cannot be set to this value from a link.");
            EXPECT_EQ(presented[0].informativeText, refusal);
            // With OK as the only button, the dialog leaves no way to apply the value after all.
            EXPECT_EQ(presented[0].buttons, std::vector<std::string>{"OK"});
        }
    }

    // A plain E is offered for the full accept but was refused for the always-on keys above, so
    // the rule depends on the key as well as on the shortcut.
    const struct {
        std::string_view key;
        Shortcut shortcut;
    } offered[] = {
        {Keys::forceActivateShortcutKey, Shortcut(kVK_ANSI_E, kControl)},
        {Keys::acceptFullCompletionShortcutKey, Shortcut(kVK_ANSI_E, 0)},
    };
    for (const auto& o : offered) {
        SCOPED_TRACE(o.key);
        modal.clearPresented();
        modal.queueAnswer("Apply");
        EXPECT_TRUE(UpdatePreferenceFromURLCommand::handle(linkFor(o.key, o.shortcut)));
        EXPECT_EQ(stored(o.key), o.shortcut);
        // Stops the test before the first dialog is read if none was shown.
        ASSERT_FALSE(modal.presented().empty());
        EXPECT_EQ(modal.presented()[0].buttons, (std::vector<std::string>{"Apply", "Cancel"}));
    }
}

TEST_F(ShortcutListenerTest, ACheckThatClearsNothingLeavesTheClearedFlagUnset) {
    store(Keys::globalToggleShortcutKey, Shortcut(kVK_ANSI_K, kOption));
    // Three bytes that are no archived shortcut: the check can judge nothing here, so it must
    // neither clear the key nor count it as cleared.
    UserDefaults::standard().setObject(PropertyList(Bytes{1, 2, 3}), Keys::forceActivateShortcutKey);
    ShortcutListener::clearUnsafeAppLifetimeShortcuts();
    EXPECT_EQ(stored(Keys::globalToggleShortcutKey), Shortcut(kVK_ANSI_K, kOption));
    // Absent, not false: the flag is written only after something was cleared.
    EXPECT_EQ(UserDefaults::standard().boolForKey(Keys::unsafeShortcutsCleared), std::nullopt);
    EXPECT_EQ(UserDefaults::standard().boolForKey(Keys::unsafeShortcutCheckDone), true);
}

// Follows the hot keys through pause, second pause and resume, then lets the recorder go away once
// while running and once while paused.
TEST_F(ShortcutListenerTest, PausingTwiceThenResumingRebindsAllThree) {
    const Shortcut force(kVK_ANSI_Grave, kControl), toggle(kVK_ANSI_Grave, kAllThree), global(kVK_F8, kCommand);
    store(Keys::forceActivateShortcutKey, force);
    store(Keys::temporaryToggleShortcutKey, toggle);
    store(Keys::globalToggleShortcutKey, global);
    store(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    // The manager has to be in the repository before the pause, which looks it up there to take
    // its shortcuts and windows away.
    const auto manager = makeCompletionManager();
    ASSERT_TRUE(manager);
    // The callbacks are empty because only the registrations count here; none of these shortcuts
    // is pressed.
    manager->shortcutManager->registerAcceptShortcuts(
        "com.apple.TextEdit", [] {}, [] {}, [] {}, [] {});
    manager->shortcutManager->registerIndexedCompletionShortcuts(0, 3, [](int) {});
    manager->shortcutManager->registerCancelShortcut([] {});
    // Puts a window on screen, so the test can see that pausing hides the manager's windows and
    // does not just drop its keys.
    manager->overlayManager->showGoogleDocsEnableAccessibilityPrompt({{10, 10}, {100, 20}}, std::nullopt);
    ASSERT_TRUE(manager->overlayManager->googleDocsEnableAccessibilityWindow->isVisible());

    const auto listener = ShortcutListener::create();
    EXPECT_EQ(ShortcutListener::current(), listener);
    // Twelve in all: the three app-lifetime shortcuts, then two for accepting, six for the indexed
    // completions and one for cancelling.
    EXPECT_EQ(registered().size(), 3u + 2u + 6u + 1u);

    listener->setHotKeysPaused(true);
    EXPECT_TRUE(registered().empty());
    EXPECT_FALSE(manager->overlayManager->googleDocsEnableAccessibilityWindow->isVisible());
    EXPECT_FALSE(manager->shortcutManager->cancelShortcutRegistered());
    // The repeated pause must change nothing, and a single resume afterwards must be enough.
    listener->setHotKeysPaused(true);
    EXPECT_TRUE(registered().empty());

    listener->setHotKeysPaused(false);
    // Just the three come back; the nine shortcuts of the manager do not return with the resume.
    EXPECT_EQ(registered(), (std::vector<Shortcut>{force, toggle, global}));
    ShortcutListener::recorderWentAway();  // not paused: nothing more
    runtime.runUntilIdle();
    EXPECT_EQ(registered().size(), 3u);

    listener->setHotKeysPaused(true);
    // Only queues the resume, so the runtime has to be drained before the flag and the
    // registrations are checked.
    ShortcutListener::recorderWentAway();
    runtime.runUntilIdle();
    EXPECT_FALSE(listener->hotKeysPaused());
    EXPECT_EQ(registered().size(), 3u);
}

// Presses the same three shortcuts twice, first without a completion manager and then with an
// active one, and compares what gets through.
TEST_F(ShortcutListenerTest, TheThreeActionsReachTheManagerAndTheToggles) {
    store(Keys::forceActivateShortcutKey, Shortcut(kVK_ANSI_Grave, kControl));
    store(Keys::temporaryToggleShortcutKey, Shortcut(kVK_ANSI_Grave, kAllThree));
    store(Keys::globalToggleShortcutKey, Shortcut(kVK_F8, kCommand));
    const auto toggles = std::make_shared<RecordingToggles>();
    // Installed for the length of the test, so both rounds add to the same list of calls.
    const ScopedInstall installed(&CompletionToggles::install, toggles);
    const auto listener = ShortcutListener::create();

    // Without a completion manager: the per-application toggle still asks (it does nothing then
    // itself); the global one and force-activation do nothing.
    sim.desktop().keyboard().press(kVK_ANSI_Grave, kAllThree);
    sim.desktop().keyboard().press(kVK_F8, kCommand);
    sim.desktop().keyboard().press(kVK_ANSI_Grave, kControl);
    runtime.runUntilIdle();
    // 300 is the default duration, as none is stored yet. The global toggle left no entry because
    // it stops when there is no manager.
    EXPECT_EQ(toggles->calls, std::vector<std::string>{"app 300"});

    const auto manager = makeCompletionManager();
    manager->accessibilityMonitor->setCompletionManager(manager);
    manager->active = true;
    const auto log = std::make_shared<CompletionAccessibilityMonitor::ForcedActivationLog>();
    // Installed after the first round, so it records only the activations of the second.
    const ScopedInstall logInstalled(&CompletionAccessibilityMonitor::installForcedActivationLog, log);
    // The duration was already read once as 300; the next press must see 60, which shows that the
    // setting is not read just once.
    UserDefaults::standard().setObject(PropertyList(std::int64_t{60}), Keys::temporaryDisableDuration);
    sim.desktop().keyboard().press(kVK_ANSI_Grave, kAllThree);
    sim.desktop().keyboard().press(kVK_F8, kCommand);
    sim.desktop().keyboard().press(kVK_ANSI_Grave, kControl);
    runtime.runUntilIdle();
    // The list runs on from the first round: the old entry, then the pause with the new duration,
    // then the global toggle that now gets through.
    EXPECT_EQ(toggles->calls, (std::vector<std::string>{"app 300", "app 60", "global"}));
    const auto activations = log->activations();
    ASSERT_EQ(activations.size(), 1u);
    // This is the true that forceActivate() passes to the monitor, and the process is that of the
    // simulated application.
    EXPECT_TRUE(activations[0].userForceActivated);
    EXPECT_EQ(activations[0].pid, app->pid());
    // The presses were taken as shortcuts and left no character in the field.
    EXPECT_EQ(fieldText(), "");
    manager->active = false;
}

TEST_F(ShortcutListenerTest, OrdinaryCharacterShortcuts) {
    struct Case {
        Shortcut shortcut;
        bool ordinary;
    };
    // The grave key shows why Shift matters: alone it types an excluded character, with Shift an
    // ordinary one. Option and Command disqualify whatever the key types, and a key that types
    // nothing is not ordinary either.
    const Case cases[] = {
        {Shortcut(kVK_ANSI_A, 0), true},
        {Shortcut(kVK_ANSI_A, kShift), true},
        {Shortcut(kVK_ANSI_A, kOption), false},
        {Shortcut(kVK_ANSI_A, kCommand), false},
        {Shortcut(kVK_Space, 0), true},
        {Shortcut(kVK_ANSI_Grave, 0), false},
        {Shortcut(kVK_ANSI_Grave, kShift), true},
        {Shortcut(kVK_F5, 0), false},
        {Shortcut(kVK_Tab, 0), false},
        // The numeric pad is exempt, though its stored shortcut keeps no numeric-pad flag.
        {Shortcut(kVK_ANSI_Keypad3, 0), false},
        {Shortcut(kVK_ANSI_KeypadPlus, 0), false},
        {Shortcut(kVK_ANSI_KeypadDecimal, kShift), false},
        {Shortcut(0x7F, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutListener::isOrdinaryCharacterShortcut(c.shortcut), c.ordinary) << c.shortcut.description();
    }
    // The section sign is refused through the grave-key characters too, although it is a symbol
    // and a single scalar.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.British");
    EXPECT_FALSE(ShortcutListener::isOrdinaryCharacterShortcut(Shortcut(kVK_ISO_Section, 0)));
    // One character is not enough: it must be one scalar.
    auto own = std::make_shared<UCKeyboardLayout>();
    // Without Shift the key types e followed by a combining accent, two scalars that look like one
    // character; with Shift it types the single scalar U+00E9. Only the second counts as ordinary.
    own->keys[kVK_ANSI_E] = {u"e\u0301", u"\u00e9"};
    sim.desktop().keyboard().setLayout(KeyboardLayoutDescription{"com.example.keylayout.Test", "Test", own});
    EXPECT_FALSE(ShortcutListener::isOrdinaryCharacterShortcut(Shortcut(kVK_ANSI_E, 0)));
    EXPECT_TRUE(ShortcutListener::isOrdinaryCharacterShortcut(Shortcut(kVK_ANSI_E, kShift)));
}

TEST_F(ShortcutListenerTest, LayoutQueries) {
    EXPECT_EQ(ShortcutListener::character(kVK_ANSI_2, true), "@");
    // Key codes outside 0 to 65535 must answer nothing rather than be cut to 16 bits: 70000 would
    // otherwise become 4464, and -1 would become 65535.
    EXPECT_EQ(ShortcutListener::character(-1, false), std::nullopt);
    EXPECT_EQ(ShortcutListener::character(70000, false), std::nullopt);
    EXPECT_EQ(ShortcutListener::character(0x7F, false), std::nullopt);
    EXPECT_EQ(ShortcutListener::keyboardLayoutType(), "ANSI");
    EXPECT_EQ(ShortcutListener::currentInputSourceInfo(),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{"U.S.", "com.apple.keylayout.US"}));
    sim.desktop().keyboard().setKeyboardType(kKeyboardTypeJIS);
    EXPECT_EQ(ShortcutListener::keyboardLayoutType(), "JIS");
    sim.desktop().keyboard().setKeyboardType(kKeyboardTypeISO);
    EXPECT_EQ(ShortcutListener::keyboardLayoutType(), "ISO");
    sim.desktop().keyboard().setKeyboardType(3);
    // The 0 is the layout type found for the keyboard; the 3 set above does not appear in the
    // text.
    EXPECT_EQ(ShortcutListener::keyboardLayoutType(), "Unknown(0)");

    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    sim.desktop().keyboard().setEnabledLayouts({"com.apple.keylayout.French", "com.apple.keylayout.Russian"});
    // One character from each layout: German, the current one, gives "^", French "@" and Russian
    // "]". The current layout counts although it is not in the list that was set.
    EXPECT_EQ(ShortcutListener::charactersForKeyCodeInEnabledLayouts(kVK_ISO_Section),
              (std::set<std::string>{"^", "@", "]"}));
    // Layouts are listed, but none types anything with this key, so the set is present and empty.
    EXPECT_EQ(ShortcutListener::charactersForKeyCodeInEnabledLayouts(0x7F), std::set<std::string>{});

    // With no layout left, the answer is no set at all rather than an empty one. The onboarding
    // defaults depend on that difference when they choose to ask the current layout instead.
    sim.desktop().keyboard().setEnabledLayouts({});
    sim.desktop().keyboard().removeLayout();
    EXPECT_EQ(ShortcutListener::character(kVK_ANSI_A, false), std::nullopt);
    EXPECT_EQ(ShortcutListener::charactersForKeyCodeInEnabledLayouts(kVK_ISO_Section), std::nullopt);
    EXPECT_EQ(ShortcutListener::currentInputSourceInfo(),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{}));
}

}  // namespace
}  // namespace quillet
