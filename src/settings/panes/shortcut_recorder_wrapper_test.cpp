/*
 * Drives shortcut recorders with simulated clicks and key presses and checks what is stored, which
 * hot keys are registered and whether the listener is paused. The fixture writes known shortcuts
 * to the user defaults, then creates a completion manager and a listener that work from them.
 * Tests open a window, usually call showSuggestion to add the suggestion's hot keys, click a
 * recorder and press keys. The helpers run the simulated runtime until idle after each action, so
 * the checks that follow see settled state. The defaults and the model repository are shared by
 * the whole process, so TearDown puts them back.
 */
#include "settings/panes/shortcut_recorder_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/keyboard_test_support.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "completion/manager/shortcut_validators.h"
#include "models/model_repository.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "settings/panes/labs_settings_pane.h"
#include "settings/panes/shortcuts_settings_pane.h"
#include "settings/settings_services_test_support.h"
#include "support/test_env.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;

// Gives nullopt both for a key with nothing under it and for data that does not unarchive, so a
// test reads "nothing was recorded" as an empty result.
std::optional<Shortcut> stored(std::string_view key) {
    const auto data = UserDefaults::standard().dataForKey(key);
    return data ? Shortcut::unarchive(*data) : std::nullopt;
}
void store(std::string_view key, const Shortcut& shortcut) {
    UserDefaults::standard().setObject(PropertyList(shortcut.archive()), key);
}

// Two recorders, or none, in our settings-like window, with the listener's three shortcuts
// bound and a completion manager whose suggestion shortcuts stand registered.
class ShortcutRecorderWrapperTest : public testing_support::KeyboardTest {
protected:
    void SetUp() override {
        testing_support::KeyboardTest::SetUp();
        // Six keys are cleared but only five are stored below: the word alternatives key stays
        // unset, which lets a test take any value under it as newly recorded.
        for (const auto key : {Keys::acceptNextWordShortcutKey, Keys::acceptFullCompletionShortcutKey,
                               Keys::forceActivateShortcutKey, Keys::temporaryToggleShortcutKey,
                               Keys::globalToggleShortcutKey, Keys::revealWordAlternativesShortcutKey}) {
            UserDefaults::standard().removeObjectForKey(key);
        }
        store(Keys::acceptNextWordShortcutKey, nextWord);
        store(Keys::acceptFullCompletionShortcutKey, fullAccept);
        store(Keys::forceActivateShortcutKey, force);
        store(Keys::temporaryToggleShortcutKey, toggle);
        store(Keys::globalToggleShortcutKey, global);
        // The manager and the listener are created only after the defaults are written, so the
        // bindings they start from are the fixture's own.
        manager = makeCompletionManager();
        ASSERT_TRUE(manager);
        listener = ShortcutListener::create();
    }
    void TearDown() override {
        // The fixture lets go of its view tree before it clears the defaults that the recorders in
        // the tree are bound to.
        host.reset();
        window.reset();
        for (const auto key : {Keys::acceptNextWordShortcutKey, Keys::acceptFullCompletionShortcutKey,
                               Keys::forceActivateShortcutKey, Keys::temporaryToggleShortcutKey,
                               Keys::globalToggleShortcutKey, Keys::revealWordAlternativesShortcutKey}) {
            UserDefaults::standard().removeObjectForKey(key);
        }
        // The repository is a singleton, so its state would carry over into the next test. It is
        // first pointed at a directory that was never created and reset there, and only then are
        // the path, the default model and the remembered values cleared.
        repository.setModelsDirectoryPath(folder.path() / "none");
        repository.resetCompletionManager();
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
        testing_support::KeyboardTest::TearDown();
    }

    // Obtains the manager the way the repository makes it, through an installed maker, so that
    // repository and fixture share one object. The directory, the default model and a file with
    // the model's name must be in place before the reset.
    std::shared_ptr<CompletionManager> makeCompletionManager() {
        repository.setModelsDirectoryPath(folder.path());
        repository.setDefaultModel(model);
        std::ofstream(folder.path() / model.fileName()) << "gguf";
        // Has to be alive during the reset below, which is where the repository calls the maker.
        const ScopedInstall maker(&ModelRepository::installCompletionManagerMaker,
                                  [](const ModelSpec& info, std::int64_t length) {
                                      return std::make_shared<CompletionManager>(info, length);
                                  });
        EXPECT_TRUE(repository.resetCompletionManager());
        return repository.completionManager();
    }

    // A suggestion is shown: its accept, alternative and Escape shortcuts are hot keys.
    void showSuggestion() {
        // The first callback stands for accepting the full completion and the second for accepting
        // the next word. Each leaves its name in accepts, so a test can tell which hot key fired,
        // or that none did.
        manager->shortcutManager->registerAcceptShortcuts(
            "com.apple.TextEdit", [this] { accepts.push_back("full"); }, [this] { accepts.push_back("word"); }, [] {},
            [] {});
        manager->shortcutManager->registerIndexedCompletionShortcuts(0, 3, [](int) {});
        manager->shortcutManager->registerCancelShortcut([] {});
        runtime.runUntilIdle();
    }

    // Asks the shared monitor, so the result covers the listener's bindings and the suggestion's
    // shortcuts together.
    std::vector<Shortcut> registered() const { return ShortcutMonitor::shared().registeredShortcuts(); }
    bool isRegistered(const Shortcut& s) const {
        const auto all = registered();
        return std::find(all.begin(), all.end(), s) != all.end();
    }

    // Replaces the window and host of an earlier call, so a test can open one pane after another.
    // Layout is forced at the end because clickRecorder works from the recorders' laid out
    // positions.
    void openWindow(AnyView content, CGRect frame = CGRect(200, 200, 420, 120)) {
        host = std::make_shared<NSHostingView>(std::move(content));
        window = std::make_shared<NSWindow>(frame, NSWindow::titled | NSWindow::closable);
        window->setContentView(host);
        host->setFrame(window->contentView()->bounds());
        NSApplication::shared().activate(true);
        window->makeKeyAndOrderFront(nullptr);
        runtime.runUntilIdle();
        window->layoutIfNeeded();
    }
    // Searches the current tree on each call, so an index refers to the recorders present at that
    // moment and a record should not be kept across an update.
    std::vector<const HostedViewRecord*> recorders() const { return ViewInspector(*host).findAll("Representable"); }
    void clickRecorder(std::size_t index) {
        const ViewInspector::Control control(*recorders().at(index));
        const CGPoint p = control.centerInWindow();
        // AppKit screen coordinates rise from the bottom edge, so the point is flipped before it
        // goes to the simulated mouse. The rectangle has no size because only its origin is
        // wanted.
        sim.desktop().mouse().click(NSScreen::flipped(window->convertRectToScreen(CGRect(p.x, p.y, 0, 0))).origin);
        runtime.runUntilIdle();
    }
    // The index of the recorder bound to the key.
    std::size_t recorderFor(std::string_view key) const {
        // The pointer cast gives null for a hosted view of another type, which is then passed
        // over. If no recorder has the key, the test is marked as failed and index 0 is returned,
        // so the caller carries on with the first recorder.
        const auto all = recorders();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto* view = dynamic_cast<const ShortcutRecorderView*>(all[i]->view.get());
            if (view && view->associatedUserDefaultsKey() == key) return i;
        }
        ADD_FAILURE() << "no recorder for " << key;
        return 0;
    }
    ShortcutRecorderView& recorderView(std::size_t index) const {
        // A reference cast, unlike the pointer cast in recorderFor, throws when the view is not a
        // recorder, and at() throws when the index is out of range.
        return dynamic_cast<ShortcutRecorderView&>(*recorders().at(index)->view);
    }
    void press(CGKeyCode key, std::uint64_t flags = 0) {
        sim.desktop().keyboard().press(key, flags);
        runtime.runUntilIdle();
    }
    // Expects the three listener bindings exactly as SetUp stored them. A test that records a new
    // shortcut for one of these keys has to check the bindings one by one instead.
    void expectResumed() const {
        EXPECT_FALSE(listener->hotKeysPaused());
        for (const auto& s : {force, toggle, global}) EXPECT_TRUE(isRegistered(s)) << s.description();
    }

    // The next word key and the full completion key carry no modifiers, so while a suggestion is
    // shown they compete with ordinary typing.
    const Shortcut nextWord{kVK_Tab, 0};
    const Shortcut fullAccept{kVK_ANSI_Grave, 0};
    // Shares its key with fullAccept and differs only by Control, so the two are told apart by
    // their modifiers alone.
    const Shortcut force{kVK_ANSI_Grave, ModifierFlags::control};
    const Shortcut toggle{kVK_ANSI_T, ModifierFlags::control | ModifierFlags::option};
    const Shortcut global{kVK_F8, ModifierFlags::command};

    ModelRepository& repository = ModelRepository::shared();
    testing::TempDir folder;
    const ModelSpec model{.identifier = "keys-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    std::shared_ptr<CompletionManager> manager;
    std::shared_ptr<ShortcutListener> listener;
    std::shared_ptr<NSHostingView> host;
    std::shared_ptr<NSWindow> window;
    // Filled by the callbacks of showSuggestion in the order in which they fire.
    std::vector<std::string> accepts;
};

// Index 0 is the full completion recorder, whose validator takes a plain letter, and index 1 is
// the force activate recorder, whose validator refuses one. The flag is shared with the caller,
// who can clear it and update the host to swap both recorders for a text.
AnyView twoRecorders(std::shared_ptr<bool> shown = std::make_shared<bool>(true)) {
    struct Root {
        std::shared_ptr<bool> shown;
        AnyView body(ViewContext&) const {
            if (!*shown) return Text::verbatim("another pane");
            return HStack(VerticalAlignment::center, 8,
                          {shortcutRecorder(*testing::settingsServices(), Keys::acceptFullCompletionShortcutKey,
                                            std::make_shared<BogusShortcutValidator>()),
                           shortcutRecorder(*testing::settingsServices(), Keys::forceActivateShortcutKey,
                                            std::make_shared<AppLifetimeShortcutValidator>())});
        }
    };
    return AnyView(Root{std::move(shown)});
}

TEST_F(ShortcutRecorderWrapperTest, RecordingPausesEveryGlobalShortcutSoTheAcceptKeyIsRecordedNotAccepted) {
    openWindow(twoRecorders());
    showSuggestion();
    ASSERT_TRUE(isRegistered(nextWord));
    const auto overlayWindow = [&] { return manager->overlayManager->googleDocsEnableAccessibilityWindow; };
    // The prompt goes up before recording starts, so that there is an overlay for the pause to
    // take down.
    manager->overlayManager->showGoogleDocsEnableAccessibilityPrompt({{10, 10}, {100, 20}}, std::nullopt);

    clickRecorder(0);
    EXPECT_TRUE(listener->hotKeysPaused());
    EXPECT_TRUE(registered().empty()) << "the three bindings, the accept, alternative and Escape shortcuts all go";
    EXPECT_FALSE(overlayWindow()->isVisible());
    EXPECT_FALSE(manager->shortcutManager->cancelShortcutRegistered());

    // Tab is the next word's shortcut: with the pause it reaches the full-completion recorder.
    press(kVK_Tab);
    // Tab is still stored for the next word as well: the validator of this recorder does not
    // refuse a combination that another key already holds.
    EXPECT_EQ(stored(Keys::acceptFullCompletionShortcutKey), nextWord);
    EXPECT_TRUE(accepts.empty());
    EXPECT_EQ(fieldText(), "") << "nothing reached the other application";
    expectResumed();
    EXPECT_FALSE(isRegistered(nextWord)) << "the suggestion's shortcuts come back with the next suggestion";
}

TEST_F(ShortcutRecorderWrapperTest, WithoutThePauseARegisteredCombinationNeverReachesARecorder) {
    // A bare recorder control records, but pauses nothing.
    auto bare = std::make_shared<ShortcutRecorderView>();
    // Bound to the key that SetUp leaves unset, so an empty result further down shows that this
    // recorder stored nothing.
    bare->setAssociatedUserDefaultsKey(std::string(Keys::revealWordAlternativesShortcutKey));
    bare->setValidator(std::make_shared<BogusShortcutValidator>());
    openWindow(Text::verbatim("window"));
    bare->setFrame(CGRect(10, 10, 150, 19));
    window->contentView()->addSubview(bare);
    showSuggestion();
    // Recording is started directly on the control. No coordinator observes it, so the hot keys of
    // the suggestion stay registered.
    bare->startRecording();
    press(kVK_Tab);
    EXPECT_EQ(accepts, std::vector<std::string>{"word"}) << "the hot key took the key first";
    EXPECT_TRUE(bare->isRecording());
    EXPECT_FALSE(stored(Keys::revealWordAlternativesShortcutKey));
    // The recorder is still waiting for a key at this point, so the test ends the recording
    // itself.
    bare->cancelRecording();
}

TEST_F(ShortcutRecorderWrapperTest, CancellingOrMovingBetweenRecordersPausesAndResumesOnce) {
    openWindow(twoRecorders());
    // Each sample is taken once the runtime is idle: true while the first recorder records, true
    // while the second does, false after Escape. The short resume between the two recorders is not
    // sampled.
    std::vector<bool> pauses;
    // The listener's record of requests: a changed state each time.
    const auto watch = [&] { pauses.push_back(listener->hotKeysPaused()); };

    clickRecorder(0);
    watch();
    clickRecorder(1);  // the first stops, the second starts: resumed, then paused again
    watch();
    EXPECT_FALSE(recorderView(0).isRecording());
    EXPECT_TRUE(recorderView(1).isRecording());
    // Escape ends the recording without storing anything, which is why expectResumed can still
    // look for the original force shortcut.
    press(kVK_Escape);
    watch();
    EXPECT_EQ(pauses, (std::vector<bool>{true, true, false}));
    expectResumed();

    // The app-lifetime validator refuses a plain letter with a beep, and recording goes on.
    clickRecorder(1);
    // Beeps are compared with a count taken just before the press, so earlier ones do not matter.
    const int beeps = sim.desktop().beepCount();
    press(kVK_ANSI_A);
    EXPECT_EQ(sim.desktop().beepCount(), beeps + 1);
    EXPECT_TRUE(listener->hotKeysPaused());
    // F5 has no modifiers either, yet the same validator takes it: what it refuses is the bare
    // letter, not the missing modifier.
    press(kVK_F5);
    EXPECT_EQ(stored(Keys::forceActivateShortcutKey), Shortcut(kVK_F5, 0));
    // The old binding must be gone, so expectResumed, which looks for it, cannot be used here.
    EXPECT_FALSE(isRegistered(force));
    EXPECT_TRUE(isRegistered(Shortcut(kVK_F5, 0))) << "resuming binds the new shortcut";
    EXPECT_FALSE(listener->hotKeysPaused());
    EXPECT_TRUE(isRegistered(toggle));
    EXPECT_TRUE(isRegistered(global));
}

TEST_F(ShortcutRecorderWrapperTest, ClosingTheWindowOrLeavingThePaneWhileRecordingLeavesNothingPaused) {
    auto shown = std::make_shared<bool>(true);
    openWindow(twoRecorders(shown));
    clickRecorder(0);
    ASSERT_TRUE(listener->hotKeysPaused());
    // The fixture still holds the window and the host, so closing does not free the tree, and the
    // same recorders can be shown and clicked again below.
    window->close();
    runtime.runUntilIdle();
    expectResumed();

    window->makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    clickRecorder(1);
    ASSERT_TRUE(listener->hotKeysPaused());
    // Held weakly so that the test does not itself keep the control alive, which would hide
    // whether the tree let go of it.
    std::weak_ptr<NSView> control = recorders().at(1)->view;
    *shown = false;
    // The flag is a plain bool that the tree cannot observe, so the host has to be told to build
    // its body again. The runtime then runs until idle because the resume after a coordinator has
    // gone arrives on the main queue.
    host->update();
    runtime.runUntilIdle();
    EXPECT_TRUE(control.expired()) << "the control left with its pane";
    expectResumed();
}

// Each row's validator: the three shortcuts bound for the application's whole life refuse a
// key one types with (a beep, and recording goes on); the accept and reveal shortcuts take any.
TEST_F(ShortcutRecorderWrapperTest, EachPanesRowsRefuseOrTakeKeysAsTheirValidatorSays) {
    struct Press {
        const char* name;
        Shortcut shortcut;
    };
    // The same letter comes bare, with Option and with Control, so the modifier is all that
    // differs between the first three presses. F5 covers a bare key that types nothing.
    const Press presses[] = {
        {"a plain letter", Shortcut(kVK_ANSI_A, 0)},
        {"Option-letter", Shortcut(kVK_ANSI_A, ModifierFlags::option)},
        {"Control-letter", Shortcut(kVK_ANSI_A, ModifierFlags::control)},
        {"F5", Shortcut(kVK_F5, 0)},
    };
    struct Row {
        std::string_view key;
        bool takesAPlainLetter;
    };
    const auto tryEach = [&](const Row& row) {
        for (const Press& p : presses) {
            SCOPED_TRACE(std::string(row.key) + ", " + p.name);
            // Each press starts from an empty key, so a stored value can only come from this press
            // and an empty one means it was refused.
            UserDefaults::standard().removeObjectForKey(row.key);
            runtime.runUntilIdle();
            clickRecorder(recorderFor(row.key));
            // ASSERT_TRUE returns from the lambda only: a recorder that does not start ends the
            // presses of its row, and the next row still runs.
            ASSERT_TRUE(recorderView(recorderFor(row.key)).isRecording());
            const int beeps = sim.desktop().beepCount();
            press(p.shortcut.keyCode(), p.shortcut.modifierFlags());
            // Only a bare A in a row that refuses plain letters gives false. For the force
            // activate row, A with no flags is refused, Control-A passes because its flags are not
            // zero, and F5 passes because its key code differs.
            const bool taken =
                row.takesAPlainLetter || p.shortcut.keyCode() != kVK_ANSI_A || p.shortcut.modifierFlags();
            EXPECT_EQ(stored(row.key), taken ? std::optional<Shortcut>(p.shortcut) : std::nullopt);
            EXPECT_EQ(sim.desktop().beepCount(), beeps + (taken ? 0 : 1));
            EXPECT_EQ(recorderView(recorderFor(row.key)).isRecording(), !taken);
            // A refused key leaves the recorder recording and the hot keys paused. Escape ends
            // that, so the check below holds for both outcomes and the next press finds an idle
            // recorder.
            if (!taken) press(kVK_Escape);
            EXPECT_FALSE(listener->hotKeysPaused());
        }
        // Otherwise F5, the last press, would stay bound to this key while the next row tries it.
        UserDefaults::standard().removeObjectForKey(row.key);
        runtime.runUntilIdle();
    };

    openWindow(AnyView(ShortcutsSettingsPane{testing::settingsServices()}), CGRect(100, 40, 640, 830));
    // The flag marks the two accept shortcuts as taking a plain letter and the three application
    // shortcuts as refusing it. The sixth key has its recorder in the other pane.
    for (const Row& row : {Row{Keys::acceptNextWordShortcutKey, true}, Row{Keys::acceptFullCompletionShortcutKey, true},
                           Row{Keys::forceActivateShortcutKey, false}, Row{Keys::temporaryToggleShortcutKey, false},
                           Row{Keys::globalToggleShortcutKey, false}}) {
        tryEach(row);
    }
    window->close();
    runtime.runUntilIdle();

    // Set before the pane is built, so that its body already sees the mode in which a shortcut
    // reveals the alternatives. The test resets it at the end because the setting is shared.
    WordAlternativesSettings::mode().setValue(WordAlternativesMode::onShortcut);
    openWindow(AnyView(LabsSettingsPane{testing::settingsServices()}), CGRect(100, 40, 640, 830));
    tryEach(Row{Keys::revealWordAlternativesShortcutKey, true});
    WordAlternativesSettings::mode().reset();
}

TEST_F(ShortcutRecorderWrapperTest, TheKeyAndValidatorReachTheControlOnceItIsMade) {
    openWindow(twoRecorders());
    EXPECT_EQ(recorderView(0).associatedUserDefaultsKey(), Keys::acceptFullCompletionShortcutKey);
    EXPECT_EQ(recorderView(0).style(), ShortcutRecorderView::Style::regularSquare);
    // Nothing has been recorded yet: the control shows what SetUp stored under the key it was
    // given.
    EXPECT_EQ(recorderView(0).shortcutValue(), fullAccept);
    EXPECT_EQ(recorderView(1).shortcutValue(), force);
    // The fixed frame offers 150 by 19, both finite, so sizeThatFits returns them unchanged and
    // the control's own size plays no part.
    EXPECT_EQ(recorders().at(0)->view->frame().size, (CGSize{150, 19}));
    // Any key for the accept shortcuts.
    clickRecorder(0);
    press(kVK_ANSI_A);
    EXPECT_EQ(stored(Keys::acceptFullCompletionShortcutKey), Shortcut(kVK_ANSI_A, 0));
}

TEST_F(ShortcutRecorderWrapperTest, AfterOptionTabIsRecordedForTheNextWordItTakesOneWordAndAPlainTabReachesTheField) {
    // A tree with a single recorder, so index 0 is the one for the next word.
    struct Root {
        AnyView body(ViewContext&) const {
            return shortcutRecorder(*testing::settingsServices(), Keys::acceptNextWordShortcutKey,
                                    std::make_shared<BogusShortcutValidator>());
        }
    };
    openWindow(AnyView(Root{}));
    clickRecorder(0);
    press(kVK_Tab, ModifierFlags::option);
    ASSERT_EQ(stored(Keys::acceptNextWordShortcutKey), Shortcut(kVK_Tab, ModifierFlags::option));

    // Back in the other application, the next suggestion registers what is stored now.
    window->orderOut(nullptr);
    // The simulated keyboard types into the focused field of the active application, so both have
    // to be set before the presses below can reach it.
    sim.desktop().activate(*app);
    app->focus(*field);
    runtime.runUntilIdle();
    showSuggestion();
    press(kVK_Tab, ModifierFlags::option);
    EXPECT_EQ(accepts, std::vector<std::string>{"word"});
    press(kVK_Tab);
    // The count stays at one: with Option-Tab stored, a bare Tab matches no accept shortcut and
    // goes through to the field.
    EXPECT_EQ(accepts.size(), 1u);
    EXPECT_EQ(fieldText(), "\t") << "a plain Tab is the field's again";
}

}  // namespace
}  // namespace quillet
