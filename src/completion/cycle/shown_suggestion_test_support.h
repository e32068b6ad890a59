// A completion manager without a model on the simulated desktop, with the real overlay manager
// and shortcut manager, and what a display of a given epoch leaves behind: the manager's
// records, the three suggestion windows, the main, indexed and Escape shortcuts and a
// word-alternative reveal under way.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/keyboard_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/concurrency/executor.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "runtime/completion_manager_actor.h"

namespace quillet::testing_support {

// The shown line; only counts and reasons may leave the manager, never this text.
inline constexpr const char kShownFieldText[] = "Dear Ann, the secret plan";

// A test calls showSuggestion to put a display in place, does the thing under test, and then reads
// the windows, shortcuts, reveal and manager records to see what is left of it. SetUp alone shows
// nothing.
class ShownSuggestionTest : public testing_support::KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        // Gives accept-next-word a plain Tab, without modifiers, before the manager exists, so the
        // setting is in place whenever the manager first reads it.
        UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()),
                                           ShortcutPreferenceKeys::acceptNextWordShortcutKey);
        sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
        manager = std::make_shared<CompletionManager>(ModelSpec{.identifier = "m"}, 4, collaborators.forManager());
    }
    // The Escape setting is not held by the fixture, so a value set by one test could reach the
    // next without the reset. Shortcuts are unregistered while the manager still exists, and the
    // runtime is drained once it is released, before the base class tears down.
    void TearDown() override {
        escapeOnlyWhileSuggestionShownSetting().reset();
        if (manager) manager->unregisterAllShortcuts();
        manager.reset();
        runtime.runUntilIdle();
        KeyboardTest::TearDown();
    }

    // Runs body on the manager's actor and drains the runtime before returning, so body has
    // finished by then and can capture the caller's locals by reference.
    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    CompletionOverlayManager& overlays() { return *manager->overlayManager; }
    ShortcutManager& shortcuts() { return *manager->shortcutManager; }

    // What a display of the epoch leaves: the manager's records, the three suggestion windows,
    // the main, indexed and Escape shortcuts, and a word-alternative reveal under way.
    void showSuggestion(std::uint64_t epoch) {
        onActor([&] {
            CompletionManager& m = *manager;
            m.displayEpoch = epoch;
            sessionOf(m).shown.noteDisplay(
                CompletionManager::PreviousDisplay{kShownFieldText, " tomorrow", {}, std::nullopt},
                CompletionManager::DisplayedAcceptSnapshot{});
            sessionOf(m).shown.serve(CompletionManager::CompletionResult{});
            CursorAttributes caret;
            caret.textUpToCursorSanitized = kShownFieldText;
            sessionOf(m).shown.noteCaret(caret);
            // The memo entry and the correction below both concern "plan", the last word of the
            // shown text.
            m.correctionMemo.record(ACS::Clean{}, {{}, "plan", ""});
            ACS::ACR shownCorrection;
            shownCorrection.originalWord = "plan";
            shownCorrection.correctedWord = "plans";
            sessionOf(m).shown.noteShownAutocorrect(shownCorrection);
            sessionOf(m).shown.allowAccept();
        });
        overlays().acceptDisplayEpoch(epoch);
        // The three windows are made together, so testing one is enough, and a second call with a
        // new epoch reuses them.
        if (!overlays().singleCompletionOverlayWindow) {
            overlays().singleCompletionOverlayWindow =
                std::make_shared<SingleCompletionOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
            overlays().secondarySuggestionsOverlayWindow =
                std::make_shared<SecondarySuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
            overlays().inlineSuggestionsOverlayWindow =
                std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
        }
        for (NSWindow* window : suggestionWindows()) window->orderFront(nullptr);
        shortcuts().registerAcceptShortcuts(
            "com.apple.TextEdit", [] {}, [] {}, [] {}, [] {});
        shortcuts().registerIndexedCompletionShortcuts(0, 3, [](int) {});
        shortcuts().registerCancelShortcut([] {});
        // An hour's sleep keeps the reveal unfinished, since draining the runtime does not advance
        // its clock. The fixture keeps its own handle beside the manager's, so a cancellation can
        // still be seen after the manager drops the task.
        reveal = Task<void>::spawn(mainQueue(), []() -> Task<void> { co_await sleepFor(std::chrono::hours(1)); });
        manager->wordAlternativesRevealTask.withLock([&](auto& task) { task = reveal; });
        manager->pendingWordAlternatives.withLock([](auto& pending) { pending = CompletionManager::PWA{}; });
        runtime.runUntilIdle();
    }
    // Borrowed pointers: the overlay manager owns the windows, and the entries are null until the
    // windows have been created, so call showSuggestion before using them.
    std::vector<NSWindow*> suggestionWindows() {
        return {overlays().singleCompletionOverlayWindow.get(), overlays().secondarySuggestionsOverlayWindow.get(),
                overlays().inlineSuggestionsOverlayWindow.get()};
    }
    int visibleSuggestionWindows() {
        int visible = 0;
        for (NSWindow* window : suggestionWindows()) visible += window->isVisible();
        return visible;
    }
    // Goes by key code alone, whatever the modifiers, and one digit or keypad key of an indexed
    // completion is enough. It therefore turns false only when the last such shortcut is gone.
    bool indexedShortcutsRegistered() {
        for (const Shortcut& shortcut : ShortcutMonitor::shared().registeredShortcuts()) {
            for (const auto& [digit, keypad] : ShortcutManager::indexedCompletionKeyCodes())
                if (shortcut.keyCode() == digit || shortcut.keyCode() == keypad) return true;
        }
        return false;
    }
    // Needs the manager to hold both the task and the pending alternatives, and the task not to be
    // cancelled. The manager's task is tested first, so when it has none the fixture's handle is
    // not read.
    bool revealPending() {
        return manager->wordAlternativesRevealTask.value().has_value() &&
               manager->pendingWordAlternatives.value().has_value() && !reveal->isCancelled();
    }

    // Tests that watch the accepts or answer the word-alternatives lookup set theirs here.
    quillet::testing::SwitchableCollaborators collaborators;
    std::shared_ptr<CompletionManager> manager;
    std::optional<TaskHandle<void>> reveal;
};

}  // namespace quillet::testing_support
