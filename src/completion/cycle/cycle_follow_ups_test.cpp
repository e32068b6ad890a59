// The cycle's follow-up tasks on the manual runtime, with the real manager over the tiny model:
// the race of a decode against a time-out, the fixed waits and what ends them without effect,
// the end-of-run bookkeeping, the deletion test and the accessory button hand-off.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/ui_element_utilities.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "foundation/installed.h"
#include "history/text_field_snapshot.h"
#include "history/training_data_collector.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/executor.h"
#include "runtime/completion_manager_actor.h"
#include "storage/database_manager.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Outcome = CompletionManager::InFlightDecode::Outcome;

class CycleFollowUpTest : public testing::FieldSessionTest {
protected:
    void observe(sim::SimElement& field) {
        onActor([&] { manager->startObservingFocusedElement(field.element(), field.app().pid(), std::nullopt); });
    }
    static TaskHandle<Outcome> decodeEndingAfter(Duration d) {
        return Task<Outcome>::spawn(CompletionManagerActor::shared(), [d]() -> Task<Outcome> {
            co_await sleepFor(d);
            co_return std::optional<std::vector<TZS>>{};
        });
    }
    // The wait as the cycle places it.
    void placeDecodeWait(std::optional<TaskHandle<Outcome>> decode, double timeoutMs, AXUIElement element) {
        onActor([&] {
            manager->currentCompletionTask.replace(Task<void>::spawn(
                CompletionManagerActor::shared(), [weak = manager->weak_from_this(), decode, timeoutMs, element] {
                    return CompletionManager::awaitDecodeOrTimeout(weak, decode, timeoutMs, element);
                }));
        });
    }
};

TEST_F(CycleFollowUpTest, TheDecodeWaitRunsTheFollowUpWhenTheFirstOfTheTwoEnds) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    observe(field);
    struct Case {
        const char* name;
        std::optional<Duration> decode;
        double timeoutMs;
        Duration followUpAt;
    };
    for (const Case& c : {Case{"no task waits the time-out", std::nullopt, 300, 300ms},
                          Case{"a decode of 20 ms against 300 ms", 20ms, 300, 20ms},
                          Case{"a decode of 2 s against 50 ms", 2s, 50, 50ms}}) {
        std::optional<TaskHandle<Outcome>> decode;
        if (c.decode) onActor([&] { decode = decodeEndingAfter(*c.decode); });
        const int before = cycles();
        placeDecodeWait(decode, c.timeoutMs, field.element());
        runtime.advance(c.followUpAt - 1ms);
        EXPECT_EQ(cycles() - before, 0) << c.name;
        runtime.advance(1ms);
        EXPECT_EQ(cycles() - before, 1) << c.name;
        runtime.advance(3s);
        EXPECT_EQ(cycles() - before, 1) << c.name << ": one follow-up";
        if (decode) {
            EXPECT_TRUE(decode->isFinished()) << c.name;
            EXPECT_FALSE(decode->isCancelled()) << c.name << ": the race never cancels the decode";
        }
    }
}

TEST_F(CycleFollowUpTest, TheDecodeWaitEndsWithoutAFollowUpWhenCancelledOrForAnotherElement) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    sim::SimElement& other = field.app()
                                 .addWindow({.title = "Other", .frame = {0, 30, 400, 300}})
                                 .addTextArea({.frame = CGRect{0, 60, 400, 200}, .text = "Hi"});
    observe(field);

    // Emptied by a newer cycle or a hide before either wait ends.
    std::optional<TaskHandle<Outcome>> decode;
    onActor([&] { decode = decodeEndingAfter(200ms); });
    placeDecodeWait(decode, 300, field.element());
    runtime.advance(10ms);
    manager->currentCompletionTask.cancel();
    runtime.advance(1s);
    EXPECT_EQ(cycles(), 0);
    EXPECT_FALSE(decode->isCancelled());

    // The observed field changed meanwhile.
    placeDecodeWait(std::nullopt, 50, field.element());
    observe(other);
    runtime.advance(1s);
    EXPECT_EQ(cycles(), 0);
    EXPECT_FALSE(manager->currentCompletionTask.task.value()->isCancelled());
}

// The fixed waits are kept by nobody and ignore cancellation; a field that moved, an element
// that is no longer observed or a manager that is gone ends them without effect.
TEST_F(CycleFollowUpTest, TheFixedWaitsRunTheirFollowUpOnlyForTheSameFieldInTheSamePlace) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    // The recheck asks the focus tracking, which serves its manager.
    manager->accessibilityMonitor->setCompletionManager(manager);
    const auto log = std::make_shared<CompletionAccessibilityMonitor::ForcedActivationLog>();
    const ScopedInstall logInstalled(&CompletionAccessibilityMonitor::installForcedActivationLog, log);
    const CGRect frame = UIElementUtilities::frameOfUIElement(field.element());
    const CGRect visible = CursorAttributes::visibleFieldFrame(field.element());
    const CGRect movedFrame{frame.origin.x, frame.origin.y + 1, frame.size.width, frame.size.height};
    const CGRect movedVisible{visible.origin.x + 1, visible.origin.y, visible.size.width, visible.size.height};
    enum class Wait { pause, frameSettles, recheck };
    struct Case {
        const char* name;
        Wait wait;
        CGRect frame;
        bool observed;
        bool cancelled;
        Duration at;
        bool runs;
    };
    for (const Case& c : {
             Case{"pause", Wait::pause, {}, true, false, 150ms, true},
             Case{"pause, cancelled: at once", Wait::pause, {}, true, true, 0ms, true},
             Case{"pause without a field", Wait::pause, {}, false, false, 150ms, false},
             Case{"frame settled", Wait::frameSettles, visible, true, false, 30ms, true},
             Case{"frame moved by one point", Wait::frameSettles, movedVisible, true, false, 30ms, false},
             Case{"frame settled without a field", Wait::frameSettles, visible, false, false, 30ms, false},
             Case{"cleared field rechecked", Wait::recheck, frame, true, false, 500ms, true},
             Case{"cleared field rechecked, cancelled: at once", Wait::recheck, frame, true, true, 0ms, true},
             Case{"cleared field moved", Wait::recheck, movedFrame, true, false, 500ms, false},
         }) {
        if (c.observed) {
            observe(field);
        } else {
            stop(true);
        }
        const std::size_t activations = log->activations().size();
        const int before = cycles();
        std::optional<TaskHandle<void>> task;
        onActor([&] {
            task = Task<void>::spawn(CompletionManagerActor::shared(), [weak = manager->weak_from_this(), &c] {
                switch (c.wait) {
                    case Wait::pause:
                        return CompletionManager::rerunCycleAfterPause(weak);
                    case Wait::frameSettles:
                        return CompletionManager::rerunCycleWhenFrameSettles(weak, c.frame);
                    case Wait::recheck:
                        break;
                }
                return CompletionManager::recheckClearedField(weak, c.frame);
            });
        });
        // A cancelled sleep counts as a finished one.
        if (c.cancelled) task->cancel();
        if (c.at > 0ms) runtime.advance(c.at - 1ms);
        runtime.runUntilIdle();
        const auto ran = [&] {
            return c.wait == Wait::recheck ? log->activations().size() - activations
                                           : static_cast<std::size_t>(cycles() - before);
        };
        if (c.at > 0ms) {
            EXPECT_EQ(ran(), 0u) << c.name;
            runtime.advance(1ms);
        }
        EXPECT_EQ(ran(), c.runs ? 1u : 0u) << c.name;
        runtime.advance(1s);
    }
}

TEST_F(CycleFollowUpTest, AFixedWaitOfAManagerThatIsGoneDoesNothing) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    observe(field);
    const std::weak_ptr<CompletionManager> weak = manager;
    (void)Task<void>::spawn(CompletionManagerActor::shared(),
                            [weak] { return CompletionManager::rerunCycleAfterPause(weak); });
    stop(true);
    manager.reset();
    runtime.advance(1s);
    EXPECT_TRUE(weak.expired());
}

TEST_F(CycleFollowUpTest, TheRunsCaretAttributesAreKeptOnlyByACurrentRunThatSkippedNothing) {
    ASSERT_TRUE(manager);
    struct Case {
        const char* name;
        bool stale;
        bool skippedUnsettled;
        bool skippedForFollowUp;
        bool cancelled;
        bool stored;
    };
    for (const Case& c :
         {Case{"current", false, false, false, false, true}, Case{"stale token", true, false, false, false, false},
          Case{"field not settled", false, true, false, false, false},
          Case{"follow-up scheduled", false, false, true, false, false},
          Case{"task cancelled", false, false, false, true, false}}) {
        CursorAttributes newer;
        newer.textUpToCursorSanitized = "set by the newer run";
        CursorAttributes run;
        run.textUpToCursorSanitized = "this run";
        onActor([&] { sessionOf(*manager).shown.noteCaret(newer); });
        const std::uint64_t token = manager->latestUpdateCycleToken - (c.stale ? 1 : 0);
        const TaskHandle<void> task = Task<void>::spawn(CompletionManagerActor::shared(), [&] {
            manager->recordCycleCursorAttributes(token, c.skippedUnsettled, c.skippedForFollowUp, run);
        });
        if (c.cancelled) task.cancel();
        runtime.runUntilIdle();
        ASSERT_TRUE(sessionOf(*manager).shown.caretSnapshot()) << c.name;
        EXPECT_EQ(sessionOf(*manager).shown.caretSnapshot()->textUpToCursorSanitized,
                  c.stored ? "this run" : "set by the newer run")
            << c.name;
    }
    // Absent attributes of a current run store none.
    onActor([&] { manager->recordCycleCursorAttributes(manager->latestUpdateCycleToken, false, false, std::nullopt); });
    EXPECT_FALSE(sessionOf(*manager).shown.caretSnapshot());
}

TEST(DetectTextDeletionTest, OnlyALostEndOfTheTextBeforeTheCaretIsADeletion) {
    struct Case {
        const char* previousBefore;
        const char* currentBefore;
        const char* previousAfter;
        const char* currentAfter;
        bool deletion;
    };
    for (const Case& c : {
             Case{"Hello", "Hell", " world", " world", true}, Case{"Hello", "Hellp", " world", " world", false},
             Case{"Hell", "Hello", " world", " world", false}, Case{"Hello", "Hell", " world", " word", false},
             Case{"Hello", "Hello", "", "", false}, Case{"café", "caf", "", "", true},  // the last letter is two bytes
         }) {
        CursorAttributes previous;
        previous.textUpToCursorSanitized = c.previousBefore;
        previous.textAfterCursorSanitized = c.previousAfter;
        CursorAttributes current;
        current.textUpToCursorSanitized = c.currentBefore;
        current.textAfterCursorSanitized = c.currentAfter;
        EXPECT_EQ(CompletionManager::detectTextDeletion(previous, current), c.deletion)
            << c.previousBefore << " -> " << c.currentBefore;
    }
}

TEST_F(CycleFollowUpTest, TheHistoryHandOffsReachTheCollectorsCurrentSnapshotOnItsExecutor) {
    // Without a collector they do nothing.
    {
        const ScopedInstall none(&TrainingDataCollector::install, std::shared_ptr<TrainingDataCollector>());
        CompletionManager::updateSnapshotFieldFrame(CursorAttributes{}, CGRect{});
        CompletionManager::recordInputForHistory();
        runtime.runUntilIdle();
    }
    const std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>();
    const auto collector =
        std::make_shared<TrainingDataCollector>(std::shared_ptr<DatabaseQueue>(database, &database->databaseQueue()));
    const ScopedInstall installed(&TrainingDataCollector::install, collector);
    PromptCoordinator::Context fieldContext;
    fieldContext.appProperties.bundleIdentifier = "com.apple.TextEdit";
    fieldContext.date = Date::now();
    CursorAttributes caret;
    caret.textUpToCursorSanitized = "Dear Ann,";
    const TextFieldAccessibilityInfo info{
        {0, 60, 800, 500}, CGRect{0, 0, 1200, 900}, std::nullopt, std::nullopt, std::nullopt};
    (void)Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        co_await collector->setEnabled(true);
        co_await collector->handleContext(fieldContext, caret, info);
    });
    runtime.runUntilIdle();
    ASSERT_TRUE(collector->currentSnapshot());

    caret.textUpToCursorSanitized = "Dear Ann, thanks";
    const CGRect moved{0, 80, 800, 500};
    CompletionManager::updateSnapshotFieldFrame(caret, moved);
    EXPECT_EQ(collector->currentSnapshot()->accessibilityInfo.textFieldFrame, info.textFieldFrame) << "not at once";
    runtime.runUntilIdle();
    EXPECT_EQ(collector->currentSnapshot()->accessibilityInfo.textFieldFrame, moved);
    EXPECT_EQ(collector->currentSnapshot()->fullText(), "Dear Ann, thanks");

    CompletionManager::recordInputForHistory();
    runtime.runUntilIdle();
    EXPECT_FALSE(collector->currentSnapshot()) << "the field's input is finished";
}

TEST_F(CycleFollowUpTest, TheAccessoryButtonIsShownOnTheMainQueueWhileTheManagerExists) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    const CGRect frame = UIElementUtilities::frameOfUIElement(field.element());
    onActor([&] { manager->showAccessoryButtonOnMain(frame, std::nullopt); });
    ASSERT_TRUE(manager->overlayManager->accessoryButtonsWindow);
    EXPECT_TRUE(manager->overlayManager->accessoryButtonsWindow->isVisible());
}

}  // namespace
}  // namespace quillet
