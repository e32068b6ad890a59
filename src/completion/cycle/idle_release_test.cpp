// The idle release on the manual runtime, with the real manager over the tiny model: the timer
// that only a full quiet minute lets through, what the release takes (and, with a suggestion
// still acceptable on screen, what it keeps) and the trainer's later drop of the generation
// manager.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/concurrency/executor.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/system/user_defaults.h"
#include "runtime/completion_manager_actor.h"
#include "screencontext/cursor_line_alignment_cache.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Outcome = CompletionManager::InFlightDecode::Outcome;

class IdleReleaseTest : public testing::FieldSessionTest {
protected:
    // The call to generationManager() builds it on demand and brings the model with it. An ASSERT
    // inside a helper leaves only that helper, so the test itself would go on after a failure.
    void buildGenerationManager() {
        onActor([this] { ASSERT_TRUE(manager->generationManager()); });
        ASSERT_TRUE(manager->model);
    }
    // What every cycle run does first.
    void cycleRun() {
        onActor([this] { manager->armIdleReleaseTimer(); });
    }
    // Asks hasGenerationManager() and not generationManager(), because the latter would build what
    // this check wants to find gone.
    bool modelReleased() const { return !manager->hasGenerationManager() && !manager->model; }

    // Sleeps for an hour of the runtime's clock, longer than the tests using it advance, so the
    // task is still running when the release comes.
    static TaskHandle<Outcome> decodeRunningForAnHour() {
        return Task<Outcome>::spawn(CompletionManagerActor::shared(), []() -> Task<Outcome> {
            co_await sleepFor(std::chrono::hours(1));
            co_return std::optional<std::vector<TZS>>{};
        });
    }

    // A suggestion on screen with what its accept reads, and its accept shortcuts registered.
    void showSuggestion() {
        onActor([this] {
            // The order counts: the accept snapshot below copies the first completion out of the
            // served result, so serve() has to come first.
            sessionOf(*manager).shown.serve(testing::resultFor("Dear Ann,", {" thanks"}));
            sessionOf(*manager).shown.noteCaret(CursorAttributes{});
            sessionOf(*manager).shown.noteDisplay(
                CompletionManager::PreviousDisplay{"Dear Ann,", " thanks", {}, std::nullopt},
                CompletionManager::DisplayedAcceptSnapshot{"Dear Ann,", " thanks",
                                                           sessionOf(*manager).shown.servedResult()->completions[0],
                                                           CompletionRequest{}, std::nullopt});
            ACS::ACR shownCorrection;
            shownCorrection.originalWord = "teh";
            shownCorrection.correctedWord = "the";
            sessionOf(*manager).shown.noteShownAutocorrect(shownCorrection);
            sessionOf(*manager).shown.allowAccept();
        });
        // Stores Tab as the key for accepting the full completion, so that
        // registerAcceptShortcuts() has a shortcut to register.
        UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()),
                                           ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        mainQueue().enqueue([this] {
            // A release leaves shortcuts registered, so they may be there already when one test
            // shows a suggestion repeatedly; they are not registered a second time.
            if (manager->shortcutManager->registeredMainShortcuts().empty())
                manager->shortcutManager->registerAcceptShortcuts(
                    "com.apple.TextEdit", [] {}, [] {}, [] {}, [] {});
        });
        runtime.runUntilIdle();
        ASSERT_FALSE(manager->shortcutManager->registeredMainShortcuts().empty());
    }
    bool acceptRecordsKept() const {
        return sessionOf(*manager).shown.servedResult() && sessionOf(*manager).shown.caretSnapshot() &&
               sessionOf(*manager).shown.shownDisplay() && sessionOf(*manager).shown.acceptSnapshot();
    }
    // Not the opposite of acceptRecordsKept(): this asks for all four to be gone. If a release
    // took only some of them, both checks would be false, and a test that compares both would
    // fail.
    bool acceptRecordsGone() const {
        return !sessionOf(*manager).shown.servedResult() && !sessionOf(*manager).shown.caretSnapshot() &&
               !sessionOf(*manager).shown.shownDisplay() && !sessionOf(*manager).shown.acceptSnapshot();
    }
};

// Five runs 59 seconds apart cover 295 seconds without a release, since each run replaces the
// timer before its 60 seconds are over.
TEST_F(IdleReleaseTest, AKeyEvery59SecondsNeverReleasesAndOneFullMinuteReleasesOnce) {
    ASSERT_TRUE(manager);
    buildGenerationManager();
    // Serves as a count of releases: it must stand exactly one higher after the quiet minute and
    // stay there.
    const std::uint64_t token = manager->latestUpdateCycleToken;
    for (int key = 0; key < 5; ++key) {
        cycleRun();
        runtime.advance(59s);
        ASSERT_FALSE(modelReleased()) << "after key " << key;
    }
    cycleRun();
    runtime.advance(59s);
    EXPECT_FALSE(modelReleased());
    // Now 59 + 1 = 60 seconds have passed since the last run, which is the default delay.
    runtime.advance(1s);
    EXPECT_TRUE(modelReleased());
    EXPECT_EQ(manager->latestUpdateCycleToken, token + 1);
    EXPECT_FALSE(manager->releaseModelResourcesTask);

    // The finished timer does not arm itself again, so ten more minutes leave the token alone.
    runtime.advance(10min);
    EXPECT_EQ(manager->latestUpdateCycleToken, token + 1) << "released once";
    EXPECT_TRUE(manager->active) << "the manager stays active";

    // The next use builds the generation manager again.
    buildGenerationManager();
    EXPECT_TRUE(manager->hasGenerationManager());
}

// Fills the places where unfinished work can wait, then releases once: the running decode, the
// staged result, the expected edits, the memo, the terminal retry and the extraction cache must be
// empty afterwards. Both values of anchorConfirmed are tried, as the release must spare neither
// sort of decode.
TEST_F(IdleReleaseTest, AReleaseWhileDecodesRunCancelsThemAndTakesTheResultsAndTheTerminalTasks) {
    ASSERT_TRUE(manager);
    buildGenerationManager();
    for (const bool anchored : {false, true}) {
        std::optional<TaskHandle<Outcome>> decode;
        std::optional<TaskHandle<Outcome>> retry;
        onActor([&] {
            decode = decodeRunningForAnHour();
            sessionOf(*manager).decode.start(
                CompletionManager::InFlightDecode{.anchorConfirmed = anchored, .task = *decode});
            sessionOf(*manager).decode.stage(
                CompletionManager::SR{testing::resultFor("Dear", {" Ann"}), anchored, 0.1, {}});
            SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, {IRC::EM{}});
            SessionPartsTestAccess::markEditsStale(sessionOf(*manager).insertion);
            manager->correctionMemo.record(ACS::Clean{}, ACS::CMK{testing::bytesOf("Dear "), "Ann", ""});
            retry = decodeRunningForAnHour();
            sessionOf(*manager).terminal.startCursorRetry(
                "ls -", Task<void>::spawn(CompletionManagerActor::shared(),
                                          [r = *retry]() -> Task<void> { (void)co_await r; }));
            sessionOf(*manager).terminal.noteConfirmationOverride(TS::ExtractionResult{});
            // The value itself does not matter; it only has to be present, so that clearing the
            // cache can be seen.
            manager->tuiExtractionCache.lastScreenshotTime = 12.0;
            manager->releaseModelResources();
        });
        EXPECT_TRUE(decode->isCancelled()) << anchored;
        EXPECT_FALSE(sessionOf(*manager).decode.running());
        EXPECT_FALSE(sessionOf(*manager).decode.staged());
        EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
        EXPECT_FALSE(sessionOf(*manager).insertion.pendingEditsStale());
        EXPECT_TRUE(manager->correctionMemo.entries.empty());
        EXPECT_FALSE(sessionOf(*manager).terminal.terminalCursorRetryTask().task.value());
        EXPECT_FALSE(sessionOf(*manager).terminal.terminalCursorRetryInput());
        EXPECT_FALSE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride());
        EXPECT_FALSE(manager->tuiExtractionCache.lastScreenshotTime);
        EXPECT_TRUE(modelReleased());
        // The session held only the outer task that waited for this one, so the inner task is
        // ended by hand and the queues are drained before the next pass.
        retry->cancel();
        runtime.runUntilIdle();
    }
}

TEST_F(IdleReleaseTest, AReleaseCancelsTheCycleTaskAndTheTimerAndEmptiesTheAlignmentCache) {
    ASSERT_TRUE(manager);
    std::optional<TaskHandle<Outcome>> waiting;
    onActor([&] {
        waiting = decodeRunningForAnHour();
        manager->currentCompletionTask.replace(
            Task<void>::spawn(CompletionManagerActor::shared(), [w = *waiting]() -> Task<void> { (void)co_await w; }));
        manager->armIdleReleaseTimer();
    });
    // Copied before the release, because that resets the member and the cancel could then no
    // longer be checked.
    const std::optional<TaskHandle<void>> timer = manager->releaseModelResourcesTask;
    ASSERT_TRUE(timer);
    // The clearing function insists on the main queue, so the entry is stored from there too. One
    // default entry is enough to tell a filled cache from an empty one.
    mainQueue().enqueue([] {
        using Alignment = std::optional<CursorLineAlignment::CLAR>;
        CLAC::shared().store(CLAC::ACK{}, CLAC::CAT{Task<Alignment>::spawn(mainQueue(), [] { return Alignment{}; }),
                                                    Clock::time_point{}, 0});
    });
    runtime.runUntilIdle();
    ASSERT_FALSE(CLAC::shared().alignmentCache().empty());

    onActor([this] { manager->releaseModelResources(); });
    EXPECT_FALSE(manager->currentCompletionTask.task.value());
    EXPECT_TRUE(timer->isCancelled());
    EXPECT_FALSE(manager->releaseModelResourcesTask);
    EXPECT_TRUE(CLAC::shared().alignmentCache().empty()) << "emptied on the main thread";
    waiting->cancel();
    // Goes past the moment at which the cancelled timer would have fired.
    runtime.advance(2min);
    EXPECT_TRUE(manager->active);
}

// The quiet minute frees the model while the suggestion on screen keeps what its accept needs;
// turning completions off (the shell's release) takes the records as well.
TEST_F(IdleReleaseTest, TheIdleReleaseKeepsAnAcceptableSuggestionWhileTheShellsReleaseClearsIt) {
    ASSERT_TRUE(manager);
    struct Case {
        const char* name;
        bool byIdleTimer;
        bool canInsert;
        bool recordsKept;
    };
    // The idle timer ends in releaseIdleModelResources(), which passes acceptAllowed() on, so the
    // first case keeps the records and the second does not. The third calls the overload without
    // arguments, which passes false and so drops them although accepting is allowed.
    for (const Case& c : {Case{"idle, shown", true, true, true}, Case{"idle, nothing acceptable", true, false, false},
                          Case{"completions off, shown", false, true, false}}) {
        // Each pass ends with the model released, so it is built again; otherwise modelReleased()
        // would hold from the start.
        buildGenerationManager();
        showSuggestion();
        onActor([&] {
            if (c.canInsert) {
                sessionOf(*manager).shown.allowAccept();
            } else {
                // showSuggestion() has already allowed accepting, so the permission must be taken
                // back for this case.
                sessionOf(*manager).shown.withdrawAccept();
            }
        });
        if (c.byIdleTimer) {
            cycleRun();
            runtime.advance(60s);
        } else {
            onActor([this] { manager->releaseModelResources(); });
        }
        EXPECT_TRUE(modelReleased()) << c.name;
        EXPECT_EQ(acceptRecordsKept(), c.recordsKept) << c.name;
        EXPECT_EQ(acceptRecordsGone(), !c.recordsKept) << c.name;
        // This identity goes even where the accept records are kept, so the expectation does not
        // depend on the case.
        EXPECT_FALSE(sessionOf(*manager).shown.lastAnalyticsShownAutocorrectIdentity()) << c.name;
        EXPECT_FALSE(manager->shortcutManager->registeredMainShortcuts().empty())
            << c.name << ": the release hides nothing and unregisters nothing";
    }
}

TEST_F(IdleReleaseTest, TheTrainersCallbackDropsTheGenerationManagerLaterAndOnlyWhileTheManagerExists) {
    ASSERT_TRUE(manager);
    buildGenerationManager();
    CompletionManager::releaseGenerationManagerLater(manager);
    EXPECT_TRUE(manager->hasGenerationManager()) << "not at once";
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->hasGenerationManager());
    EXPECT_TRUE(manager->model) << "the model stays";

    // An empty weak pointer locks to null, so the queued task ends without touching a manager.
    CompletionManager::releaseGenerationManagerLater(std::weak_ptr<CompletionManager>());
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet
