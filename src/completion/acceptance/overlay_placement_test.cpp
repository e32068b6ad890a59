#include "completion/acceptance/overlay_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "accessibility/ui_element_utilities.h"
#include "completion/acceptance/overlay_placement_settings.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_display_fixtures.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using TailEdge = SuggestionsPickerGeometry::TailEdge;

constexpr CGFloat kNaN = std::numeric_limits<CGFloat>::quiet_NaN();

// The primary screen (1440 x 900, menu bar 24) with a second one at another scale beside it.
class OverlayPlacementTest : public sim::SimTest {
protected:
    void useScreens(const std::vector<sim::ScreenSpec>& screens) {
        sim.desktop().setScreens(screens);
        screens_ = PlacementScreens::current();
    }
    void SetUp() override { useScreens(sim::DisplayFixtures::secondScreenRightOfPrimary()); }
    void TearDown() override {
        OverlayPlacementSettingObservers::singleCompletionZeroWidthCaretGap().reset();
        OverlayPlacementSettingObservers::pickerTailZeroWidthCaretOffset().reset();
    }

    const PlacementScreens& screens() const { return screens_; }

    // A one-line field 300 x 22 with its right edge at 1300 and a caret on its line (AppKit).
    static SingleCompletionPlacementInput oneLineField(CGFloat caretMaxX, CGFloat caretWidth = 2) {
        SingleCompletionPlacementInput input;
        input.fieldFrame = {1000, 500, 300, 22};
        input.caret.rect = {caretMaxX - caretWidth, 503, caretWidth, 16};
        input.isSingleLineField = true;
        input.lineHeight = 16;
        return input;
    }

    PlacementScreens screens_;
    OverlayPlacementSettings settings_;
};

TEST_F(OverlayPlacementTest, NearTheTrailingEdgeTheWindowReachesTheScreenEdgeOnOneLine) {
    struct Case {
        const char* name;
        CGFloat caretMaxX;
        bool nearEdge;
        CGRect window;
    };
    const std::vector<Case> cases = {
        // 30 points from the edge: to the primary's right edge, no margin below the line.
        {"30 from the edge", 1270, true, {1000, 503, 440, 16}},
        // 60 points: as wide as the field and 100 points below the caret line.
        {"60 from the edge", 1240, false, {1000, 403, 300, 116}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = placeSingleCompletion(oneLineField(c.caretMaxX), screens(), settings_);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->nearEdge, c.nearEdge);
        EXPECT_EQ(placement->truncatesTail, c.nearEdge) << "cut at the tail instead of wrapping";
        EXPECT_EQ(placement->windowFrame, c.window);
        EXPECT_EQ((placement->textLayout.flags & SingleCompletionTextLayout::nearEdgeFlag) != 0, c.nearEdge);
    }
}

TEST_F(OverlayPlacementTest, NearEdgeNeedsAOneLineFieldOfFewerThanTwoLines) {
    SingleCompletionPlacementInput multiLine = oneLineField(1270);
    multiLine.isSingleLineField = false;
    SingleCompletionPlacementInput tall = oneLineField(1270);
    tall.fieldFrame.size.height = 32;  // two lines of 16
    SingleCompletionPlacementInput unknownLineHeight = oneLineField(1270);
    unknownLineHeight.lineHeight = kNaN;
    for (const SingleCompletionPlacementInput& input : {multiLine, tall, unknownLineHeight}) {
        const auto placement = placeSingleCompletion(input, screens(), settings_);
        ASSERT_TRUE(placement);
        EXPECT_FALSE(placement->nearEdge);
    }
}

TEST_F(OverlayPlacementTest, TheCaretLinesDirectionDecidesWhichEdgeIsNear) {
    // A right-to-left line with the caret 20 points from the field's left edge, on the second
    // screen (x 1440 ... 3360): the window reaches that screen's left edge.
    SingleCompletionPlacementInput input;
    input.fieldFrame = {1500, 500, 300, 22};
    input.caret = {{1520, 503, 2, 16}, false, false, true};
    input.isSingleLineField = true;
    input.caretLineIsRightToLeft = true;
    input.lineHeight = 16;
    auto placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_TRUE(placement->nearEdge);
    EXPECT_EQ(placement->windowFrame, (CGRect{1440, 503, 360, 16}));
    // Right to left, the text starts left of the caret: from the window's right edge.
    EXPECT_DOUBLE_EQ(placement->firstLineHeadIndent, 0 + (1800 - 1520));
    EXPECT_EQ(placement->textLayout.fieldLeadingX, 360);
    EXPECT_EQ(placement->textLayout.fieldTrailingX, 60);
    EXPECT_NE(placement->textLayout.flags & SingleCompletionTextLayout::rightToLeftFlag, 0U);

    // The same caret on a left-to-right line is 278 points from the trailing edge.
    input.caretLineIsRightToLeft = false;
    placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_FALSE(placement->nearEdge);
}

TEST_F(OverlayPlacementTest, CaretGapAndVerticalOffset) {
    struct Case {
        const char* name;
        CGFloat caretWidth;
        bool fromPreviousCharacter;
        CGFloat caretHeight;
        std::optional<CGFloat> verticalOffset;
        CGFloat headIndent;  // from the window's left edge (x 1000)
        CGFloat topOffset;
    };
    const std::vector<Case> cases = {
        // A zero-width caret: one point after it; a 2-point caret: right at its trailing edge.
        {"zero width", 0, false, 16, std::nullopt, 1 + 200, 0},
        {"two points", 2, false, 16, std::nullopt, 0 + 200, 0},
        {"previous character", 2, true, 16, std::nullopt, 1 + 200, 0},
        // Ten points taller than the line moves the text down by 10; five shorter lifts it by 3.
        {"10 over", 2, false, 26, std::nullopt, 200, 10},
        {"5 under", 2, false, 11, std::nullopt, 200, -3},
        // A measured or overriding offset is used as is, 0 included.
        {"offset 0", 2, false, 26, 0.0, 200, 0},
        {"offset 4.5", 2, false, 26, 4.5, 200, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleCompletionPlacementInput input;
        input.fieldFrame = {1000, 300, 400, 200};
        input.caret = {{1200 - c.caretWidth, 400, c.caretWidth, c.caretHeight}, false, c.fromPreviousCharacter, false};
        input.lineHeight = 16;
        input.verticalOffset = c.verticalOffset;
        const auto placement = placeSingleCompletion(input, screens(), settings_);
        ASSERT_TRUE(placement);
        EXPECT_DOUBLE_EQ(placement->firstLineHeadIndent, c.headIndent);
        EXPECT_DOUBLE_EQ(placement->topOffset, c.topOffset);
        EXPECT_EQ(placement->textLayout.caretHeight, c.caretHeight);
    }
}

TEST_F(OverlayPlacementTest, AFlippedCaretGoesThroughTheOneFlip) {
    // Top-left coordinates: the caret 400 points below the primary screen's top.
    SingleCompletionPlacementInput input;
    input.fieldFrame = {100, 300, 400, 200};
    input.caret = {{300, 400, 2, 16}, true, false, false};
    input.lineHeight = 16;
    const auto placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    // The caret line and 100 points below it, in AppKit coordinates.
    EXPECT_EQ(placement->windowFrame, NSScreen::flipped({100, 400, 400, 116}));
    EXPECT_EQ(placement->windowFrame, (CGRect{100, 384, 400, 116}));
    EXPECT_DOUBLE_EQ(placement->topOffset, 0);
    EXPECT_EQ(placement->textLayout.fieldTop, 500 - 300);
}

TEST_F(OverlayPlacementTest, ParagraphIndentsStartWrappedLinesWhereTheParagraphStarts) {
    struct Case {
        const char* name;
        bool rtl;
        CGFloat paragraphX;
        std::optional<CGFloat> head, tail;
    };
    // The window spans x 1000 ... 1400.
    const std::vector<Case> cases = {
        {"20 in", false, 1020, 20, 20},
        {"40 in: head only", false, 1040, 40, std::nullopt},
        {"60 in: neither", false, 1060, std::nullopt, std::nullopt},
        {"at the edge", false, 1000, std::nullopt, std::nullopt},
        {"left of the window", false, 990, std::nullopt, std::nullopt},
        // Right to left, measured from the window's right edge to the paragraph's right edge.
        {"rtl 20 in", true, 1400 - 20 - 10, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleCompletionPlacementInput input;
        input.fieldFrame = {1000, 300, 400, 200};
        input.caret = {{1200, 400, 2, 16}, false, false, c.rtl};
        input.lineHeight = 16;
        input.beginningOfParagraphRect = CGRect{c.paragraphX, 420, 10, 16};
        const auto placement = placeSingleCompletion(input, screens(), settings_);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->headIndent, c.head);
        EXPECT_EQ(placement->tailIndent, c.tail);
    }
}

TEST_F(OverlayPlacementTest, NoIndentsNearTheEdgeOrForANonsenseParagraph) {
    SingleCompletionPlacementInput nearEdge = oneLineField(1270);
    nearEdge.beginningOfParagraphRect = CGRect{1020, 503, 10, 16};
    SingleCompletionPlacementInput nonsense = oneLineField(1200);
    nonsense.beginningOfParagraphRect = CGRect{kNaN, 503, 10, 16};
    for (const SingleCompletionPlacementInput& input : {nearEdge, nonsense}) {
        const auto placement = placeSingleCompletion(input, screens(), settings_);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->headIndent, std::nullopt);
        EXPECT_EQ(placement->tailIndent, std::nullopt);
    }
}

TEST_F(OverlayPlacementTest, TheStrikeIsMeasuredFromTheWindowsLeftEdge) {
    SingleCompletionPlacementInput input = oneLineField(1200);
    input.strikethroughScreenRect = CGRect{1150, 503, 24, 16};
    auto placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->strikethroughHeadIndent, 150);
    EXPECT_EQ(placement->strikethroughWidth, 24);

    input.strikethroughScreenRect = CGRect{1e12, 503, 24, 16};
    placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->strikethroughHeadIndent, std::nullopt) << "no strike at a nonsense place";
}

TEST_F(OverlayPlacementTest, TheLayoutFlagsSayWhatFollowsTheCaret) {
    SingleCompletionPlacementInput input = oneLineField(1200);
    input.textAfterCaretHasVisibleText = true;
    input.isAtEndOfLine = false;
    const auto placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->textLayout.flags,
              SingleCompletionTextLayout::visibleTextAfterCaretFlag | SingleCompletionTextLayout::notAtEndOfLineFlag);
}

TEST_F(OverlayPlacementTest, TheWindowIsCutToTheCaretsScreen) {
    // A wide field across both screens, the caret on the second one.
    SingleCompletionPlacementInput input;
    input.fieldFrame = {1000, 300, 1000, 200};
    input.caret = {{1600, 400, 2, 16}, false, false, false};
    input.lineHeight = 16;
    auto placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->windowFrame, (CGRect{1440, 300, 560, 116}));
    EXPECT_DOUBLE_EQ(placement->firstLineHeadIndent, 1602 - 1440);

    // A caret on no screen keeps the frame uncut.
    input.caret.rect.origin = {1600, 5000};
    placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->windowFrame, (CGRect{1000, 4900, 1000, 116}));
}

TEST_F(OverlayPlacementTest, UnusableRectanglesPlaceNothing) {
    const std::vector<CGRect> carets = {
        {kNaN, 400, 2, 16}, {1200, std::numeric_limits<CGFloat>::infinity(), 2, 16},
        {2e9, 400, 2, 16},  {1200, 400, 2, 2e9},
        CGRect::null(),
    };
    for (const CGRect& caret : carets) {
        SingleCompletionPlacementInput input = oneLineField(1200);
        input.caret.rect = caret;
        EXPECT_EQ(placeSingleCompletion(input, screens(), settings_), std::nullopt);
        const PlacementCaret anchor{caret, false, false, false};
        EXPECT_EQ(placeInlinePanel(anchor, {100, 50}, {}, screens(), settings_), std::nullopt);
        EXPECT_EQ(placePicker(anchor, {100, 50}, screens(), settings_), std::nullopt);
    }
    // A field frame that is not finite makes the window unusable.
    SingleCompletionPlacementInput input = oneLineField(1200);
    input.fieldFrame = {kNaN, 500, 300, 22};
    EXPECT_EQ(placeSingleCompletion(input, screens(), settings_), std::nullopt);
}

TEST_F(OverlayPlacementTest, TheInlinePanelGoesWhereItFits) {
    // A primary screen whose visible frame is 0 ... 596 high; cursor gap 2, shadow inset 6.
    useScreens({{{0, 0, 1440, 620}, CGRect{0, 0, 1440, 596}, 2}});
    const InlinePanelInsets insets{2, 6, 10};
    struct Case {
        const char* name;
        CGFloat caretMinY;
        CGFloat height;
        bool above;
    };
    const std::vector<Case> cases = {
        // 80 points below the caret and 500 above: a 120-point panel needs 110, so it goes above.
        {"80 below, 500 above", 80, 120, true},
        // 110 below is enough.
        {"110 below", 110, 120, false},
        // Too little either side: the larger side, below on a tie (290 and 290).
        {"tie", 290, 600, false},
        {"more room above", 200, 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlacementCaret anchor{{400, c.caretMinY, 2, 16}, false, false, false};
        const auto placement = placeInlinePanel(anchor, {200, c.height}, insets, screens(), settings_);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->above, c.above);
        if (c.height == 120) {
            const CGFloat y = c.above ? c.caretMinY + 16 + 2 - 6 : c.caretMinY - 2 + 6 - c.height;
            EXPECT_EQ(placement->panelFrame.minY(), y);
        }
        // The gap after a measured caret is 0; the panel's leading inset stands left of it.
        EXPECT_EQ(placement->panelFrame.minX(), 402 - 10);
        EXPECT_EQ(placement->windowFrame.size.width, 240);
    }
}

TEST_F(OverlayPlacementTest, TheInlinePanelIsKeptOnScreenAndRounded) {
    // Near the primary's right edge the visible part of the panel is moved left; the window
    // may stick out only as far as the screen's frame allows.
    const InlinePanelInsets insets{2, 6, 10.25};
    const PlacementCaret anchor{{1420, 400, 0, 16}, false, false, false};
    const auto placement = placeInlinePanel(anchor, {200.5, 100}, insets, screens(), settings_);
    ASSERT_TRUE(placement);
    // Visible panel right edge at the visible frame's edge: 1440 - 200.5 + 6 = 1245.5, rounded
    // away from zero.
    EXPECT_EQ(placement->panelFrame.origin.x, 1246);
    EXPECT_EQ(placement->panelFrame.origin.y, std::round(400 - 2 + 6 - 100.0));
    EXPECT_EQ(placement->windowFrame.maxX(), 1440) << "cut to the screen";
    EXPECT_EQ(placement->panelFrameInWindow.origin.x, 20);
    EXPECT_EQ(placement->panelFrameInWindow.origin.y, placement->windowFrame.maxY() - placement->panelFrame.maxY());

    // A right-to-left anchor puts the panel's caret anchor left of the caret, after the
    // zero-width gap.
    const PlacementCaret rtl{{700, 400, 0, 16}, false, false, true};
    const auto rtlPlacement = placeInlinePanel(rtl, {200, 100}, insets, screens(), settings_);
    ASSERT_TRUE(rtlPlacement);
    EXPECT_EQ(rtlPlacement->panelFrame.origin.x, std::round(700 - 1 - 10.25));
}

TEST_F(OverlayPlacementTest, AnInlinePanelOnNoScreenGoesBelowUnclamped) {
    const PlacementCaret anchor{{-9000, 400, 2, 16}, false, false, false};
    const auto placement = placeInlinePanel(anchor, {200, 100}, {2, 6, 10}, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_FALSE(placement->above);
    EXPECT_EQ(placement->panelFrame, (CGRect{-8998 - 10, 400 - 2 + 6 - 100, 200, 100}));
    EXPECT_EQ(placement->windowFrame, (CGRect{-9028, 284, 240, 140}));
}

TEST_F(OverlayPlacementTest, EmptySizesShowNoPanelOrPicker) {
    const PlacementCaret anchor{{400, 400, 2, 16}, false, false, false};
    for (const CGSize size : {CGSize{0, 50}, CGSize{100, 0}, CGSize{-5, 50}, CGSize{kNaN, 50}}) {
        EXPECT_EQ(placeInlinePanel(anchor, size, {}, screens(), settings_), std::nullopt);
        EXPECT_EQ(placePicker(anchor, size, screens(), settings_), std::nullopt);
    }
}

TEST_F(OverlayPlacementTest, ThePickerIsClampedWithItsTailOnTheCaret) {
    // A zero-width caret 10 points from the primary's right edge: the tail at its x plus 0.5.
    const PlacementCaret anchor{{1430, 400, 0, 16}, false, false, false};
    const auto placement = placePicker(anchor, {200, 60}, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->tailEdge, TailEdge::bottom) << "above the caret";
    // The body's inner part (less 10 each side) ends at the visible frame's edge.
    EXPECT_EQ(placement->pickerFrame, (CGRect{1250, 407, 200, 60}));
    EXPECT_DOUBLE_EQ(placement->pickerFrame.minX() + placement->tailXPosition, 1430.5);
    EXPECT_EQ(placement->windowFrame, (CGRect{1230, 387, 210, 100}));
    EXPECT_EQ(placement->pickerFrameInWindow, (CGRect{20, 20, 200, 60}));
}

TEST_F(OverlayPlacementTest, ThePickersTailAndSide) {
    struct Case {
        const char* name;
        PlacementCaret anchor;
        CGSize size;
        CGFloat tailX;
        TailEdge edge;
    };
    const std::vector<Case> cases = {
        // A measured caret: its middle.
        {"measured", {{600, 400, 2, 16}, false, false, false}, {100, 40}, 601, TailEdge::bottom},
        // From the previous character: its trailing edge (leading for right to left) plus 0.5.
        {"previous", {{600, 400, 8, 16}, false, true, false}, {100, 40}, 608.5, TailEdge::bottom},
        {"previous rtl", {{600, 400, 8, 16}, false, true, true}, {100, 40}, 600.5, TailEdge::bottom},
        // No room above the caret: below, tail on top.
        {"top of the screen", {{600, 860, 2, 12}, false, false, false}, {100, 40}, 601, TailEdge::top},
        // On the second screen, near its bottom: above.
        {"second screen", {{2000, 5, 2, 16}, false, false, false}, {100, 40}, 2001, TailEdge::bottom},
        // On no screen: above, unclamped.
        {"no screen", {{-9000, 400, 2, 16}, false, false, false}, {100, 40}, -8999, TailEdge::bottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = placePicker(c.anchor, c.size, screens(), settings_);
        ASSERT_TRUE(placement);
        EXPECT_DOUBLE_EQ(placement->pickerFrame.minX() + placement->tailXPosition, c.tailX);
        EXPECT_EQ(placement->tailEdge, c.edge);
        const CGFloat expectedY =
            c.edge == TailEdge::bottom ? c.anchor.rect.maxY() + 1 - 10 : c.anchor.rect.minY() - 1 + 10 - c.size.height;
        EXPECT_EQ(placement->pickerFrame.minY(), std::round(expectedY));
    }
}

TEST_F(OverlayPlacementTest, TheSameOnASecondScreenLeftOfThePrimary) {
    useScreens(sim::DisplayFixtures::secondScreenLeftOfPrimary());
    // Near the second screen's right edge (x 0), the picker moves left into it.
    const PlacementCaret anchor{{-5, 400, 0, 16}, false, false, false};
    const auto picker = placePicker(anchor, {200, 60}, screens(), settings_);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->pickerFrame.maxX(), 10);
    EXPECT_EQ(picker->windowFrame.maxX(), 0) << "cut to the second screen";

    // A one-line field near that screen's right edge reaches it.
    SingleCompletionPlacementInput input;
    input.fieldFrame = {-400, 500, 300, 22};
    input.caret = {{-132, 503, 2, 16}, false, false, false};
    input.isSingleLineField = true;
    input.lineHeight = 16;
    const auto single = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->nearEdge);
    EXPECT_EQ(single->windowFrame, (CGRect{-400, 503, 400, 16}));
}

TEST_F(OverlayPlacementTest, TheTableAnchorsAtTheCaretsTop) {
    EXPECT_EQ(tableAnchorPoint({{600, 400, 2, 16}, false, false, false}), (CGPoint{602, 416}));
    EXPECT_EQ(tableAnchorPoint({{600, 400, 2, 16}, false, false, true}), (CGPoint{600, 416}));
    EXPECT_EQ(tableAnchorPoint({{600, 400, 2, 16}, true, false, false}), (CGPoint{602, 900 - 400}));
}

TEST_F(OverlayPlacementTest, ASimulatedFieldNearTheSecondScreensEdge) {
    // 34 cells of 7.8 points: the caret ends up less than 50 points from the field's right edge.
    // The field's caret as the accessibility interface gives it (top-left), its frame in
    // AppKit coordinates: the one flip puts the window on the caret's line.
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.Search", .name = "Search"});
    sim::SimElement& field =
        sim::DisplayFixtures::addSingleLineFieldNearRightEdge(app, 3360, "The quick brown fox jumps over it ");
    runtime.runUntilIdle();
    SingleCompletionPlacementInput input;
    input.fieldFrame = UIElementUtilities::frameOfUIElement(field.element());
    input.caret = {field.text()->caretRect(), true, false, false};
    input.isSingleLineField = true;
    input.lineHeight = 16.25;
    const auto placement = placeSingleCompletion(input, screens(), settings_);
    ASSERT_TRUE(placement);
    EXPECT_TRUE(placement->nearEdge);
    EXPECT_EQ(placement->windowFrame.maxX(), 3360) << "to the second screen's right edge";
    const CGRect caretOnScreen = NSScreen::flipped(input.caret.rect);
    EXPECT_EQ(placement->windowFrame.minY(), caretOnScreen.minY());
    EXPECT_EQ(placement->windowFrame.size.height, caretOnScreen.size.height);
    EXPECT_DOUBLE_EQ(placement->firstLineHeadIndent, 1 + caretOnScreen.maxX() - placement->windowFrame.minX())
        << "a zero-width caret";
}

TEST_F(OverlayPlacementTest, TheParagraphAndDirectionFixturesReadAsTheirNamesSay) {
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "Notes"});
    sim::SimElement& area = sim::DisplayFixtures::addWrappedParagraphArea(app, {100, 100});
    sim::SimElement& line =
        app.addWindow({.title = "Hebrew", .frame = {100, 500, 440, 80}})
            .addTextField({.frame = CGRect{120, 530, 400, 22}, .text = sim::DisplayFixtures::mixedDirectionLine()});
    sim.desktop().activate(app);
    app.focus(area);
    runtime.runUntilIdle();
    const std::optional<CursorAttributes> paragraph =
        buildCursorAttributes(area.element(), "com.apple.TextEdit", false);
    ASSERT_TRUE(paragraph && paragraph->cursorRect && paragraph->beginningOfParagraphRect);
    EXPECT_LT(paragraph->beginningOfParagraphRect->maxY(), paragraph->cursorRect->minY() + 0.5)
        << "the paragraph starts on an earlier line";

    app.focus(line);
    runtime.runUntilIdle();
    const std::optional<CursorAttributes> mixed = buildCursorAttributes(line.element(), "com.apple.TextEdit", false);
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->isMixedBiDiLine);
}

TEST_F(OverlayPlacementTest, TheGapsAreObservedAtEachPlacement) {
    using Observers = OverlayPlacementSettingObservers;
    EXPECT_EQ(OverlayPlacementSettings::current().singleCompletionZeroWidthCaretGap, 1.0);
    Observers::singleCompletionZeroWidthCaretGap().setValue(3.0);
    Observers::pickerTailZeroWidthCaretOffset().setValue(2.0);
    const OverlayPlacementSettings changed = OverlayPlacementSettings::current();
    EXPECT_EQ(changed.singleCompletionZeroWidthCaretGap, 3.0);
    EXPECT_EQ(changed.pickerTailZeroWidthCaretOffset, 2.0);
    EXPECT_EQ(changed.maximumParagraphHeadIndent, 50.0);
    EXPECT_EQ(changed.maximumParagraphTailIndent, 30.0);

    const auto placement = placeSingleCompletion(oneLineField(1200, 0), screens(), changed);
    ASSERT_TRUE(placement);
    EXPECT_DOUBLE_EQ(placement->firstLineHeadIndent, 3 + 200);
}

TEST(OverlayPlacementRoundingTest, HalvesGoAwayFromZero) {
    const std::vector<std::pair<CGFloat, CGFloat>> cases = {{0.5, 1},   {1.5, 2},    {2.5, 3},     {-0.5, -1},
                                                            {-2.5, -3}, {2.4999, 2}, {-2.4999, -2}};
    for (const auto& [value, rounded] : cases) EXPECT_EQ(roundHalfAwayFromZero(value), rounded) << value;
}

}  // namespace
}  // namespace quillet
