// The rest of a suggestion kept on screen after a partial accept, on the manual runtime with the
// real overlay manager and shortcut manager: shown at the field's report or after the fallback,
// never over a newer display, and only while the setting is on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "completion/cycle/shown_suggestion_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// An accept here is two steps, record and arm, and the field's report is a direct call to
// applyPendingAcceptDisplay. Time moves through runtime.advance, so the fallback's delay can be
// checked to the millisecond.
class AcceptDisplayTest : public testing_support::ShownSuggestionTest {
protected:
    void SetUp() override {
        ShownSuggestionTest::SetUp();
        // The setting is off by default and outlives a single test, so it is turned on here and
        // reset in TearDown to keep it out of other tests.
        CompletionManager::acceptRecolorEnabledSetting().setValue(true);
    }
    void TearDown() override {
        CompletionManager::acceptRecolorEnabledSetting().reset();
        CompletionManager::acceptRecolorFallbackDelaySetting().reset();
        ShownSuggestionTest::TearDown();
    }

    // "hello world" shown at epoch 3 with its alternatives beside it.
    void showHelloWorld() {
        showSuggestion(3);
        auto& controller = *overlays().singleCompletionOverlayWindow->overlayViewController;
        controller.view();
        SingleCompletionOverlayViewController::Completion completion;
        // One token carries all eleven bytes; the rest passed to acceptPart is an ending of this
        // text, such as " world" after "hello".
        completion.tokens.tokens.push_back({7, Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, {}, {}});
        controller.showCompletion(completion);
    }
    // The accept of "hello": what remains is recorded, then the insertion is sent.
    void acceptPart(const std::string& rest, bool recolorable = true) {
        onActor([&] {
            // Record first: arming looks for an owed display and starts no timer without one.
            manager->recordPendingAcceptDisplay(rest, recolorable);
            manager->armAcceptDisplayFallback();
        });
    }
    void fieldReports() {
        onActor([&] { manager->applyPendingAcceptDisplay(); });
    }
    bool singleShown() { return overlays().singleCompletionOverlayWindow->isVisible(); }
    bool alternativesShown() { return overlays().secondarySuggestionsOverlayWindow->isVisible(); }
};

// The default delay of 0.3 s is in force. Both cases reach the same end state; only the moment
// differs, 100 ms with a report and 300 ms without.
TEST_F(AcceptDisplayTest, TheRestShowsAfterTheFallbackOrAtOnceWhenTheFieldReports) {
    struct Case {
        const char* name;
        bool fieldReportsAt100ms;
    };
    for (const Case c : {Case{"no report", false}, Case{"a report", true}}) {
        showHelloWorld();
        acceptPart(" world");
        // The suggestion was shown at epoch 3, so the record takes 4.
        EXPECT_EQ(sessionOf(*manager).insertion.pendingAcceptDisplay()->epoch, 4u) << c.name;
        runtime.advance(100ms);
        if (c.fieldReportsAt100ms) fieldReports();
        EXPECT_EQ(alternativesShown(), !c.fieldReportsAt100ms) << c.name;
        // 100 + 199 = 299 ms, one short of the delay; the next advance of 1 ms completes the 300.
        runtime.advance(199ms);
        EXPECT_EQ(alternativesShown(), !c.fieldReportsAt100ms) << c.name << ": 299 ms";
        runtime.advance(1ms);
        EXPECT_FALSE(alternativesShown()) << c.name << ": 300 ms";
        EXPECT_TRUE(singleShown()) << c.name << ": recoloured to the rest";
        EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay()) << c.name;
        // The record and the task are both cleared, whether the timer fired or the report came
        // before it.
        EXPECT_FALSE(sessionOf(*manager).insertion.acceptDisplayFallbackTask().task.value()) << c.name;
        EXPECT_EQ(overlays().appliedDisplayEpoch, 4u) << c.name;
        EXPECT_FALSE(indexedShortcutsRegistered()) << c.name;
        EXPECT_TRUE(reveal->isCancelled()) << c.name;
        EXPECT_FALSE(manager->pendingWordAlternatives.value()) << c.name;
        EXPECT_FALSE(shortcuts().registeredMainShortcuts().empty()) << c.name << ": the accept keys stay";
        manager->unregisterAllShortcuts();
        // With 4 still applied, the next case's display at epoch 3 would count as older.
        overlays().appliedDisplayEpoch = 0;
    }
}

// The single window stays only when there is a rest to show and it may be recoloured. The
// alternatives and the inline window are hidden in each of the three cases.
TEST_F(AcceptDisplayTest, WhatTheRecolourShows) {
    struct Case {
        const char* name;
        std::string rest;
        bool recolorable;
        bool singleKept;
    };
    const Case cases[] = {
        {"the rest of the suggestion", " world", true, true},
        {"the whole suggestion accepted", "", true, false},
        {"not recolourable", " world", false, false},
    };
    for (const Case& c : cases) {
        showHelloWorld();
        acceptPart(c.rest, c.recolorable);
        fieldReports();
        EXPECT_EQ(singleShown(), c.singleKept) << c.name;
        EXPECT_FALSE(alternativesShown()) << c.name;
        EXPECT_FALSE(overlays().inlineSuggestionsOverlayWindow->isVisible()) << c.name;
        EXPECT_FALSE(indexedShortcutsRegistered()) << c.name;
        manager->unregisterAllShortcuts();
        overlays().appliedDisplayEpoch = 0;
    }
}

TEST_F(AcceptDisplayTest, ANewerDisplayOrHideWins) {
    showHelloWorld();
    acceptPart(" world");
    // The next cycle displayed epoch 5 on the main thread before the report came.
    overlays().acceptDisplayEpoch(5);
    // The record holds epoch 4 and 5 is already applied, so the recolour is refused and the
    // windows, the indexed shortcuts and the reveal stay as they were.
    fieldReports();
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay()) << "taken all the same";
    EXPECT_EQ(visibleSuggestionWindows(), 3);
    EXPECT_TRUE(indexedShortcutsRegistered());
    EXPECT_TRUE(revealPending());
    EXPECT_EQ(overlays().appliedDisplayEpoch, 5u);
}

TEST_F(AcceptDisplayTest, TheSettingDecidesAtTheRecordAndAgainAtTheShow) {
    showHelloWorld();

    // Off at the record: nothing is kept and no fallback is armed.
    CompletionManager::acceptRecolorEnabledSetting().setValue(false);
    acceptPart(" world");
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay());
    EXPECT_FALSE(sessionOf(*manager).insertion.acceptDisplayFallbackTask().task.value());
    // The early return comes before the increment, so the epoch is still the 3 of showHelloWorld.
    EXPECT_EQ(manager->displayEpoch, 3u);

    // Turned off between the record and the report: the record is taken, the screen left alone.
    CompletionManager::acceptRecolorEnabledSetting().setValue(true);
    acceptPart(" world");
    CompletionManager::acceptRecolorEnabledSetting().setValue(false);
    fieldReports();
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay());
    // Well past the 300 ms fallback: with the record taken, the timer has nothing left to show.
    runtime.advance(1s);
    EXPECT_EQ(visibleSuggestionWindows(), 3);
    EXPECT_TRUE(indexedShortcutsRegistered());

    // A report with nothing pending does nothing.
    CompletionManager::acceptRecolorEnabledSetting().setValue(true);
    // Both entry points lead to applyPendingAcceptDisplay, which returns when takeAcceptDisplay
    // gives nothing.
    fieldReports();
    onActor([&] { manager->refreshOverlayAfterInsertion(); });
    runtime.advance(1s);
    EXPECT_EQ(visibleSuggestionWindows(), 3);
}

TEST_F(AcceptDisplayTest, ALaterAcceptReplacesTheEarlierRecordAndItsFallback) {
    // Half a second leaves room for a second accept at 400 ms, before the first timer is due.
    CompletionManager::acceptRecolorFallbackDelaySetting().setValue(0.5);
    showHelloWorld();
    acceptPart("lo world");
    runtime.advance(400ms);
    acceptPart(" world");
    EXPECT_EQ(sessionOf(*manager).insertion.pendingAcceptDisplay()->greySuffix, " world");
    // Two records were made since epoch 3: the first took 4, the second 5.
    EXPECT_EQ(sessionOf(*manager).insertion.pendingAcceptDisplay()->epoch, 5u);
    // 600 ms after the first accept, past its 500 ms, but only 200 ms after the second.
    runtime.advance(200ms);
    EXPECT_TRUE(alternativesShown()) << "the first fallback was cancelled";
    // 200 + 300 = 500 ms after the second accept, when its own timer is due.
    runtime.advance(300ms);
    EXPECT_FALSE(alternativesShown());
    EXPECT_TRUE(singleShown());
    EXPECT_EQ(overlays().appliedDisplayEpoch, 5u);

    // The insertion step's refresh shows what is owed, once.
    acceptPart(" world");
    onActor([&] { manager->refreshOverlayAfterInsertion(); });
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay());
    // The third record took 6, so it outranks the 5 already applied and is shown.
    EXPECT_EQ(overlays().appliedDisplayEpoch, 6u);
}

}  // namespace
}  // namespace quillet
