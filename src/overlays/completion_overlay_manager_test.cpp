/*
 * Drives the overlay manager on a simulated desktop and checks which windows are visible, where
 * they sit and which display epoch was applied last. The fixture holds one manager and fills in
 * the three suggestion windows itself, so hides can be tested without running the display routine.
 * Hides that carry an epoch are compared with the last applied one, and that number carries over
 * from one call to the next, so the order of calls inside a test matters. The tests of the Docs
 * prompt and the accessory button make their own manager and let it build the windows on first
 * show. Two plain tests cover the rectangle helpers that placement rests on.
 */
#include "overlays/completion_overlay_manager.h"

#include <gtest/gtest.h>

#include <limits>

#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlays_test_support.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Counts the hides the manager asks of the single completion's backdrop.
class CountingBackdropManager : public CompletionBackdropManager {
public:
    // Counts first and then forwards, so the real hide still runs and the count only observes it.
    void hide() override {
        ++hides;
        CompletionBackdropManager::hide();
    }
    int hides = 0;
};

class OverlayManagerTest : public sim::SimTest {
protected:
    // Placement results further down depend on this one screen: a notice 240 wide can start no
    // further right than 1440 - 240 = 1200.
    OverlayManagerTest() { sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}}); }
    // The settings are reached through static accessors and outlive the fixture, so a test that
    // switches one off would otherwise affect the next test.
    ~OverlayManagerTest() override { testing::resetOverlaySettings(); }

    // The three suggestion windows the display routine would have made, all shown.
    void showSuggestionWindows() {
        // Only the single completion window is tested for, and the other two are made along with
        // it. Later calls reuse the same three windows and just show them again, which lets the
        // loops below call this at the start of each step.
        if (!overlays.singleCompletionOverlayWindow) {
            overlays.singleCompletionOverlayWindow =
                std::make_shared<SingleCompletionOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
            // Put in place before the window is first shown, so that the very first hide is
            // already counted.
            overlays.singleCompletionOverlayWindow->overlayViewController->backdropManager = backdrop;
            overlays.secondarySuggestionsOverlayWindow =
                std::make_shared<SecondarySuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
            overlays.inlineSuggestionsOverlayWindow =
                std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
        }
        for (NSWindow* window : suggestionWindows()) window->orderFront(nullptr);
    }
    // Borrowed pointers, owned by the manager. They are null until showSuggestionWindows() has
    // run, and the count below dereferences them unchecked.
    std::vector<NSWindow*> suggestionWindows() const {
        return {overlays.singleCompletionOverlayWindow.get(), overlays.secondarySuggestionsOverlayWindow.get(),
                overlays.inlineSuggestionsOverlayWindow.get()};
    }
    int visibleSuggestionWindows() const {
        int visible = 0;
        for (NSWindow* window : suggestionWindows()) visible += window->isVisible() ? 1 : 0;
        return visible;
    }

    CompletionOverlayManager overlays;
    // Shared with the view controller, while the fixture keeps its own pointer to read the count.
    std::shared_ptr<CountingBackdropManager> backdrop = std::make_shared<CountingBackdropManager>();
};

// The applied epoch is carried from row to row, so the rows can't be reordered. The row with epoch
// 0 shows that zero is a real epoch and not "none": it is older than 7 and is refused.
TEST_F(OverlayManagerTest, HidesFollowTheDisplayEpoch) {
    struct Step {
        std::optional<std::uint64_t> epoch;
        bool hides;
        std::uint64_t appliedAfter;
    };
    // 5 after 7 is stale; 7 again is carried out; no epoch always hides and keeps 7.
    const Step steps[] = {{7, true, 7},  {5, false, 7}, {7, true, 7}, {std::nullopt, true, 7},
                          {0, false, 7}, {8, true, 8}};
    for (const Step& step : steps) {
        // Shown again before each step, so that a refused hide leaves a count of 3 and not the 0
        // of the step before.
        showSuggestionWindows();
        overlays.hideSuggestionWindows(step.epoch);
        // A hide takes all three windows or none. The 99 only labels the row without an epoch in a
        // failure message, as no row uses that number.
        EXPECT_EQ(visibleSuggestionWindows(), step.hides ? 0 : 3) << step.epoch.value_or(99);
        EXPECT_EQ(overlays.appliedDisplayEpoch, step.appliedAfter);
    }
}

TEST_F(OverlayManagerTest, TheEpochCheckAcceptsEqualAndNewerOnly) {
    // No epoch is accepted without being recorded, so the applied value is still 0 and the 0 that
    // follows counts as equal.
    EXPECT_TRUE(overlays.acceptDisplayEpoch(std::nullopt));
    EXPECT_EQ(overlays.appliedDisplayEpoch, 0u);
    EXPECT_TRUE(overlays.acceptDisplayEpoch(0));
    // Jumps from 0 to the largest value. The comparison is a plain one without wraparound: one
    // less is then stale, and the same value again is still accepted.
    EXPECT_TRUE(overlays.acceptDisplayEpoch(UINT64_MAX));
    EXPECT_FALSE(overlays.acceptDisplayEpoch(UINT64_MAX - 1));
    EXPECT_TRUE(overlays.acceptDisplayEpoch(UINT64_MAX));
    EXPECT_EQ(overlays.appliedDisplayEpoch, UINT64_MAX);
}

// The backdrop is told to hide only when the single completion window goes from visible to hidden,
// so the count stays at 1 through the second hide.
TEST_F(OverlayManagerTest, AHiddenSingleCompletionKeepsItsBackdrop) {
    showSuggestionWindows();
    overlays.hideSuggestionWindows(std::nullopt);
    EXPECT_EQ(backdrop->hides, 1);
    // Already out: neither ordered out again nor its backdrop told, while the others still go.
    overlays.secondarySuggestionsOverlayWindow->orderFront(nullptr);
    overlays.hideSuggestionWindows(std::nullopt);
    EXPECT_EQ(backdrop->hides, 1);
    EXPECT_FALSE(overlays.secondarySuggestionsOverlayWindow->isVisible());
}

TEST_F(OverlayManagerTest, HidingWithoutWindowsOrOnlySomeIsHarmless) {
    // No window exists yet, but the epoch is still recorded, so a later call with an older one
    // would be stale.
    overlays.hideSuggestionWindows(3);
    EXPECT_EQ(overlays.appliedDisplayEpoch, 3u);
    overlays.inlineSuggestionsOverlayWindow =
        std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    overlays.inlineSuggestionsOverlayWindow->orderFront(nullptr);
    // Only the inline window exists here; the other two pointers are null and have to be skipped.
    overlays.hideSuggestionWindows(4);
    EXPECT_FALSE(overlays.inlineSuggestionsOverlayWindow->isVisible());
}

// The single completion stays only if the call allows recolouring and the given text is a proper
// ending of the shown one. With "hello world" shown, " world" qualifies, "word" is not how it
// ends, and "hello world" is the whole text, so nothing would have been accepted.
TEST_F(OverlayManagerTest, AcceptingPartOfASuggestionKeepsTheRestOnlyWhenItEndsTheShownCompletion) {
    struct Case {
        const char* name;
        std::string greySuffix;
        bool recolorable;
        bool keepsSingleCompletion;
    };
    const Case cases[] = {
        {"the rest of the completion", " world", true, true},
        {"not recolorable", " world", false, false},
        {"an empty rest", "", true, false},
        {"a rest the completion does not end with", "word", true, false},
        {"the whole completion is no accepted part", "hello world", true, false},
    };
    for (const Case& c : cases) {
        showSuggestionWindows();
        auto& controller = *overlays.singleCompletionOverlayWindow->overlayViewController;
        // Called for its effect: an AppKit view controller makes its view on first access, and
        // here that happens before a completion is shown.
        controller.view();
        SingleCompletionOverlayViewController::Completion completion;
        // The whole text is one token, so the rest " world" starts inside it, at the sixth byte.
        // The match therefore can't depend on token boundaries.
        completion.tokens.tokens.push_back({7, Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, {}, {}});
        controller.showCompletion(completion);
        // The result is true in each row, even where the single completion stays up: it says that
        // the call was carried out, not that everything was hidden.
        EXPECT_TRUE(overlays.hideAllOverlays(c.greySuffix, c.recolorable, std::nullopt)) << c.name;
        EXPECT_EQ(overlays.singleCompletionOverlayWindow->isVisible(), c.keepsSingleCompletion) << c.name;
        EXPECT_FALSE(overlays.secondarySuggestionsOverlayWindow->isVisible()) << c.name;
        EXPECT_FALSE(overlays.inlineSuggestionsOverlayWindow->isVisible()) << c.name;
        // When the single completion is kept, the picker view inside the secondary window is
        // hidden as well as the window around it.
        if (c.keepsSingleCompletion) {
            EXPECT_TRUE(
                overlays.secondarySuggestionsOverlayWindow->overlayViewController->suggestionsPickerView->isHidden());
        }
    }
}

TEST_F(OverlayManagerTest, AStaleAcceptChangesNothing) {
    // Runs before any window exists, just to set the applied epoch to 9. The windows shown next
    // are then there for the stale call with 8 to leave alone.
    overlays.hideSuggestionWindows(9);
    showSuggestionWindows();
    EXPECT_FALSE(overlays.hideAllOverlays(" world", false, 8));
    EXPECT_EQ(visibleSuggestionWindows(), 3);
    EXPECT_EQ(overlays.appliedDisplayEpoch, 9u);
    // 10 is newer than 9, so the call goes through, and with recolouring off the single completion
    // goes too, although " world" is passed.
    EXPECT_TRUE(overlays.hideAllOverlays(" world", false, 10));
    EXPECT_EQ(visibleSuggestionWindows(), 0);
    EXPECT_EQ(overlays.appliedDisplayEpoch, 10u);
}

TEST_F(OverlayManagerTest, ClosingKeepsTheWindowsForReuse) {
    auto manager = std::make_shared<CompletionOverlayManager>();
    // Closing must cope with windows that were never made, and must not make them.
    manager->closeAllWindows();  // nothing to close
    EXPECT_FALSE(manager->googleDocsEnableAccessibilityWindow);

    manager->showGoogleDocsEnableAccessibilityPrompt({100, 400, 300, 40}, std::nullopt);
    manager->showAccessoryButton({100, 400, 300, 40}, std::nullopt);
    manager->hideSuggestionWindows(4);
    manager->googleDocsMessageSuppressedForSession = false;
    // These copies keep both windows alive for the checks after closing, and let the prompt shown
    // later be compared with the first one.
    const auto prompt = manager->googleDocsEnableAccessibilityWindow;
    const auto button = manager->accessoryButtonsWindow;
    ASSERT_TRUE(prompt->isVisible() && button->isVisible());
    manager->closeAllWindows();
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(prompt->closeCount(), 1);
    // Closing does not reset the epoch, so hides older than 4 stay stale afterwards.
    EXPECT_EQ(manager->appliedDisplayEpoch, 4u);

    manager->showGoogleDocsEnableAccessibilityPrompt({100, 400, 300, 40}, std::nullopt);
    EXPECT_EQ(manager->googleDocsEnableAccessibilityWindow, prompt);
    EXPECT_TRUE(prompt->isVisible());
}

// Coordinates must lie strictly between -1073741824 and 1073741823.5: half a point inside the
// lower bound passes, the bounds themselves fail. Sizes may be zero but not negative, and share
// the upper bound. NaN, infinity and the null rectangle fail.
TEST(OverlayRectanglesTest, UsableRectangles) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        CGRect rect;
        bool usable;
    };
    const Case cases[] = {
        {{10, 20, 300, 40}, true},
        {{0, 0, 0, 0}, true},
        {{-1073741823.5, 1073741823, 1, 1}, true},
        {{-1073741824, 0, 1, 1}, false},
        {{0, 1073741823.5, 1, 1}, false},
        {{2000000000, 0, 28, 28}, false},
        {{0, 0, 1073741823.5, 1}, false},
        {{0, 0, -1, 1}, false},
        {{nan, 0, 1, 1}, false},
        {{0, 0, inf, 1}, false},
        {CGRect::null(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsableOverlayRect(c.rect), c.usable)
            << c.rect.origin.x << "," << c.rect.origin.y << " " << c.rect.size.width << "x" << c.rect.size.height;
    }
}

TEST(OverlayRectanglesTest, IntersectingWithTheClip) {
    const CGRect field{100, 100, 400, 50};
    EXPECT_EQ(intersectWithScreenFrame(field, std::nullopt), field);
    EXPECT_EQ(intersectWithScreenFrame(field, CGRect{0, 0, 0, 0}), field);  // an empty clip
    // The field spans x 100 to 500 and the clip ends at 300, which leaves 200 of its width; its
    // height lies wholly inside the clip.
    EXPECT_EQ(intersectWithScreenFrame(field, CGRect{0, 0, 300, 600}), (CGRect{100, 100, 200, 50}));
    // A clip the field does not meet gives the clip, not the field.
    EXPECT_EQ(intersectWithScreenFrame(field, CGRect{900, 900, 50, 50}), (CGRect{900, 900, 50, 50}));
}

TEST_F(OverlayManagerTest, NoticesAreAtLeast240WideAndSitAboveTheField) {
    struct Case {
        CGRect field;
        std::optional<CGRect> clip;
        CGFloat width;
        CGPoint origin;
    };
    // The origin's y is the field's top plus a gap of 8: 300 + 30 + 8 = 338.
    const Case cases[] = {
        {{100, 300, 100, 30}, std::nullopt, 240, {100, 338}},
        {{100, 300, 400, 30}, std::nullopt, 400, {100, 338}},
        // Cut to the clip first: 150 wide, still 240.
        {{100, 300, 400, 30}, CGRect{0, 0, 250, 900}, 240, {100, 338}},
        // Kept inside the visible frame at the right edge.
        {{1300, 300, 100, 30}, std::nullopt, 240, {1200, 338}},
    };
    auto manager = std::make_shared<CompletionOverlayManager>();
    for (const Case& c : cases) {
        // One manager serves all rows, so from the second row on this moves and resizes a notice
        // that is already visible.
        manager->showGoogleDocsEnableAccessibilityPrompt(c.field, c.clip);
        const auto& window = *manager->googleDocsEnableAccessibilityWindow;
        ASSERT_TRUE(window.isVisible());
        EXPECT_EQ(window.frame().width(), c.width);
        EXPECT_GT(window.frame().height(), 60);  // the message and its buttons
        EXPECT_EQ(window.frame().origin, c.origin);
    }
}

TEST_F(OverlayManagerTest, AFieldFarOutHidesTheButtonAndShowsNoNotice) {
    auto manager = std::make_shared<CompletionOverlayManager>();
    manager->showAccessoryButton({100, 400, 300, 40}, std::nullopt);
    ASSERT_TRUE(manager->accessoryButtonsWindow->isVisible());
    const CGRect far{2000000000, 400, 300, 40};
    manager->showAccessoryButton(far, std::nullopt);
    EXPECT_FALSE(manager->accessoryButtonsWindow->isVisible());
    manager->showGoogleDocsEnableAccessibilityPrompt(far, std::nullopt);
    // The prompt is first asked for with the unusable field, and its window is made all the same;
    // it just isn't shown.
    EXPECT_FALSE(manager->googleDocsEnableAccessibilityWindow->isVisible());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    manager->showAccessoryButton({nan, 400, 300, 40}, std::nullopt);
    EXPECT_FALSE(manager->accessoryButtonsWindow->isVisible());
}

TEST_F(OverlayManagerTest, TheAccessoryButtonSitsLeftOfTheFieldAtItsTop) {
    auto manager = std::make_shared<CompletionOverlayManager>();
    manager->showAccessoryButton({100, 400, 300, 40}, std::nullopt);
    const auto& window = *manager->accessoryButtonsWindow;
    // The right edge touches the field's left edge, 100 - 28 = 72, and the tops line up, 400 + 40
    // - 28 = 412.
    EXPECT_EQ(window.frame(), (CGRect{72, 412, 28, 28}));
    EXPECT_EQ(window.level(), NSWindow::Level{200});
    EXPECT_FALSE(window.ignoresMouseEvents());
    EXPECT_TRUE(window.hasShadow());
    EXPECT_EQ(window.collectionBehavior(), 329u);
    // At the screen's left edge the button is cut down.
    manager->showAccessoryButton({10, 400, 300, 40}, std::nullopt);
    // Unclipped the button would span x -18 to 10; the part on the screen is 0 to 10.
    EXPECT_EQ(window.frame(), (CGRect{0, 412, 10, 28}));

    // With the setting off a shown button is neither moved nor hidden.
    OverlaySettings::accessoryButtonEnabled().setValue(false);
    manager->showAccessoryButton({500, 400, 300, 40}, std::nullopt);
    EXPECT_TRUE(window.isVisible());
    // A field at x 500 would have put the button at 472, so the old frame shows that the call did
    // nothing.
    EXPECT_EQ(window.frame(), (CGRect{0, 412, 10, 28}));
}

}  // namespace
}  // namespace quillet
