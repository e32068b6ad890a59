/*
 * Drives the alignment cache with a fake measurement and a manual clock, and checks when a call
 * measures, waits or reuses an entry. In these tests align plays a keystroke, armWaitingRefresh
 * the drawing of a suggestion, and lookup the display asking for the result. A first run starts
 * within the call, whereas a refresh is put aside until a suggestion is drawn and the quiet period
 * has passed. The cache is shared by the process, so the fixture installs its own run and store
 * before a test and puts the previous ones back afterwards.
 */
#include "screencontext/cursor_line_alignment_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using CursorLineAlignment::CLAR;
using CursorLineAlignment::Settings;

CLAR result(std::int64_t lineLength, bool meets, CGFloat offset = 2) {
    return CLAR{offset, 0.95, 0.9, std::nullopt, std::nullopt, meets, lineLength};
}

// The cache in front of a counting fake run that takes one second of the manual clock.
class AlignmentCacheTest : public sim::SimTest {
protected:
    void SetUp() override {
        onMain([this] {
            // The lambda points at this fixture, so TearDown has to put the previous run back
            // before the fixture is destroyed.
            previousRun = CLAC::shared().setRun([this](CLAC::Request request) {
                measuredCarets.push_back(request.caretRect);
                return fakeRun();
            });
            CLAC::shared().removeAll();
        });
        previousStore = CursorLineAlignment::setOverridesStore(&overrides);
    }
    void TearDown() override {
        // An hour outlasts the one-second fake runs, so none is still asleep when the shared cache
        // gets its former run back.
        runtime.advance(1h);
        onMain([this] {
            CLAC::shared().setRun(previousRun);
            CLAC::shared().removeAll();
        });
        CursorLineAlignment::setOverridesStore(previousStore);
        Settings::alignmentCacheEnabled().reset();
        Settings::alignmentCacheMaxEntries().reset();
    }

    template <class F>
    void onMain(F f) {
        // The queue is drained before returning, so a lambda may capture the caller's locals by
        // reference, as entries does.
        mainQueue().enqueue(std::function<void()>(f));
        runtime.runUntilIdle();
    }

    Task<std::optional<CLAR>> fakeRun() {
        ++runs;
        // Read when the run starts, not when it ends: a test can change next during a run without
        // altering that run's outcome.
        const std::optional<CLAR> value = next;
        co_await sleepFor(1s);
        co_return value;
    }

    // The cycle's entry, then (unless not) the suggestion drawn and a pause in the typing, which
    // start a waiting refresh.
    TaskHandle<void> align(std::int64_t textLength, CGRect caret = {200, 100.2, 2, 17},
                           std::string bundleIdentifier = "com.example.editor", bool drawn = true) {
        auto task = Task<void>::spawn(mainQueue(), [=, this]() -> Task<void> {
            co_await CursorLineAlignment::alignCaretLine(field.element(), caret, font, 7, bundleIdentifier, textLength);
        });
        // Runs the queued work without moving the clock. With drawn set, the step after it does
        // move the clock by the quiet period, so successive calls of align also age the entries.
        runtime.runUntilIdle();
        if (drawn) drawnThenPause();
        return task;
    }
    void suggestionDrawn() {
        onMain([] { CursorLineAlignment::armWaitingRefresh(); });
    }
    void drawnThenPause() {
        suggestionDrawn();
        runtime.advance(CLAC::kRefreshQuietPeriod);
    }
    TaskHandle<void> alignWithoutDisplay(std::int64_t textLength) {
        return align(textLength, {200, 100.2, 2, 17}, "com.example.editor", false);
    }
    // Uses the window number and font that align uses, so equal carets reach the same entry. While
    // a first run is in flight the handle is unfinished, and the clock has to pass that run before
    // get is called.
    TaskHandle<std::optional<CLAR>> lookup(CGRect caret = {200, 100.2, 2, 17}) {
        auto task = Task<std::optional<CLAR>>::spawn(mainQueue(), [=, this]() -> Task<std::optional<CLAR>> {
            co_return co_await CursorLineAlignment::awaitAlignment(7, font, caret);
        });
        runtime.runUntilIdle();
        return task;
    }
    std::size_t entries() {
        std::size_t n = 0;
        onMain([&] { n = CLAC::shared().alignmentCache().size(); });
        return n;
    }

    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});
    sim::SimWindow& window = app.addWindow({.title = "Doc", .frame = {100, 60, 700, 400}});
    sim::SimElement& field = window.addTextArea({.frame = CGRect{120, 90, 640, 300}, .text = "text"});
    NSFont font = NSFont::fontWithName("DejaVu Sans", 13).value();
    AppOverridesStore overrides{nullptr};
    AppOverridesStore* previousStore = nullptr;
    CLAC::Run previousRun;
    int runs = 0;
    std::vector<CGRect> measuredCarets;
    std::optional<CLAR> next = result(25, true);
};

TEST_F(AlignmentCacheTest, CallsDuringARunWaitForIt) {
    const auto first = align(5);
    const auto second = align(5);
    const auto display = lookup();
    EXPECT_EQ(runs, 1);
    // The two align calls have moved the clock by two quiet periods, which together must stay
    // under the run's one second; longer ones would finish the first run before this check.
    EXPECT_FALSE(second.isFinished()) << "the second call waits for the first run";
    EXPECT_FALSE(display.isFinished());
    runtime.advance(1s);
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(display.get(), next);
    EXPECT_EQ(runs, 1) << "a 25-character result needs no refresh yet";
}

TEST_F(AlignmentCacheTest, ARunWithoutAResultIsMeasuredAgainAfterTheNextDisplay) {
    next.reset();
    (void)align(5);
    runtime.advance(1s);
    EXPECT_EQ(lookup().get(), std::nullopt);
    next = result(25, true);
    (void)alignWithoutDisplay(5);
    // An empty finding is stored as well: this call asks for a refresh, where a call without an
    // entry would measure at once.
    EXPECT_EQ(runs, 1) << "the display goes first";
    EXPECT_EQ(lookup().get(), std::nullopt) << "with what was found before";
    drawnThenPause();
    EXPECT_EQ(runs, 2);
    runtime.advance(1s);
    EXPECT_EQ(lookup().get(), next);
}

TEST_F(AlignmentCacheTest, AStableResultIsReusedUntilTheRefreshAge) {
    const CLAR old = result(20, true, 2);
    next = old;
    (void)align(20);
    // The quiet period spent in align comes on top, so nine seconds plus that period must stay
    // under the refresh age of ten.
    runtime.advance(9s);
    (void)align(20);
    EXPECT_EQ(runs, 1);
    runtime.advance(1s);  // 10 s after the entry
    next = result(20, true, 3);
    (void)align(21);
    EXPECT_EQ(runs, 2);
    // A refresh does not hold the lookup, which finishes at once with offset 2; during a first run
    // it would wait, as there is nothing older to give.
    EXPECT_EQ(lookup().get(), old) << "the old result answers until the refresh has one";
    runtime.advance(1s);
    EXPECT_EQ(lookup().get(), next);
    (void)align(21);
    EXPECT_EQ(runs, 2) << "the refreshed entry is fresh";
}

TEST_F(AlignmentCacheTest, AShortLineIsMeasuredAgainAsItGrowsOrWhileItIsWeak) {
    // 19 characters is one short of the 20 that the test above reuses until the refresh age.
    // Growth counts from the text length of the measuring call, not from the 19 in the result: 16
    // - 10 = 6 reuses the entry, 17 - 10 = 7 measures again.
    next = result(19, true);
    (void)align(10);
    runtime.advance(1s);
    (void)align(16);
    EXPECT_EQ(runs, 1) << "grown by 6";
    (void)align(17);
    EXPECT_EQ(runs, 2) << "grown by 7";
    runtime.advance(1s);

    // Emptying makes the next align a first run, the third in total; the weak result it stores
    // makes the call after that the fourth.
    onMain([] { CLAC::shared().removeAll(); });
    next = result(19, false);
    (void)align(10);
    runtime.advance(1s);
    (void)align(10);
    EXPECT_EQ(runs, 4) << "below the thresholds: every call that finds it";
    runtime.advance(1s);
    (void)align(10);
    EXPECT_EQ(runs, 5);
}

TEST_F(AlignmentCacheTest, ARunningRefreshIsNotStartedTwice) {
    next = result(19, false);
    (void)align(10);
    runtime.advance(1s);
    (void)align(10);
    EXPECT_EQ(runs, 2);
    (void)align(10);
    (void)align(11);
    EXPECT_EQ(runs, 2) << "calls during the refresh start none";
    bool refreshing = false;
    onMain([&] { refreshing = CLAC::shared().isRefreshing(CLAC::ACK::make(7, font, {200, 100.2, 2, 17})); });
    EXPECT_TRUE(refreshing);
    runtime.advance(1s);
    onMain([&] { refreshing = CLAC::shared().isRefreshing(CLAC::ACK::make(7, font, {200, 100.2, 2, 17})); });
    EXPECT_FALSE(refreshing);
    (void)align(10);
    EXPECT_EQ(runs, 3);

    // A refresh that yields nothing leaves the entry and clears the marker.
    next.reset();
    runtime.advance(1s);
    (void)align(10);
    EXPECT_EQ(runs, 4);
    runtime.advance(1s);
    // The fourth run found nothing, so this is still the third run's result. The align that
    // follows could not start a fifth if the refreshing marker had stayed.
    EXPECT_EQ(lookup().get(), result(19, false));
    (void)align(10);
    EXPECT_EQ(runs, 5);
}

// A refresh's capture waits until the next suggestion is drawn; the last one asked for is the
// one that runs, and one whose entry went meanwhile is not started.
TEST_F(AlignmentCacheTest, ARefreshWaitsForTheNextDisplay) {
    next = result(19, true);
    (void)align(10);
    runtime.advance(1s);
    (void)alignWithoutDisplay(17);
    (void)alignWithoutDisplay(18);
    EXPECT_EQ(runs, 1) << "asked for, not started";
    bool waiting = false;
    onMain([&] { waiting = CLAC::shared().hasWaitingRefresh(); });
    EXPECT_TRUE(waiting);
    drawnThenPause();
    EXPECT_EQ(runs, 2) << "the display started it";
    drawnThenPause();
    EXPECT_EQ(runs, 2) << "once";
    runtime.advance(1s);

    (void)alignWithoutDisplay(25);
    // The call above did ask for a refresh, as 25 is at least 7 past both 17 and 18. Emptying has
    // to drop that request too, or the display below would start a third run.
    onMain([] { CLAC::shared().removeAll(); });
    drawnThenPause();
    EXPECT_EQ(runs, 2) << "the emptied cache forgot it";
}

// While suggestions are drawn key after key, the refresh's capture waits for a pause in them, so
// that no key's work holds it; a key whose cycle has not drawn yet holds it until its display.
// It then measures the line once, at the caret of the latest key.
TEST_F(AlignmentCacheTest, ARefreshWaitsForAPauseInTheDrawnSuggestionsAndMeasuresTheLatestCaret) {
    next = result(19, true);
    (void)align(10);
    runtime.advance(1s);
    // Three quarters fall short of a pause and four make exactly one, provided the period divides
    // by 4 in its own unit. A remainder lost to integer division would leave the last step below
    // too short to start the refresh.
    const auto quarter = CLAC::kRefreshQuietPeriod / 4;
    for (int key = 0; key < 6; ++key) {
        // The caret moves from x 200 to 235 while its top and height stay, so the keys share one
        // entry. The key after the loop is back at 200, which tells its caret from the last one
        // drawn here.
        const CGRect caret{200.0 + 7 * key, 100.2, 2, 17};
        (void)align(17 + key, caret, "com.example.editor", false);
        suggestionDrawn();
        // Two of these steps exceed a whole period, so the refresh is held back because each
        // drawing starts the wait anew.
        runtime.advance(quarter * 3);
        EXPECT_EQ(runs, 1) << "key " << key << ": the typing goes on";
    }
    (void)alignWithoutDisplay(23);
    runtime.advance(CLAC::kRefreshQuietPeriod);
    EXPECT_EQ(runs, 1) << "a key still at work after the last display";
    suggestionDrawn();
    runtime.advance(quarter * 3);
    EXPECT_EQ(runs, 1);
    runtime.advance(quarter);
    EXPECT_EQ(runs, 2) << "the pause after its display started it";
    // The first run was at x 200 too, so the count is needed to show that the last caret belongs
    // to a second run.
    ASSERT_EQ(measuredCarets.size(), 2u);
    EXPECT_EQ(measuredCarets.back(), (CGRect{200, 100.2, 2, 17})) << "the latest key's caret";
    runtime.advance(1s);
    EXPECT_EQ(lookup().get(), next);
}

// A refresh asked for on one line is dropped once the caret is on another: the capture would
// measure a line the person has left, and store it as fresh.
TEST_F(AlignmentCacheTest, ARefreshOfALineTheCaretLeftIsDropped) {
    next = result(19, true);
    (void)align(10);
    runtime.advance(1s);
    (void)alignWithoutDisplay(17);
    const CGRect nextLine{120, 118.2, 2, 17};
    (void)align(1, nextLine, "com.example.editor", false);
    EXPECT_EQ(runs, 2) << "the new line's first run";
    runtime.advance(1s);
    drawnThenPause();
    EXPECT_EQ(runs, 2) << "the first line's refresh went";
    bool waiting = true;
    onMain([&] { waiting = CLAC::shared().hasWaitingRefresh(); });
    EXPECT_FALSE(waiting);
}

TEST_F(AlignmentCacheTest, AnEntryAMinuteOldIsDropped) {
    (void)align(25);
    runtime.advance(59s);
    EXPECT_EQ(lookup().get(), next);
    runtime.advance(1s);
    EXPECT_EQ(lookup().get(), std::nullopt);
    // The lookup removed the expired entry instead of just passing over it.
    EXPECT_EQ(entries(), 0u);
    (void)align(25);
    runtime.advance(60s);
    (void)align(25);
    EXPECT_EQ(runs, 3) << "the entry call drops it and measures again";
    // Counted while the third run is still going: an entry exists from the start of its run.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AlignmentCacheTest, KeysRoundTheCaretAndTheSize) {
    struct Case {
        CGFloat size;
        CGRect caret;
        CGFloat fontSize, height, top;
    };
    // Sizes go to the nearest half point, heights and tops to the nearest whole one, halves away
    // from zero: 13.25 * 2 = 26.5 becomes 27 and so 13.5, 13.2 * 2 = 26.4 becomes 26 and so 13,
    // and a top of -0.5 becomes -1.
    const std::vector<Case> cases{
        {13.1, {0, 100.4, 2, 16.4}, 13.0, 16, 100},
        {13.2, {0, 100.6, 2, 16.5}, 13.0, 17, 101},
        {13.3, {0, 100.5, 2, 16.6}, 13.5, 17, 101},
        {13.25, {0, -0.5, 2, 15.49}, 13.5, 15, -1},
    };
    for (const Case& c : cases) {
        const CLAC::ACK key = CLAC::ACK::make(3, NSFont::fontWithName("DejaVu Sans", c.size).value(), c.caret);
        EXPECT_EQ(key.fontSizeRounded, c.fontSize) << c.size;
        EXPECT_EQ(key.cursorHeightRounded, c.height) << c.caret.height();
        EXPECT_EQ(key.cursorYRounded, c.top) << c.caret.minY();
        EXPECT_EQ(key.fontName, "DejaVu Sans");
    }
    const NSFont f = NSFont::fontWithName("DejaVu Sans", 13).value();
    EXPECT_EQ(CLAC::ACK::make(3, f, {10, 100.2, 2, 17}), CLAC::ACK::make(3, f, {400, 99.6, 2, 17.3}))
        << "the caret's horizontal place is not part of the key";
    EXPECT_NE(CLAC::ACK::make(3, f, {0, 100.4, 2, 17}), CLAC::ACK::make(3, f, {0, 100.6, 2, 17}));
    EXPECT_NE(CLAC::ACK::make(3, f, {0, 100, 2, 17}), CLAC::ACK::make(4, f, {0, 100, 2, 17}));
}

TEST_F(AlignmentCacheTest, PruningKeepsTheNewerHalf) {
    for (int i = 0; i < 100; ++i) {
        (void)align(25, CGRect{200, 100.0 + 20 * i, 2, 17});
        runtime.advance(1ms);
    }
    EXPECT_EQ(entries(), 100u);
    (void)align(25, CGRect{200, 100.0 + 20 * 100, 2, 17});
    // The 101st entry passes the limit, and pruning goes down to 50, not to 100: of the indices 0
    // to 100, 51 to 100 stay.
    EXPECT_EQ(entries(), 50u);
    runtime.advance(1s);
    EXPECT_EQ(lookup(CGRect{200, 100.0 + 20 * 50, 2, 17}).get(), std::nullopt) << "the 51st oldest went";
    EXPECT_EQ(lookup(CGRect{200, 100.0 + 20 * 51, 2, 17}).get(), next);
    EXPECT_EQ(lookup(CGRect{200, 100.0 + 20 * 100, 2, 17}).get(), next);
}

TEST_F(AlignmentCacheTest, WithCachingOffEveryCallRunsAndNothingIsFound) {
    Settings::alignmentCacheEnabled().setValue(false);
    (void)align(25);
    (void)align(25);
    // The second call does not join the run in flight, as it would with the cache on.
    EXPECT_EQ(runs, 2);
    runtime.advance(1s);
    EXPECT_EQ(lookup().get(), std::nullopt);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(AlignmentCacheTest, AnApplicationWithAManualOffsetIsNeverMeasured) {
    AppOverrides manual;
    manual.verticalAlignmentOffset = 3.5;
    overrides.setOverrides("app:com.example.manual", manual);
    (void)align(25, {200, 100.2, 2, 17}, "com.example.manual");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(AlignmentCacheTest, EmptyingTheCacheLeavesRunsInFlightAlone) {
    (void)align(25);
    // The lookup has to come before the emptying, because it finds the run through the entry. It
    // then keeps waiting for that run, while the finished result is not put back into the cache.
    const auto display = lookup();
    CursorLineAlignment::emptyAlignmentCache();
    runtime.runUntilIdle();
    EXPECT_EQ(entries(), 0u);
    runtime.advance(1s);
    EXPECT_EQ(display.get(), next) << "the run went on";
    EXPECT_EQ(lookup().get(), std::nullopt);
}

}  // namespace
}  // namespace quillet
