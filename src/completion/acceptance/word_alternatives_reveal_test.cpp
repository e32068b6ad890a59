// The word alternatives' pause timer, reveal and choice on the manual runtime, with the real
// overlay and shortcut managers; the lookup answers what each test hands it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/shown_suggestion_test_support.h"
#include "completion/manager/keyboard_test_support.h"
#include "overlays/inline_suggestions_overlay.h"
#include "platform/events/key_codes.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Found = CompletionManager::WordAlternativesFound;

// One accept the choice started, as accept received it.
struct SeenAccept {
    // Each default is the opposite of, or differs from, what the digit test expects, so a field
    // left unfilled would fail there.
    std::int64_t completionIndex = -1;
    bool preferDisplayed = false;
    bool nextWord = true;
    std::int64_t wordAlternativeIndex = -1;
    bool acceptsCompletion = true;
    // Whether accept was handed a result; the result itself is not kept.
    bool hasResult = true;
};

// Drives scheduling, reveal and choice on a clock that moves only when a test advances it. The
// lookup notes when it began, waits for lookupTakes and returns answer; accept only records its
// arguments. Tests go through onMain() to schedule or reveal, move time with advanceTo(), then
// read the overlay through shownWords(), shownMessage() and panelVisible().
class WordAlternativesRevealTest : public testing_support::ShownSuggestionTest {
protected:
    void SetUp() override {
        ShownSuggestionTest::SetUp();
        // Taken after the base set-up, so any time spent there does not count in the offsets.
        start = runtime.now();
        collaborators.wordAlternativesLookup = [this](CompletionManager&) -> Task<std::optional<Found>> {
            // Noted before the wait, so a lookup that is cancelled halfway is still counted.
            lookups.push_back(runtime.now() - start);
            // A cancelled reveal leaves this sleep by an exception, which
            // runWordAlternativesReveal catches before it checks for cancellation.
            if (lookupTakes > Duration::zero()) co_await sleepFor(lookupTakes);
            co_return answer;
        };
        collaborators.accept = [this](CompletionManager&, std::int64_t index, bool preferDisplayed, bool nextWord,
                                      std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                                      std::optional<CompletionManager::CompletionResult> result) -> Task<void> {
            accepts.push_back(
                {index, preferDisplayed, nextWord, wordAlternativeIndex, acceptsCompletion, result.has_value()});
            co_return;
        };
    }
    void TearDown() override {
        WordAlternativesSettings::mode().reset();
        WordAlternativesSettings::pauseDelay().reset();
        ShownSuggestionTest::TearDown();
    }

    void setMode(WordAlternativesMode mode) { WordAlternativesSettings::mode().setValue(mode); }

    // What the display routine hands over after placing a suggestion at a caret well inside
    // the screen.
    void schedule(bool replacesBelowCursorPill = false, CGRect caret = {400, 500, 2, 18}) {
        // The three false arguments are isFlipped, cursorRectIsFromPreviousCharacter and isRTL.
        manager->scheduleWordAlternativesReveal(NSFont::systemFont(15), false, false, false, replacesBelowCursorPill,
                                                caret);
    }
    // Scheduling and revealing check that they run on the main thread, so the body is queued
    // there. The drain also runs what the body spawned, so a reveal with an instant lookup has
    // shown its panel on return.
    void onMain(std::function<void()> body) {
        mainQueue().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    // Takes a moment counted from start, not a step: at 1500ms, advanceTo(3499ms) moves the clock
    // by 1999ms. Targets within a test must therefore not go backwards.
    void advanceTo(Duration sinceStart) { runtime.advance(sinceStart - (runtime.now() - start)); }

    // Null while no inline window exists, which is why panelVisible() tests the pointer first.
    InlineSuggestionsOverlayWindow* inlineWindow() { return overlays().inlineSuggestionsOverlayWindow.get(); }
    bool panelVisible() { return inlineWindow() && inlineWindow()->isVisible(); }
    std::vector<std::string> shownWords() {
        if (!panelVisible()) return {};
        const auto& view = *inlineWindow()->overlayViewController->wordAlternativesView;
        // A hidden view may still hold words, so it counts as showing none.
        return view.isHidden() ? std::vector<std::string>{} : view.words();
    }
    std::optional<std::string> shownMessage() {
        if (!panelVisible()) return std::nullopt;
        const auto& view = *inlineWindow()->overlayViewController->wordAlternativesView;
        return view.isHidden() ? std::nullopt : view.message();
    }
    // One slot holds both the pause timer and the running reveal, so this is also true once a
    // reveal has been spawned.
    bool timerStored() { return manager->wordAlternativesRevealTask.value().has_value(); }

    // Origin for lookups and advanceTo(); tests that loop over rows set it again for each row.
    Clock::time_point start;
    std::vector<Duration> lookups;  // when each lookup began, from the test's start
    Duration lookupTakes = Duration::zero();
    std::optional<Found> answer = Found{{" there", " everyone", " friends"}, std::nullopt};
    std::vector<SeenAccept> accepts;
};

TEST_F(WordAlternativesRevealTest, OnShortcutStoresTheGeometryAndStartsNoTimer) {
    setMode(WordAlternativesMode::onShortcut);
    // A caret unlike the default of schedule(), so the comparison below proves that the rectangle
    // passed in is the one stored.
    onMain([&] { schedule(false, {410, 500, 0, 18}); });
    const std::optional<CompletionManager::PWA> pending = manager->pendingWordAlternatives.value();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->cursorRect, (CGRect{410, 500, 0, 18}));
    EXPECT_FALSE(timerStored());
    // Sixty seconds is the longest pause the code allows, so a timer armed by mistake would have
    // fired by now.
    advanceTo(60s);
    EXPECT_TRUE(lookups.empty());
    EXPECT_FALSE(panelVisible());

    // The reveal shortcut's action shows the list at once.
    CompletionManager::makeAcceptShortcutActions(manager).reveal();
    runtime.runUntilIdle();
    ASSERT_EQ(lookups.size(), 1U);
    EXPECT_EQ(lookups[0], 60s);
    EXPECT_EQ(shownWords(), (std::vector<std::string>{" there", " everyone", " friends"}));
}

// The test sets no delay, so the stored default of two seconds applies. The first timer would fire
// at 2000ms; the second placement at 1500ms cancels it and arms one for 3500ms.
TEST_F(WordAlternativesRevealTest, ARescheduleRestartsThePause) {
    setMode(WordAlternativesMode::afterPause);
    onMain([&] { schedule(); });
    advanceTo(1500ms);
    onMain([&] { schedule(); });
    advanceTo(3499ms);
    EXPECT_TRUE(lookups.empty()) << "the first timer was cancelled and the second has not run out";
    advanceTo(3500ms);
    ASSERT_EQ(lookups.size(), 1U);
    EXPECT_EQ(lookups[0], 3500ms);
    EXPECT_EQ(shownWords().size(), 3U);
    // Waiting on shows that a finished reveal does not arm another.
    advanceTo(20s);
    EXPECT_EQ(lookups.size(), 1U);
}

TEST_F(WordAlternativesRevealTest, ThePauseIsTheStoredDelay) {
    setMode(WordAlternativesMode::afterPause);
    // A stored pause that is not a positive number reveals at the next turn; a huge one is cut
    // to a minute.
    const struct {
        double stored;
        Duration expected;
    } rows[] = {{0.5, 500ms}, {-3, 0s}, {std::nan(""), 0s}, {1e9, 60s}};
    // Traced through pauseSeconds(): 0.5 stays and gives 500ms; -3 and NaN both fail the test for
    // being greater than zero and give 0; 1e9 is cut to 60.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        lookups.clear();
        WordAlternativesSettings::pauseDelay().setValue(row.stored);
        // The clock runs on from row to row, so each row measures from its own start.
        start = runtime.now();
        onMain([&] { schedule(); });
        // A row that expects zero has no earlier moment to check, and one millisecond less would
        // ask the clock to go back.
        if (row.expected > Duration::zero()) {
            advanceTo(row.expected - 1ms);
            EXPECT_TRUE(lookups.empty());
        }
        advanceTo(row.expected);
        ASSERT_EQ(lookups.size(), 1U);
        EXPECT_EQ(lookups[0], row.expected);
    }
}

TEST_F(WordAlternativesRevealTest, ModeOffNeitherTimesNorReveals) {
    setMode(WordAlternativesMode::off);
    onMain([&] { schedule(); });
    // Scheduling stores the geometry before it looks at the mode.
    EXPECT_TRUE(manager->pendingWordAlternatives.value().has_value()) << "the geometry is kept whatever the mode";
    EXPECT_FALSE(timerStored());
    // Calls the reveal directly, since it has its own check of the mode besides the one that stops
    // the timer.
    onMain([&] { manager->revealWordAlternatives(); });
    advanceTo(10s);
    EXPECT_TRUE(lookups.empty());
    EXPECT_FALSE(panelVisible());
}

TEST_F(WordAlternativesRevealTest, ARevealWithoutPlacedGeometryDoesNothing) {
    setMode(WordAlternativesMode::onShortcut);
    onMain([&] { manager->revealWordAlternatives(); });
    EXPECT_TRUE(lookups.empty());
    // The reveal returns before it spawns a task, so the slot stays empty.
    EXPECT_FALSE(timerStored());
}

// A missing answer and an empty word list take the same path to the message. If the placement
// replaces the pill below the cursor, the reveal ends without a message.
TEST_F(WordAlternativesRevealTest, WithoutWordsTheMessageShowsForItsTimeUnlessThePillIsReplaced) {
    setMode(WordAlternativesMode::onShortcut);
    const struct {
        const char* name;
        std::optional<Found> answer;
        bool replacesPill;
        bool messageShown;
    } rows[] = {
        {"none found", std::nullopt, false, true},
        {"an empty list", Found{{}, std::nullopt}, false, true},
        {"none found, pill replaced", std::nullopt, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answer = row.answer;
        start = runtime.now();
        // Each row places anew, which also cancels whatever task the previous row left in the
        // slot.
        onMain([&] {
            schedule(row.replacesPill);
            manager->revealWordAlternatives();
        });
        if (!row.messageShown) {
            EXPECT_FALSE(panelVisible());
            continue;
        }
        EXPECT_EQ(shownMessage(), "No alternatives found.");
        // The message stays for 2.5 seconds: still there at 2499ms, gone at 2500ms.
        advanceTo(2499ms);
        EXPECT_TRUE(panelVisible());
        advanceTo(2500ms);
        EXPECT_FALSE(panelVisible());
        // The list view must be hidden too, not only the window around it.
        EXPECT_TRUE(inlineWindow()->overlayViewController->wordAlternativesView->isHidden());
    }
}

TEST_F(WordAlternativesRevealTest, ALaterPlacementTakesOverTheMessage) {
    setMode(WordAlternativesMode::onShortcut);
    answer.reset();
    onMain([&] {
        schedule();
        manager->revealWordAlternatives();
    });
    ASSERT_EQ(shownMessage(), "No alternatives found.");
    advanceTo(1s);
    // The new placement cancels the reveal while it sleeps behind the message. That sleep then
    // throws and the task returns before its call to hideInlineSuggestions(), so the panel is
    // still up long after 2.5 seconds.
    onMain([&] { schedule(); });
    advanceTo(10s);
    EXPECT_TRUE(panelVisible()) << "the cancelled reveal must not hide what came after it";
}

TEST_F(WordAlternativesRevealTest, ANewPlacementCancelsARunningReveal) {
    setMode(WordAlternativesMode::onShortcut);
    lookupTakes = 1s;
    onMain([&] {
        schedule();
        manager->revealWordAlternatives();
    });
    // Confirms that the reveal is already inside its lookup, so the placement at 500ms interrupts
    // it halfway through the one second.
    ASSERT_EQ(lookups.size(), 1U);
    advanceTo(500ms);
    onMain([&] { schedule(); });
    advanceTo(5s);
    EXPECT_FALSE(panelVisible());
    // A cancelled reveal must not leave digit shortcuts behind, as they would take keys from the
    // field with no list showing.
    EXPECT_FALSE(indexedShortcutsRegistered());
}

TEST_F(WordAlternativesRevealTest, AHiddenSuggestionCancelsARunningReveal) {
    setMode(WordAlternativesMode::onShortcut);
    lookupTakes = 1s;
    onMain([&] {
        schedule();
        manager->revealWordAlternatives();
    });
    // No time has passed since the reveal, so its lookup is still waiting when the suggestion is
    // hidden.
    onMain([&] { manager->hideSuggestionWindowsForEpoch(100); });
    advanceTo(5s);
    EXPECT_FALSE(manager->pendingWordAlternatives.value().has_value());
    EXPECT_FALSE(panelVisible());
}

TEST_F(WordAlternativesRevealTest, AManagerReplacedDuringTheLookupShowsNothing) {
    setMode(WordAlternativesMode::onShortcut);
    lookupTakes = 1s;
    onMain([&] {
        schedule();
        manager->revealWordAlternatives();
    });
    // Held separately so that the window can still be checked once the manager is gone.
    const std::shared_ptr<CompletionOverlayManager> overlay = manager->overlayManager;
    const std::weak_ptr<CompletionManager> weak = manager;
    manager->unregisterAllShortcuts();
    manager.reset();
    // The reveal keeps the manager alive for the lookup only. After one second it lets go, fails
    // to lock the weak pointer again and ends, so by now the manager must have expired.
    advanceTo(5s);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(overlay->inlineSuggestionsOverlayWindow && overlay->inlineSuggestionsOverlayWindow->isVisible());
}

// Digits count from one and word alternatives from zero, so key 3 on the third row arrives as
// index 2. The other arguments tell accept to take a word alternative: neither the next word nor
// the completion, and no result handed over.
TEST_F(WordAlternativesRevealTest, TheThirdRowsDigitAcceptsWordAlternativeTwo) {
    setMode(WordAlternativesMode::onShortcut);
    onMain([&] {
        schedule();
        manager->revealWordAlternatives();
    });
    ASSERT_EQ(shownWords().size(), 3U);
    sim.desktop().keyboard().press(kVK_ANSI_3);
    runtime.runUntilIdle();
    ASSERT_EQ(accepts.size(), 1U);
    EXPECT_EQ(accepts[0].completionIndex, 0);
    EXPECT_TRUE(accepts[0].preferDisplayed);
    EXPECT_FALSE(accepts[0].nextWord);
    EXPECT_EQ(accepts[0].wordAlternativeIndex, 2);
    EXPECT_FALSE(accepts[0].acceptsCompletion);
    EXPECT_FALSE(accepts[0].hasResult);
    EXPECT_EQ(fieldText(), "") << "the digit went to the shortcut, not into the field";

    // A fourth digit is no shortcut of a three-row list.
    sim.desktop().keyboard().press(kVK_ANSI_4);
    runtime.runUntilIdle();
    // Still one accept: the fourth key started none.
    EXPECT_EQ(accepts.size(), 1U);
}

TEST_F(WordAlternativesRevealTest, TheTraceLinesNameStepsNeverWords) {
    CompletionManager::latencyLogEnabledSetting().setValue(true);
    testing_support::LogLines lines(LogLevel::trace);
    setMode(WordAlternativesMode::onShortcut);
    onMain([&] {
        schedule();
        manager->revealWordAlternatives();
    });
    ASSERT_EQ(shownWords().size(), 3U);
    answer.reset();
    onMain([&] {
        // The second round has no words and a caret whose x is not a number, so the trace lines on
        // that route are checked as well.
        schedule(false, {std::nan(""), 500, 2, 18});
        manager->revealWordAlternatives();
    });
    CompletionManager::latencyLogEnabledSetting().reset();
    // Without this the loop below would also pass on an empty log.
    EXPECT_FALSE(lines.containing("word alternatives").empty());
    for (const char* word : {"there", "everyone", "friends", "No alternatives"})
        EXPECT_TRUE(lines.containing(word).empty()) << word;
}

TEST_F(WordAlternativesRevealTest, AChoiceAfterTheManagerWentDoesNothing) {
    std::weak_ptr<CompletionManager> weak = manager;
    manager->unregisterAllShortcuts();
    manager.reset();
    runtime.runUntilIdle();
    // The static task is called directly because there is no manager left to call
    // chooseWordAlternative() on; it gets only the expired weak pointer.
    TaskHandle<bool> choice =
        Task<bool>::spawn(mainQueue(), [weak] { return CompletionManager::chooseWordAlternativeTask(weak, 1); });
    runtime.runUntilIdle();
    ASSERT_TRUE(choice.isFinished());
    // The task finishes with true even though there was nothing to accept.
    EXPECT_TRUE(choice.get());
    EXPECT_TRUE(accepts.empty());
}

}  // namespace
}  // namespace quillet
