#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/field_session_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/system/user_defaults.h"

namespace quillet {
namespace {

// One accept a shortcut task started, as accept received it.
struct SeenAccept {
    std::int64_t completionIndex = 0;
    bool preferDisplayed = false;
    bool nextWord = false;
    std::int64_t wordAlternativeIndex = -1;
    bool acceptsCompletion = false;
    std::optional<std::string> resultLine;  // the given result's typed line
};

CompletionManager::CompletionResult resultTyped(const std::string& line) {
    CompletionManager::CompletionResult result;
    result.userInputLastLine.assign(line.begin(), line.end());
    return result;
}

class ShortcutActionsTest : public testing::FieldSessionTest {
protected:
    ShortcutActionsTest() {
        collaborators.accept = [this](CompletionManager&, std::int64_t index, bool preferDisplayed, bool nextWord,
                                      std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                                      std::optional<CompletionManager::CompletionResult> result) -> Task<void> {
            SeenAccept seen{index, preferDisplayed, nextWord, wordAlternativeIndex, acceptsCompletion, {}};
            if (result)
                seen.resultLine = std::string(result->userInputLastLine.begin(), result->userInputLastLine.end());
            accepts.push_back(seen);
            co_return;
        };
    }

    // Drops the test's manager and checks that nothing else keeps it.
    std::weak_ptr<CompletionManager> replaceManager() {
        std::weak_ptr<CompletionManager> weak = manager;
        onActor([this] { manager->stopObservingFocusedElement(true); });
        manager.reset();
        runtime.runUntilIdle();
        EXPECT_TRUE(weak.expired());
        return weak;
    }

    std::vector<SeenAccept> accepts;
};

TEST_F(ShortcutActionsTest, EachActionStartsItsTaskOnTheMainExecutor) {
    const CompletionManager::AcceptShortcutActions actions = CompletionManager::makeAcceptShortcutActions(manager);
    actions.fullAccept();
    actions.nextWord();
    EXPECT_TRUE(accepts.empty()) << "the tasks run later, not inside the shortcut's callback";
    runtime.runUntilIdle();
    ASSERT_EQ(accepts.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(accepts[i].completionIndex, 0);
        EXPECT_TRUE(accepts[i].preferDisplayed);
        EXPECT_EQ(accepts[i].nextWord, i == 1);
        EXPECT_EQ(accepts[i].wordAlternativeIndex, 0);
        EXPECT_TRUE(accepts[i].acceptsCompletion);
        EXPECT_EQ(accepts[i].resultLine, std::nullopt);
    }

    // The reveal asks for the words once, on the main executor.
    int lookups = 0;
    collaborators.wordAlternativesLookup =
        [&lookups](CompletionManager&) -> Task<std::optional<CompletionManager::WordAlternativesFound>> {
        EXPECT_TRUE(mainQueue().isCurrent());
        ++lookups;
        co_return std::nullopt;
    };
    WordAlternativesSettings::mode().setValue(WordAlternativesMode::onShortcut);
    manager->pendingWordAlternatives.withLock([](auto& pending) { pending = CompletionManager::PWA{}; });
    actions.reveal();
    EXPECT_EQ(lookups, 0);
    runtime.runUntilIdle();
    EXPECT_EQ(lookups, 1);
    collaborators.wordAlternativesLookup = nullptr;
    WordAlternativesSettings::mode().reset();
}

TEST_F(ShortcutActionsTest, AListedSuggestionAcceptsFromTheResultItWasShownWith) {
    sim::SimElement& field = editorField();
    start(field);
    ShortcutManager& shortcuts = *manager->shortcutManager;
    shortcuts.registerIndexedCompletionShortcuts(
        0, 4, CompletionManager::makeIndexedAcceptAction(manager, resultTyped("shown with the list")));
    // A newer result arrives before the key is pressed.
    onActor([this] { sessionOf(*manager).shown.serve(resultTyped("newer")); });

    const CGKeyCode third = shortcuts.shortcutsForCompletionIndex(2).front().second.keyCode();
    sim.desktop().keyboard().press(third, 0);
    runtime.runUntilIdle();
    ASSERT_EQ(accepts.size(), 1U);
    EXPECT_EQ(accepts[0].completionIndex, 2);
    EXPECT_FALSE(accepts[0].preferDisplayed);
    EXPECT_FALSE(accepts[0].nextWord);
    EXPECT_TRUE(accepts[0].acceptsCompletion);
    EXPECT_EQ(accepts[0].resultLine, "shown with the list");
    EXPECT_EQ(field.text()->text(), "Dear Ann,") << "the hot key took the digit";
    shortcuts.unregisterIndexedCompletionShortcuts();
}

TEST_F(ShortcutActionsTest, ActionsOfAReplacedManagerDoNothing) {
    const CompletionManager::AcceptShortcutActions actions = CompletionManager::makeAcceptShortcutActions(manager);
    const ShortcutManager::IndexedAction indexed =
        CompletionManager::makeIndexedAcceptAction(manager, resultTyped("old"));
    const ShortcutManager::Action cancel = CompletionManager::makeCancelAction(manager);
    const std::weak_ptr<CompletionManager> gone = replaceManager();

    actions.fullAccept();
    actions.nextWord();
    actions.reveal();
    indexed(1);
    cancel();
    runtime.runUntilIdle();
    EXPECT_TRUE(accepts.empty());

    // The task bodies say that they found no manager.
    std::optional<bool> indexedGone;
    (void)Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        indexedGone = co_await CompletionManager::acceptIndexedSuggestionTask(1, gone, resultTyped("old"));
    });
    runtime.runUntilIdle();
    EXPECT_EQ(indexedGone, true);
}

TEST_F(ShortcutActionsTest, TabGoesToTheFrontmostApplicationWithoutFlags) {
    sim::SimElement& field = editorField();
    sim.desktop().clearPostedEvents();
    CompletionManager::passTabToFrontmostApplication();
    runtime.runUntilIdle();
    const std::vector<sim::SimDesktop::PostedEvent> posted = sim.desktop().postedEvents();
    ASSERT_EQ(posted.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(posted[i].pid, field.app().pid());
        EXPECT_EQ(posted[i].tap, std::nullopt);
        EXPECT_EQ(posted[i].keyCode, kVK_Tab);
        EXPECT_EQ(posted[i].flags, 0U);
    }
    EXPECT_EQ(posted[0].type, kCGEventKeyDown);
    EXPECT_EQ(posted[1].type, kCGEventKeyUp);
}

TEST_F(ShortcutActionsTest, OptionTabPassesAPlainTab) {
    // The pass-through is the Option-Tab fallback's action: the Option held for the shortcut
    // must not reach the field with the Tab.
    // Option-Tab stands in for Tab only while a plain Tab accepts.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()),
                                       ShortcutPreferenceKeys::acceptNextWordShortcutKey);
    sim::SimElement& field = editorField("com.apple.TextEdit", "Dear Ann,");
    start(field);
    const CompletionManager::AcceptShortcutActions actions = CompletionManager::makeAcceptShortcutActions(manager);
    manager->shortcutManager->registerAcceptShortcuts("com.apple.TextEdit", actions.fullAccept, actions.nextWord,
                                                      actions.passTab, actions.reveal);
    sim.desktop().clearPostedEvents();
    sim.desktop().keyboard().press(kVK_Tab, ModifierFlags::option);
    runtime.runUntilIdle();
    const std::vector<sim::SimDesktop::PostedEvent> posted = sim.desktop().postedEvents();
    ASSERT_EQ(posted.size(), 2U) << "exactly a key-down and a key-up";
    for (const sim::SimDesktop::PostedEvent& event : posted) {
        EXPECT_EQ(event.keyCode, kVK_Tab);
        EXPECT_EQ(event.flags, 0U);
    }
    EXPECT_EQ(field.text()->text(), "Dear Ann,\t");
    EXPECT_TRUE(accepts.empty());
    manager->shortcutManager->unregisterMainShortcuts();
}

TEST_F(ShortcutActionsTest, NoTabWhileThisProgramIsFrontmost) {
    editorField();
    sim.desktop().activate(sim.desktop().ownApplication());
    runtime.runUntilIdle();
    sim.desktop().clearPostedEvents();
    CompletionManager::passTabToFrontmostApplication();
    runtime.runUntilIdle();
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
}

TEST_F(ShortcutActionsTest, NoTabWithoutAnEventSource) {
    editorField();
    sim.desktop().input().refuseEventSources(true);
    sim.desktop().clearPostedEvents();
    CompletionManager::passTabToFrontmostApplication();
    runtime.runUntilIdle();
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
    sim.desktop().input().refuseEventSources(false);
}

TEST_F(ShortcutActionsTest, TheEscapeTaskCrossesToTheActorAndBack) {
    std::optional<bool> gone;
    bool backOnMain = false;
    // The escape pauses the field's application: what shows that the actor's half ran.
    onActor([&] { sessionOf(*manager).field.noteApplication("com.example.notes"); });
    (void)Task<void>::spawn(mainQueue(), [&, weak = std::weak_ptr<CompletionManager>(manager)]() -> Task<void> {
        gone = co_await CompletionManager::applyEscapeBehaviorTask(weak);
        backOnMain = mainQueue().isCurrent();
    });
    runtime.runUntilIdle();
    EXPECT_EQ(gone, false);
    EXPECT_TRUE(backOnMain);
    EXPECT_TRUE(
        manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.value().contains("com.example.notes"));

    // A released manager: true, and the actor is never asked.
    const std::weak_ptr<CompletionManager> released = replaceManager();
    bool actorReached = false;
    (void)Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        gone = co_await CompletionManager::applyEscapeBehaviorTask(released);
        actorReached = CompletionManagerActor::shared().isCurrent();
    });
    runtime.runUntilIdle();
    EXPECT_EQ(gone, true);
    EXPECT_FALSE(actorReached);
}

class LayoutChangeTest : public testing::FieldSessionTest {
protected:
    // Runs the layout notification's work on the manager's actor; the main-queue hides follow.
    void layoutChanged(const std::string& notification) {
        onActor([&] { manager->handleLayoutChange(notification); });
    }
    std::vector<std::string> captureLines() const {
        std::vector<std::string> lines;
        for (const std::string& entry : DLS::shared().state().entries) {
            if (entry.find("Layout changed") != std::string::npos) lines.push_back(entry);
        }
        return lines;
    }
};

TEST_F(LayoutChangeTest, DropsTheWorkAndTheDisplayEvenWithNothingShown) {
    // A running cycle that the change must cancel.
    bool cancelled = false;
    onActor([&] {
        manager->currentCompletionTask.replace(Task<void>::spawn(CompletionManagerActor::shared(), [&]() -> Task<void> {
            try {
                co_await sleepFor(std::chrono::seconds(10));
            } catch (const CancellationError&) {
                cancelled = true;
            }
        }));
    });
    std::uint64_t tokenBefore = 0;
    onActor([&] { tokenBefore = manager->latestUpdateCycleToken; });
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();

    std::uint64_t epochBefore = 0;
    onActor([&] { epochBefore = manager->displayEpoch; });

    layoutChanged("AXWindowMoved");
    EXPECT_TRUE(cancelled);
    onActor([&] {
        EXPECT_EQ(manager->latestUpdateCycleToken, tokenBefore + 1);
        EXPECT_FALSE(manager->currentCompletionTask.task.value().has_value()) << "the slot is left empty";
        EXPECT_GT(manager->displayEpoch, epochBefore) << "the display was cleared";
    });
    EXPECT_TRUE(captureLines().empty()) << "no suggestion was shown";

    // With a suggestion shown, the capture gets one line, naming only the notification.
    onActor([&] {
        SessionPartsTestAccess::drawDisplay(
            sessionOf(*manager).shown, CompletionManager::PreviousDisplay{"Dear Ann, I am writing", " to", {}, {}});
    });
    layoutChanged("AXWindowResized");
    onActor([&] { EXPECT_FALSE(sessionOf(*manager).shown.shownDisplay().has_value()); });
    const std::vector<std::string> lines = captureLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("AXWindowResized"), std::string::npos);
    EXPECT_EQ(lines[0].find("Dear Ann"), std::string::npos);
    EXPECT_EQ(lines[0].find(" to"), std::string::npos);
    DLS::shared().stopAfterSupportRequest();
}

TEST_F(LayoutChangeTest, AWindowMoveOfTheObservedFieldReachesIt) {
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "Editor"});
    sim::SimWindow& window = app.addWindow({.title = "Report", .frame = {0, 30, 800, 600}});
    sim::SimElement& field = window.addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = "Dear Ann,"});
    sim.desktop().activate(app);
    app.focus(field);
    runtime.runUntilIdle();
    start(field);
    std::uint64_t tokenBefore = 0;
    onActor([&] { tokenBefore = manager->latestUpdateCycleToken; });
    window.move({40, 60});
    runtime.runUntilIdle();
    onActor([&] { EXPECT_GT(manager->latestUpdateCycleToken, tokenBefore); });
}

}  // namespace
}  // namespace quillet
