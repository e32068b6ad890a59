// The word-alternatives panel on the simulated screens: where it goes beside the pending
// caret (as numbers), when the window is touched, and which digits are bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/shown_suggestion_test_support.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlay_settings.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/appkit/ns_screen.h"
#include "platform/events/shortcuts/shortcut_monitor.h"

namespace quillet {
namespace {

// The words carry their leading space, as they do when they continue a text. Three of them bind
// the digits 1 to 3.
const std::vector<std::string> kWords = {" there", " everyone", " friends"};

// Drives the real manager and overlay windows on the simulated desktop. Each test sets a pending
// caret, shows a list through show() and then reads back the window, the view and the registered
// shortcuts.
class WordAlternativesPanelTest : public testing_support::ShownSuggestionTest {
protected:
    // Only the font and the caret rectangle are set here; tests change the flags for flipped,
    // right-to-left or previous-character carets on the returned value.
    static CompletionManager::PWA caretAt(CGRect rect) {
        CompletionManager::PWA pending;
        pending.font = NSFont::systemFont(15);
        pending.cursorRect = rect;
        return pending;
    }
    // The panel methods check that they are on the main thread, so the body goes through its
    // queue. Running until idle means its effects are complete when this returns.
    void onMain(std::function<void()> body) {
        mainQueue().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    // The pending geometry is stored first, because showWordAlternatives returns at once without
    // it.
    void show(const CompletionManager::PWA& pending, const std::vector<std::string>& words = kWords) {
        manager->pendingWordAlternatives.withLock([&](auto& slot) { slot = pending; });
        onMain([&] { manager->showWordAlternatives(words, std::nullopt); });
    }

    // Null until a first reveal creates the window, so view() and panelOnScreen() may be used only
    // after show().
    InlineSuggestionsOverlayWindow* window() { return overlays().inlineSuggestionsOverlayWindow.get(); }
    WordAlternativesListView& view() { return *window()->overlayViewController->wordAlternativesView; }
    // The panel in screen coordinates, from the window's frame and the panel's frame in the
    // window's flipped content.
    CGRect panelOnScreen() {
        // Screen y grows upwards while the content's y grows downwards, so the panel's bottom is
        // the window's top minus the panel's offset and height. With a window top of 518, an
        // offset of 20 and a height of 100 the bottom is 398.
        const CGRect w = window()->frame();
        const CGRect inWindow = view().frame();
        return {w.minX() + inWindow.minX(), w.maxY() - inWindow.minY() - inWindow.height(), inWindow.width(),
                inWindow.height()};
    }
    // Turns registered key codes back into digits, index 0 being digit 1. Sorting makes the result
    // independent of registration order, and a digit bound twice would appear twice.
    std::vector<int> boundDigits() {
        std::vector<int> digits;
        const auto& codes = ShortcutManager::indexedCompletionKeyCodes();
        for (const Shortcut& shortcut : ShortcutMonitor::shared().registeredShortcuts()) {
            for (std::size_t i = 0; i < codes.size(); ++i)
                if (shortcut.keyCode() == codes[i].first) digits.push_back(static_cast<int>(i) + 1);
        }
        std::sort(digits.begin(), digits.end());
        return digits;
    }
    // The size of the list of kWords, measured once at a caret in the middle of the screen.
    CGSize listSize() {
        // Measuring needs a real reveal, so this also creates the window and leaves it on screen.
        show(caretAt({400, 500, 2, 18}));
        return view().fittingSize();
    }
};

TEST_F(WordAlternativesPanelTest, PlacementBesideTheCaret) {
    const CGSize size = listSize();
    const CGFloat h = size.height;
    // The row with 40 points below the caret expects the panel above. A panel of 38 points or less
    // would fit below with its 2-point gap and make that row meaningless.
    ASSERT_GT(h, 40) << "the rows below need a panel taller than the room they leave";
    const CGRect screen{0, 0, 1440, 900};

    enum class Side { below, above, visibleTop, visibleBottom };
    struct Row {
        const char* name;
        CGRect visible;  // the screen's visible frame
        CompletionManager::PWA pending;
        // The gap from the caret's trailing edge (its leading edge right to left); none: the
        // panel is checked against the visible frame's right edge instead.
        std::optional<CGFloat> gap;
        Side side;
    };
    // Widths 0 and 2 are told apart because a zero-width caret gets a gap of 1 point and the
    // two-point caret none.
    CompletionManager::PWA zeroWidth = caretAt({400, 500, 0, 18});
    CompletionManager::PWA previousCharacter = caretAt({400, 500, 2, 18});
    previousCharacter.cursorRectIsFromPreviousCharacter = true;
    CompletionManager::PWA rightToLeft = caretAt({400, 500, 2, 18});
    rightToLeft.isRTL = true;
    // The same caret in coordinates from the top: 900 - 518 = 382, and flipping back gives 900 -
    // 382 - 18 = 500.
    CompletionManager::PWA flipped = caretAt({400, 900 - 518, 2, 18});
    flipped.isFlipped = true;
    // Leaves 24 points at the top of the screen outside the visible frame.
    const CGRect full{0, 0, 1440, 876};
    // Too little room on both sides: 5 points below the caret, or 5 above it.
    const CGRect tight{0, 0, 1440, h + 20};
    // A panel needs its height h plus 2 points. In the tight rows the larger side has h - 3: a
    // caret at 5 ends at 23, leaving h + 20 - 23 above, and a caret at h - 3 has that much below.
    // So the panel fits neither side and is held to the visible frame's edge on the larger one.
    const Row rows[] = {
        {"two-point caret: the width's gap", full, caretAt({400, 500, 2, 18}), 0.0, Side::below},
        {"zero-width caret: the zero-width gap", full, zeroWidth, 1.0, Side::below},
        {"previous character's box: the zero-width gap", full, previousCharacter, 1.0, Side::below},
        {"right to left: left of the caret", full, rightToLeft, 0.0, Side::below},
        {"flipped caret", full, flipped, 0.0, Side::below},
        // needed = 2 + h against 40 below: above, where there is room.
        {"40 points above the bottom", full, caretAt({400, 40, 2, 18}), 0.0, Side::above},
        {"a dock under the caret", {0, 80, 1440, 796}, caretAt({400, 90, 2, 18}), 0.0, Side::above},
        {"no room either side, more above", tight, caretAt({400, 5, 2, 18}), 0.0, Side::visibleTop},
        {"no room either side, more below", tight, caretAt({400, h - 3, 2, 18}), 0.0, Side::visibleBottom},
        {"near the right edge: moved back inside", full, caretAt({1435, 500, 2, 18}), std::nullopt, Side::below},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the reveal, since placement reads the current screens each time.
        sim.desktop().setScreens({{.frame = screen, .visibleFrame = row.visible}});
        show(row.pending);
        ASSERT_TRUE(window()->isVisible());
        const CGRect panel = panelOnScreen();
        EXPECT_EQ(panel.size, size);
        // The expectations below are in unflipped screen coordinates, so a flipped caret is
        // converted first.
        const CGRect caret = row.pending.isFlipped ? NSScreen::flipped(row.pending.cursorRect) : row.pending.cursorRect;
        if (!row.gap) {
            EXPECT_EQ(panel.maxX(), row.visible.maxX());
        } else if (row.pending.isRTL) {
            // Right to left, the panel's caret anchor meets the caret's left edge instead of its
            // text starting at the right edge.
            EXPECT_NEAR(panel.minX(), caret.minX() - *row.gap - view().caretAnchorOffset(), 0.5);
        } else {
            // The panel starts left of the caret by its text inset, so that the words themselves
            // line up with the gap. The tolerance of 0.5 allows for rounding to whole points,
            // which is checked below.
            EXPECT_NEAR(panel.minX(), caret.maxX() + *row.gap - view().textLeadingInset(), 0.5);
        }
        // With y growing upwards, below means the panel's top is 2 points under the caret's
        // bottom. The two clamped sides are compared exactly, as they sit on the visible frame's
        // edge.
        switch (row.side) {
            case Side::below:
                EXPECT_NEAR(panel.maxY(), caret.minY() - 2, 0.5);
                break;
            case Side::above:
                EXPECT_NEAR(panel.minY(), caret.maxY() + 2, 0.5);
                break;
            case Side::visibleTop:
                EXPECT_EQ(panel.maxY(), row.visible.maxY());
                break;
            case Side::visibleBottom:
                EXPECT_EQ(panel.minY(), row.visible.minY());
                break;
        }
        // Whole points, and the window 20 points around the panel cut to the screen.
        EXPECT_EQ(panel.origin.x, std::round(panel.origin.x));
        EXPECT_EQ(panel.origin.y, std::round(panel.origin.y));
        EXPECT_EQ(window()->frame(), panel.insetBy(-20, -20).intersection(screen));
    }
}

// The caret's right edge is 2000 + 2 = 2002 and the panel's top 500 - 2 = 498. No visible frame
// applies, so nothing moves the panel back.
TEST_F(WordAlternativesPanelTest, WithoutAScreenUnderTheCaretThePanelGoesBelowUnclamped) {
    const CGSize size = listSize();
    show(caretAt({2000, 500, 2, 18}));
    ASSERT_TRUE(window()->isVisible());
    const CGRect panel = panelOnScreen();
    EXPECT_NEAR(panel.minX(), 2002 - view().textLeadingInset(), 0.5);
    EXPECT_NEAR(panel.maxY(), 498, 0.5);
    EXPECT_EQ(panel.size, size);
    EXPECT_EQ(window()->frame(), panel.insetBy(-20, -20)) << "no screen frame to cut the window to";
}

TEST_F(WordAlternativesPanelTest, ASecondRevealAtTheSameCaretLeavesTheWindowAlone) {
    show(caretAt({400, 500, 2, 18}));
    const CGRect frame = window()->frame();
    EXPECT_EQ(window()->level(), OverlaySettings::windowLevel());
    // Something else comes in front and the level is changed behind the panel's back.
    overlays().singleCompletionOverlayWindow =
        std::make_shared<SingleCompletionOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    overlays().singleCompletionOverlayWindow->orderFrontRegardless();
    window()->setLevel(NSWindow::Level::normal);
    // Read anew at each call, as the order changes during the test.
    const auto front = [] { return NSWindow::orderedWindowsFrontToBack().front(); };
    // Makes sure the other window really is in front; otherwise the later check that the order was
    // left alone would prove nothing.
    ASSERT_NE(front(), window());

    // The words change but the computed frame does not, so the view is updated while the window is
    // left as it is. The level still being normal shows that the placement step was skipped, as it
    // would have restored the overlay level.
    show(caretAt({400, 500, 2, 18}), {" there", " everyone", " pals"});
    EXPECT_EQ(view().words(), (std::vector<std::string>{" there", " everyone", " pals"}));
    EXPECT_FALSE(view().isHidden());
    EXPECT_EQ(window()->frame(), frame);
    EXPECT_EQ(window()->level(), NSWindow::Level::normal);
    EXPECT_NE(front(), window());

    // A caret elsewhere moves it, sets the level and orders it front.
    show(caretAt({600, 300, 2, 18}));
    EXPECT_NE(window()->frame(), frame);
    EXPECT_EQ(window()->level(), OverlaySettings::windowLevel());
    EXPECT_EQ(front(), window());
}

// Each reveal replaces the earlier bindings: going from three words to two must release digit 3,
// not just bind 1 and 2 again.
TEST_F(WordAlternativesPanelTest, TheDigitsMatchTheShownListExactly) {
    show(caretAt({400, 500, 2, 18}));
    EXPECT_EQ(boundDigits(), (std::vector<int>{1, 2, 3}));
    show(caretAt({400, 500, 2, 18}), {" there", " everyone"});
    EXPECT_EQ(boundDigits(), (std::vector<int>{1, 2}));

    // An unusable caret hides the panel but the digits still follow the list handed in.
    show(caretAt({std::nan(""), 500, 2, 18}), {" a", " b", " c", " d"});
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(boundDigits(), (std::vector<int>{1, 2, 3, 4}));

    // An empty list still unregisters the old digits and then registers a count of zero.
    show(caretAt({400, 500, 2, 18}), {});
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(boundDigits().empty()) << "an empty list leaves no digit bound";
}

TEST_F(WordAlternativesPanelTest, TheListHidesThePickerAndLeavesWithTheSuggestion) {
    // A visible picker is put up first, so that hiding it is a real change.
    overlays().secondarySuggestionsOverlayWindow =
        std::make_shared<SecondarySuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    overlays().secondarySuggestionsOverlayWindow->orderFront(nullptr);
    show(caretAt({400, 500, 2, 18}));
    EXPECT_FALSE(overlays().secondarySuggestionsOverlayWindow->isVisible());
    ASSERT_TRUE(window()->isVisible());

    // Taking the suggestion down must clear all three parts together: the window, the digits and
    // the pending caret. A digit left bound would choose from a list no longer shown.
    onMain([&] { manager->hideSuggestionWindowsForEpoch(100); });
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(boundDigits().empty());
    EXPECT_FALSE(manager->pendingWordAlternatives.value().has_value());
}

// The message uses the same view and placement as the list, so its top is again 500 - 2 = 498. It
// does not touch the shortcuts, and the three digits from the list before it stay bound.
TEST_F(WordAlternativesPanelTest, TheMessageTakesThePanelAndKeepsTheDigits) {
    show(caretAt({400, 500, 2, 18}));
    ASSERT_EQ(boundDigits().size(), 3U);
    onMain([&] { manager->showNoWordAlternativesMessage(); });
    EXPECT_EQ(view().message(), "No alternatives found.");
    EXPECT_EQ(window()->overlayViewController->activePanel, window()->overlayViewController->wordAlternativesView);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_NEAR(panelOnScreen().maxY(), 498, 0.5);
    EXPECT_EQ(boundDigits().size(), 3U);
}

// Both reveals must return before they ask for the inline window, since asking would create it.
TEST_F(WordAlternativesPanelTest, WithoutPendingGeometryNothingIsTouched) {
    // Digits and pending caret are cleared first, so that the final checks show what the two calls
    // did and not what the fixture left.
    shortcuts().unregisterIndexedCompletionShortcuts();
    manager->pendingWordAlternatives.withLock([](auto& slot) { slot.reset(); });
    onMain([&] {
        manager->showWordAlternatives(kWords, std::nullopt);
        manager->showNoWordAlternativesMessage();
    });
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(boundDigits().empty());
}

}  // namespace
}  // namespace quillet
