/*
 * Drives the four show functions against a real CompletionOverlayManager on simulated screens,
 * then reads back visibility, level and frame from the windows it holds. Each test shows something
 * valid first; three of them then make a call that has nothing usable to show and check that the
 * windows go away. Screen coordinates grow upward, so a rectangle's maxY is its top edge. The
 * level setting outlives a single test, so the fixture resets it on the way out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/overlay_placement.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlays_test_support.h"
#include "overlays/suggestions_overlay_window.h"
#include "overlays/suggestions_picker_view.h"
#include "overlays/suggestions_table_view_controller.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_display_fixtures.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Packs the whole text into a single token as raw UTF-8 bytes, with both optional parts of the
// token left empty.
TZS textTokens(const std::string& text) {
    TZS result;
    result.tokens.push_back(TWP{1, Bytes(text.begin(), text.end()), std::nullopt, std::nullopt});
    return result;
}

// The real overlay manager's windows, on the primary and a second screen right of it.
class OverlayPlacementWindowsTest : public sim::SimTest {
protected:
    // The body runs after the overlay member is built but before the test body, so both screens
    // are in place by the first show call.
    OverlayPlacementWindowsTest() { sim.desktop().setScreens(sim::DisplayFixtures::secondScreenRightOfPrimary()); }
    // A destructor body runs before members are destroyed, so the windows close while the manager
    // and the simulated desktop still exist. Without the reset, the level of 40 set by one test
    // would reach the tests after it, which expect 200.
    ~OverlayPlacementWindowsTest() override {
        overlay.closeAllWindows();
        testing::resetOverlaySettings();
    }

    // Builds a 400 by 200 field with the caret's lower left corner at its centre. A caret at
    // (1700, 400) gives a field spanning x 1500 to 1900 and y 300 to 500.
    static SingleCompletionPlacementInput caretAt(const CGRect& caret) {
        SingleCompletionPlacementInput input;
        input.fieldFrame = {caret.minX() - 200, caret.minY() - 100, 400, 200};
        input.caret = {caret, false, false, false};
        input.lineHeight = 16;
        return input;
    }
    static SingleCompletionOverlayViewController::Completion completionText(const std::string& text) {
        SingleCompletionOverlayViewController::Completion completion;
        completion.tokens = textTokens(text);
        return completion;
    }

    CompletionOverlayManager overlay;
};

TEST_F(OverlayPlacementWindowsTest, TheSingleCompletionWindowTakesItsPlacement) {
    const SingleCompletionPlacementInput input = caretAt({1700, 400, 2, 16});
    std::optional<SingleCompletionPlacement> handed;
    ASSERT_TRUE(
        showSingleCompletion(overlay, input, completionText(" world"), [&](const SingleCompletionPlacement& placement) {
            // Keeps the placement for the comparison below; the empty result that follows means no
            // backdrop is supplied.
            handed = placement;
            return std::optional<BackdropPlacement>();
        }));
    ASSERT_TRUE(overlay.singleCompletionOverlayWindow);
    const NSWindow& window = *overlay.singleCompletionOverlayWindow;
    EXPECT_TRUE(window.isVisible());
    // 200 is the level while the setting is untouched; the table test relies on the same value.
    EXPECT_EQ(window.level(), NSWindow::Level{200});
    // Computed by the placement function itself from the current screens and settings, so this
    // test checks that the placement is handed on and applied unchanged, not that its geometry is
    // right.
    const auto expected =
        placeSingleCompletion(input, PlacementScreens::current(), OverlayPlacementSettings::current());
    ASSERT_TRUE(expected && handed);
    EXPECT_EQ(*handed, *expected) << "the backdrop is made from the same placement";
    EXPECT_EQ(window.frame(), expected->windowFrame);

    // A second display moves the same window; a changed level setting is applied.
    OverlaySettings::overlayWindowLevel().setValue(40);
    ASSERT_TRUE(showSingleCompletion(overlay, caretAt({300, 300, 2, 16}), completionText(" again")));
    // Compares addresses: the manager must reuse its window object. The reference taken above also
    // depends on that, since a replaced window would leave it dangling.
    EXPECT_EQ(overlay.singleCompletionOverlayWindow.get(), &window);
    EXPECT_EQ(window.level(), NSWindow::Level{40});
    // The window starts at the field's left edge, not at the caret: 300 - 200 = 100.
    EXPECT_EQ(window.frame().minX(), 100);
}

TEST_F(OverlayPlacementWindowsTest, AnUnusableCaretHidesTheSuggestionWindows) {
    // Both windows have to be up beforehand, otherwise the hidden checks at the end would prove
    // nothing.
    ASSERT_TRUE(showSingleCompletion(overlay, caretAt({700, 400, 2, 16}), completionText(" world")));
    ASSERT_TRUE(showPicker(overlay, {{700, 400, 2, 16}, false, false, false}, {"one", "two"},
                           SuggestionsPickerGeometry::Style::normal));
    // A copy, not a reference, so it keeps the old frame for the comparison after the failed call.
    const CGRect frameBefore = overlay.singleCompletionOverlayWindow->frame();

    bool backdropAsked = false;
    // The caret's y of 4e9 is finite but far off any screen. The call must fail before it asks for
    // a backdrop, and must hide the picker's window too, although only the single completion was
    // requested.
    EXPECT_FALSE(showSingleCompletion(overlay, caretAt({700, 4e9, 2, 16}), completionText(" world"),
                                      [&](const SingleCompletionPlacement&) {
                                          backdropAsked = true;
                                          return std::optional<BackdropPlacement>();
                                      }));
    EXPECT_FALSE(backdropAsked);
    EXPECT_FALSE(overlay.singleCompletionOverlayWindow->isVisible());
    EXPECT_FALSE(overlay.secondarySuggestionsOverlayWindow->isVisible());
    EXPECT_EQ(overlay.singleCompletionOverlayWindow->frame(), frameBefore) << "never moved to a nonsense place";
}

TEST_F(OverlayPlacementWindowsTest, TheInlinePanelLaysItsActivePanelInsideTheWindow) {
    // Near the bottom of the second screen the list goes above the caret.
    const PlacementCaret anchor{{2000, 10, 2, 16}, false, false, false};
    InlinePanelContent content;
    content.suggestions = {"and the rest of the sentence"};
    content.hasSecondaryText = true;
    ASSERT_TRUE(showInlinePanel(overlay, anchor, content));
    ASSERT_TRUE(overlay.inlineSuggestionsOverlayWindow);
    InlineSuggestionsOverlayWindow& window = *overlay.inlineSuggestionsOverlayWindow;
    EXPECT_TRUE(window.isVisible());
    // Sharing ownership keeps the panel alive for the checks even if the controller switches its
    // active panel.
    const std::shared_ptr<CursorAnchoredInlinePanel> panel = window.overlayViewController->activePanel;
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isHidden());
    const CGRect inWindow = panel->frame();
    // The panel's frame counts y downward from the window's top, so its lower edge on screen is
    // the window's top minus the panel's maxY. With a window top of 300 and a panel maxY of 250,
    // the lower edge is at 50.
    const CGRect onScreen{window.frame().minX() + inWindow.minX(), window.frame().maxY() - inWindow.maxY(),
                          inWindow.width(), inWindow.height()};
    // The panel's frame includes a margin for the shadow, so the inset is added to reach the
    // visible edge. That edge must be at or above the caret's top, 10 + 16 = 26.
    EXPECT_GE(onScreen.minY() + panel->shadowInset(), anchor.rect.maxY()) << "above the caret";
    EXPECT_TRUE(NSScreen::screens()[1].frame().contains(window.frame())) << "on the caret's screen";

    // Nothing to show: the panels and the window go.
    EXPECT_FALSE(showInlinePanel(overlay, anchor, InlinePanelContent{}));
    EXPECT_FALSE(window.isVisible());
    InlinePanelContent noRows;
    // An emoji list that is given but has no rows must count as nothing to show, just like default
    // content.
    noRows.emojiRows = std::vector<EmojiSuggestionRow>{};
    // Shown again first, so that the window's disappearance is due to the call with no rows and
    // not to the earlier one.
    ASSERT_TRUE(showInlinePanel(overlay, anchor, content));
    EXPECT_FALSE(showInlinePanel(overlay, anchor, noRows));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(OverlayPlacementWindowsTest, ThePickerViewPointsItsTailAtTheCaret) {
    // A caret 4 points from the second screen's right edge: the bubble moves left, the tail stays.
    const PlacementCaret anchor{{3356, 500, 0, 16}, false, false, false};
    ASSERT_TRUE(showPicker(overlay, anchor, {"alpha", "beta", "gamma"}, SuggestionsPickerGeometry::Style::normal));
    SecondarySuggestionsOverlayWindow& window = *overlay.secondarySuggestionsOverlayWindow;
    EXPECT_TRUE(window.isVisible());
    const SuggestionsPickerView& picker = *window.overlayViewController->suggestionsPickerView;
    EXPECT_FALSE(picker.isHidden());
    // The tail on the bottom edge means that the bubble stands above the caret.
    EXPECT_EQ(picker.tailEdge(), SuggestionsPickerGeometry::TailEdge::bottom);
    // Only x is converted, and x runs the same way in the window and on the screen, so adding the
    // two origins is enough.
    const CGFloat pickerMinX = window.frame().minX() + picker.frame().minX();
    // The tail position is measured from the picker's left edge. For this zero-width caret at 3356
    // it must land half a point to the right, however far the bubble has moved.
    EXPECT_DOUBLE_EQ(pickerMinX + picker.tailXPosition(), 3356.5);
    // The view extends 10 points beyond the visible bubble, so that margin is taken off before
    // comparing with the screen's right edge at 3360.
    EXPECT_LE(pickerMinX + picker.frame().width() - 10, 3360) << "the visible bubble stays on the screen";
    EXPECT_LE(window.frame().maxX(), 3360);

    // An empty list hides the picker.
    EXPECT_FALSE(showPicker(overlay, anchor, {}, SuggestionsPickerGeometry::Style::normal));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(OverlayPlacementWindowsTest, TheTableIsShiftedLeftNearTheRightEdge) {
    const PlacementCaret caret{{1430, 400, 2, 16}, false, false, false};
    ASSERT_TRUE(showSuggestionsTable(overlay, caret, {"one", "two", "three"}));
    ASSERT_TRUE(overlay.suggestionsOverlayWindow);
    const NSWindow& window = *overlay.suggestionsOverlayWindow;
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.level(), NSWindow::Level{200});
    // The second screen continues to the right, so a table that was not shifted would spill onto
    // it instead of being cut off.
    EXPECT_LE(window.frame().maxX(), NSScreen::screens()[0].visibleFrame().maxX());
    // 1432 is the caret's right edge, 1430 + 2. Without a shift the window would start exactly at
    // 1432 less the inset, so the strict comparison proves that it moved.
    EXPECT_LT(window.frame().minX(), 1432 - SuggestionsOverlayWindow::kAnchorInset);
    // The shift is horizontal only: the top stays at the caret's top, 400 + 16 = 416, plus the
    // rise.
    EXPECT_EQ(window.frame().maxY(), 416 + SuggestionsOverlayWindow::kAnchorRise);
    EXPECT_EQ(overlay.suggestionsTableViewController->suggestions, (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
}  // namespace quillet
