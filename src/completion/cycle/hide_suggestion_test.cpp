// Hiding and clearing a shown suggestion on the manual runtime, with the real overlay manager
// and shortcut manager: what each hide forgets, which shortcuts it takes, and that a hide never
// takes away a newer display.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/shown_suggestion_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/escape_behavior.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "overlays/accessory_buttons_view_controller.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/floating_window.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Only the reason reaches the capture; the shown text must never.
class HideSuggestionTest : public testing_support::ShownSuggestionTest {
protected:
    // The log behind DLS::shared() outlives a single test, so the capture is stopped before the
    // base fixture takes its own parts down. This also runs after tests that never started a
    // capture.
    void TearDown() override {
        DLS::shared().stopAfterSupportRequest();
        ShownSuggestionTest::TearDown();
    }
    // The capture's lines of the hide family.
    static std::vector<std::string> hideLines() {
        // Collects from all entries so far, not only those of the latest hide, so a caller has to
        // compare the size before and after the call it tests.
        std::vector<std::string> lines;
        for (const std::string& line : DLS::shared().state().entries)
            if (line.find(HideReasons::kCapturePrefix) != std::string::npos) lines.push_back(line);
        return lines;
    }
};

// Each way a suggestion leaves, as the manager's actor calls it.
struct Hide {
    const char* name;
    std::function<void(CompletionManager&)> run;
};
const std::vector<Hide>& allHides() {
    static const std::vector<Hide> hides = {
        {"clear and unregister", [](CompletionManager& m) { m.clearDisplayedCompletion(true); }},
        {"clear", [](CompletionManager& m) { m.clearDisplayedCompletion(false); }},
        {"hide", [](CompletionManager& m) { m.hideDisplayedSuggestion(); }},
        {"keystroke", [](CompletionManager& m) { m.noteKeystroke(); }},
        {"focus change", [](CompletionManager& m) { m.hideCompletionsForMonitorFocusChange(); }},
        {"field rejection", [](CompletionManager& m) { m.hideCompletionsForMonitorFieldRejection(); }},
        {"application event", [](CompletionManager& m) { m.hideCompletionsForApplicationEvent(); }},
    };
    return hides;
}

// Epochs put displays and hides in order: the manager steps its counter for a hide, and the
// overlays remember the epoch they last applied. A hide whose epoch is below the applied one must
// leave the windows, the shortcuts and the pending reveal as they are, though it still uses up its
// own epoch.
TEST_F(HideSuggestionTest, AHideOlderThanTheAppliedDisplayLeavesTheNewSuggestionAlone) {
    for (const Hide& hide : allHides()) {
        // The hide takes epoch 7 while the display of epoch 8 has already been applied.
        showSuggestion(8);
        onActor([&] {
            // Winds the manager's counter back, so that the single step of the hide gives 6 + 1 =
            // 7, below the 8 that the overlays have applied.
            manager->displayEpoch = 6;
            hide.run(*manager);
            EXPECT_EQ(manager->displayEpoch, 7u) << hide.name;
        });
        EXPECT_EQ(visibleSuggestionWindows(), 3) << hide.name;
        EXPECT_EQ(overlays().appliedDisplayEpoch, 8u) << hide.name;
        EXPECT_FALSE(shortcuts().registeredMainShortcuts().empty()) << hide.name;
        EXPECT_TRUE(shortcuts().cancelShortcutRegistered()) << hide.name;
        EXPECT_TRUE(indexedShortcutsRegistered()) << hide.name;
        EXPECT_TRUE(revealPending()) << hide.name;
        reveal->cancel();
    }
}

// Here the hide is newer than the display and gets through. The windows, the indexed shortcuts and
// the pending reveal go in every case; what differs is whether the main shortcuts and Escape stay,
// which depends on the call and, for Escape, on the preference as well.
TEST_F(HideSuggestionTest, EachHideTakesTheWindowsAndTheShortcutsItOwns) {
    struct Case {
        const char* name;
        std::function<void(CompletionManager&)> run;
        // When true, an unregistering clear takes Escape together with the main shortcuts; when
        // false, Escape outlasts that clear, as the second and third cases show.
        bool escapeOnlyWhileShown;
        bool mainKept;
        bool escapeKept;
    };
    const Case cases[] = {
        {"hide", [](CompletionManager& m) { m.hideDisplayedSuggestion(); }, true, true, true},
        {"clear and unregister", [](CompletionManager& m) { m.clearDisplayedCompletion(true); }, true, false, false},
        {"clear and unregister, Escape always a hot key",
         [](CompletionManager& m) { m.clearDisplayedCompletion(true); }, false, false, true},
        {"clear", [](CompletionManager& m) { m.clearDisplayedCompletion(false); }, true, true, true},
        {"application event", [](CompletionManager& m) { m.hideCompletionsForApplicationEvent(); }, true, false, false},
    };
    for (const Case& c : cases) {
        escapeOnlyWhileSuggestionShownSetting().setValue(c.escapeOnlyWhileShown);
        showSuggestion(3);
        onActor([&] { c.run(*manager); });
        EXPECT_EQ(visibleSuggestionWindows(), 0) << c.name;
        // The display was epoch 3 and the hide takes 3 + 1 = 4, which is newer and therefore
        // becomes the applied epoch.
        EXPECT_EQ(overlays().appliedDisplayEpoch, 4u) << c.name;
        EXPECT_EQ(!shortcuts().registeredMainShortcuts().empty(), c.mainKept) << c.name;
        EXPECT_EQ(shortcuts().cancelShortcutRegistered(), c.escapeKept) << c.name;
        EXPECT_FALSE(indexedShortcutsRegistered()) << c.name;
        EXPECT_TRUE(reveal->isCancelled()) << c.name;
        EXPECT_FALSE(manager->wordAlternativesRevealTask.value()) << c.name;
        EXPECT_FALSE(manager->pendingWordAlternatives.value()) << c.name;
        // Some cases keep shortcuts on purpose. Left registered, they would make the next case's
        // checks read the state of this one.
        manager->unregisterAllShortcuts();
        // The applied epoch stands at 4 now. Without going back to 0, the next showSuggestion(3)
        // would arrive with an epoch older than the applied one.
        overlays().appliedDisplayEpoch = 0;
    }
}

// Separates two kinds of hide. What belongs to the display on screen goes in each case, while the
// served result, the caret snapshot, the correction memo and the permission to accept survive a
// plain hide or a keystroke and are dropped by a clear or a focus change.
TEST_F(HideSuggestionTest, AHideKeepsWhatTheNextCycleCanServeAndAClearForgetsIt) {
    struct Case {
        const char* name;
        std::function<void(CompletionManager&)> run;
        bool keepsCompletion;  // previousCompletion, the caret snapshot, the memo, canInsertCompletions
    };
    const Case cases[] = {
        {"hide", [](CompletionManager& m) { m.hideDisplayedSuggestion(); }, true},
        {"keystroke", [](CompletionManager& m) { m.noteKeystroke(); }, true},
        {"clear", [](CompletionManager& m) { m.clearDisplayedCompletion(false); }, false},
        {"focus change", [](CompletionManager& m) { m.hideCompletionsForMonitorFocusChange(); }, false},
    };
    for (const Case& c : cases) {
        showSuggestion(5);
        // The checks run in the same actor call as the hide, so they see what the hide itself
        // changed, before any later work on the actor.
        onActor([&] {
            CompletionManager& m = *manager;
            c.run(m);
            EXPECT_FALSE(sessionOf(m).shown.shownDisplay()) << c.name;
            EXPECT_FALSE(sessionOf(m).shown.acceptSnapshot()) << c.name;
            EXPECT_FALSE(sessionOf(m).shown.lastAnalyticsShownAutocorrectIdentity()) << c.name;
            EXPECT_EQ(m.displayEpoch, 6u) << c.name;
            EXPECT_EQ(sessionOf(m).shown.servedResult().has_value(), c.keepsCompletion) << c.name;
            EXPECT_EQ(sessionOf(m).shown.caretSnapshot().has_value(), c.keepsCompletion) << c.name;
            // Showing the suggestion leaves one entry in the memo, so 1 means untouched and 0
            // means emptied.
            EXPECT_EQ(m.correctionMemo.entries.size(), c.keepsCompletion ? 1u : 0u) << c.name;
            EXPECT_EQ(sessionOf(m).shown.acceptAllowed(), c.keepsCompletion) << c.name;
        });
        reveal->cancel();
    }
}

// Runs each reason twice, with and without a recorded display. Only the log line depends on that
// record: the token, the cycle task, the served result and the windows must end up alike in both
// passes.
TEST_F(HideSuggestionTest, AHideWithAReasonLogsOnlyWhenSomethingWasShownAndAlwaysCancelsAndClears) {
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    struct Case {
        const char* name;
        std::function<void(CompletionManager&)> run;
        std::string_view reason;
    };
    const Case cases[] = {
        {"focus change", [](CompletionManager& m) { m.hideCompletionsForMonitorFocusChange(); },
         HideReasons::monitorFocusChange},
        {"field rejection", [](CompletionManager& m) { m.hideCompletionsForMonitorFieldRejection(); },
         HideReasons::monitorFieldRejection},
        {"application event", [](CompletionManager& m) { m.hideCompletionsForApplicationEvent(); },
         HideReasons::applicationEvent},
    };
    overlays().accessoryButtonsWindow = std::make_shared<FloatingWindow<AccessoryButtonsViewController>>(
        std::make_shared<AccessoryButtonsViewController>());
    for (const Case& c : cases) {
        for (const bool shown : {true, false}) {
            showSuggestion(1);
            overlays().accessoryButtonsWindow->orderFront(nullptr);
            overlays().ensureTextMirrorWindow().orderFront(nullptr);
            const std::size_t linesBefore = hideLines().size();
            std::optional<TaskHandle<void>> cycle;
            std::uint64_t token = 0;
            onActor([&] {
                // Takes away only the record of the display. The windows brought up above stay, so
                // this pass proves that hiding them does not depend on the record.
                if (!shown) SessionPartsTestAccess::drawDisplay(sessionOf(*manager).shown, std::nullopt);
                // The hour-long sleep keeps the cycle running, and the handle held here still
                // answers isCancelled() after the hide has emptied currentCompletionTask.
                cycle =
                    Task<void>::spawn(CompletionManagerActor::shared(), []() -> Task<void> { co_await sleepFor(1h); });
                manager->currentCompletionTask.replace(*cycle);
                token = manager->latestUpdateCycleToken;
                c.run(*manager);
                EXPECT_EQ(manager->latestUpdateCycleToken, token + 1) << c.name;
                EXPECT_FALSE(manager->currentCompletionTask.task.value()) << c.name;
                EXPECT_FALSE(sessionOf(*manager).shown.servedResult()) << c.name;
            });
            EXPECT_TRUE(cycle->isCancelled()) << c.name;
            EXPECT_EQ(visibleSuggestionWindows(), 0) << c.name;
            EXPECT_FALSE(overlays().textMirrorWindow->isVisible()) << c.name;
            EXPECT_FALSE(overlays().accessoryButtonsWindow->isVisible()) << c.name;

            const std::vector<std::string> lines = hideLines();
            // This has to be an ASSERT, since lines.back() below needs at least one line. The
            // shown pass adds exactly one line to the count taken before the hide, the other pass
            // none.
            ASSERT_EQ(lines.size(), linesBefore + (shown ? 1 : 0)) << c.name << " shown " << shown;
            if (shown) {
                EXPECT_NE(lines.back().find(c.reason), std::string::npos) << c.name;
            }
            manager->unregisterAllShortcuts();
            overlays().appliedDisplayEpoch = 0;
        }
    }
    // Looks through all entries, not only the hide family, as field text could get in through some
    // other line.
    for (const std::string& line : DLS::shared().state().entries)
        EXPECT_EQ(line.find("secret"), std::string::npos) << "no field text in the capture";
}

TEST_F(HideSuggestionTest, AKeystrokeCountsOnlyWhenACollectorExistsAndHidesEitherWay) {
    for (const bool withCollector : {false, true}) {
        // Lives for one pass only, so a recording collector is gone before another pass could
        // start.
        std::optional<ScopedRecordingLatencyTelemetry> telemetry;
        if (withCollector) telemetry.emplace();
        showSuggestion(2);
        onActor([&] { manager->noteKeystroke(); });
        EXPECT_EQ(visibleSuggestionWindows(), 0) << withCollector;
        EXPECT_FALSE(shortcuts().registeredMainShortcuts().empty()) << "a typed key keeps the accept keys";
        if (withCollector) {
            const auto records = telemetry->collector->calls().records;
            // Stops the test before records[0] is read from an empty list. The collector was in
            // place before the suggestion was shown, so a count of one also proves that showing it
            // records nothing.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].family, LatencyTelemetry::Family::preload);
            EXPECT_EQ(records[0].bucketParts, std::vector<std::string>{"all"});
            EXPECT_EQ(records[0].applied.counters,
                      (std::map<std::string, std::int64_t>{{std::string(HideReasons::keystrokeHideCounter), 1}}));
        }
        manager->unregisterAllShortcuts();
        overlays().appliedDisplayEpoch = 0;
    }
}

TEST_F(HideSuggestionTest, TheSingleWindowHidesOrderOutTheirWindowOnly) {
    CompletionOverlayManager& o = overlays();
    o.accessoryButtonsWindow = std::make_shared<FloatingWindow<AccessoryButtonsViewController>>(
        std::make_shared<AccessoryButtonsViewController>());
    struct Case {
        const char* name;
        std::function<void(CompletionManager&)> run;
        std::vector<bool> visibleAfter;  // mirror, warning, Docs prompt, accessory button
    };
    const Case cases[] = {
        {"text mirror", [](CompletionManager& m) { m.hideTextMirrorOnMainQueue(); }, {false, true, true, true}},
        {"smart-insert warning",
         [](CompletionManager& m) { m.hideSmartInsertWarningOnMainQueue(); },
         {true, false, true, true}},
        {"field prompts",
         [](CompletionManager& m) { m.hideFieldPromptWindowsOnMainQueue(); },
         {true, false, false, true}},
        {"accessory button",
         [](CompletionManager& m) { m.hideAccessoryButtonOnMainQueue(); },
         {true, true, true, false}},
    };
    for (const Case& c : cases) {
        o.ensureTextMirrorWindow().orderFront(nullptr);
        o.showSmartInsertWarning({10, 10, 300, 40}, std::nullopt);
        o.showGoogleDocsEnableAccessibilityPrompt({10, 10, 300, 40}, std::nullopt);
        o.accessoryButtonsWindow->orderFront(nullptr);
        // Called straight from the test and not through onActor(): the call only queues work for
        // the main queue, and runUntilIdle() below carries it out.
        c.run(*manager);
        EXPECT_TRUE(o.textMirrorWindow->isVisible()) << c.name << ": nothing before the main queue runs";
        runtime.runUntilIdle();
        // For "field prompts" the result is {true, false, false, true}: that call takes the
        // warning and the Docs prompt together, while the mirror and the accessory button stay.
        EXPECT_EQ((std::vector<bool>{o.textMirrorWindow->isVisible(), o.smartInsertWarningWindow->isVisible(),
                                     o.googleDocsEnableAccessibilityWindow->isVisible(),
                                     o.accessoryButtonsWindow->isVisible()}),
                  c.visibleAfter)
            << c.name;
    }

    // Without any window there is nothing to order out.
    const auto bare = std::make_shared<CompletionManager>(ModelSpec{.identifier = "bare"}, 4);
    bare->hideTextMirrorOnMainQueue();
    bare->hideSmartInsertWarningOnMainQueue();
    bare->hideFieldPromptWindowsOnMainQueue();
    bare->hideAccessoryButtonOnMainQueue();
    runtime.runUntilIdle();
    // A hide must not create the window it is meant to order out, so the pointer is still null
    // after the queued calls have run.
    EXPECT_FALSE(bare->overlayManager->textMirrorWindow);
}

}  // namespace
}  // namespace quillet
