// The suggestions table and its panel window: rows from the list, cell reuse, middle truncation
// with the whole text as tool tip, the always-emphasised selection, the panel's frame and its
// horizontal placement at the screen's edges.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "overlays/overlays_test_support.h"
#include "overlays/suggestions_overlay_window.h"
#include "overlays/suggestions_table_view_controller.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Holds one controller and one panel per test on a simulated desktop. Both stay null until show()
// first runs, so a test can change settings before the panel exists.
class SuggestionsTableTest : public sim::SimTest {
protected:
    SuggestionsTableTest() {
        // Two screens side by side, each with a menu bar and a Dock-free visible frame.
        sim.desktop().setScreens({{.frame = {0, 0, 1000, 800}, .visibleFrame = CGRect{0, 0, 1000, 776}},
                                  {.frame = {1000, 0, 800, 600}, .visibleFrame = CGRect{1000, 40, 800, 560}}});
    }
    ~SuggestionsTableTest() override {
        if (window) window->orderOut(nullptr);
        testing::resetOverlaySettings();
    }

    // What the display routine does: the controller and its window, made once.
    void show(std::vector<std::string> suggestions) {
        // Later calls keep the same controller and window and only swap the list, which is what
        // allows the tests to watch cells being reused.
        if (!controller) {
            controller = SuggestionsTableViewController::make();
            window = std::make_unique<SuggestionsOverlayWindow>(controller->view(), std::nullopt,
                                                                SuggestionsOverlayWindow::AnimationBehavior::none);
        }
        // The list has to be in place before the reload, which builds the rows from it. The layout
        // at the end brings the frames up to date before a test reads them.
        controller->suggestions = std::move(suggestions);
        controller->tableView()->reloadData();
        window->orderFrontRegardless();
        window->layoutIfNeeded();
    }
    std::shared_ptr<SuggestionsTableCellView> cell(std::int64_t row) const {
        // Null when the row's view is missing or of another class, so a wrong cell type shows up
        // as a failed check.
        return std::dynamic_pointer_cast<SuggestionsTableCellView>(controller->tableView()->view(0, row));
    }

    std::shared_ptr<SuggestionsTableViewController> controller;
    // Declared after the controller and so destroyed before it: the window goes first, while the
    // controller whose view it shows still exists.
    std::unique_ptr<SuggestionsOverlayWindow> window;
};

TEST_F(SuggestionsTableTest, ThePanelFramesItsContentWithAMarginRoundedCornersAndAShadow) {
    OverlaySettings::overlayWindowLevel().setValue(321);
    show({});
    // The content of 400 by 150 gets a margin of 16 on every side: 400 + 32 = 432 and 150 + 32 =
    // 182.
    EXPECT_EQ(window->frame(), (CGRect{{0, 0}, {432, 182}})) << "no screen: at the origin";
    EXPECT_EQ(window->level(), NSWindow::Level{321});
    EXPECT_EQ(window->collectionBehavior(), kOverlayCollectionBehavior);
    EXPECT_FALSE(window->hasShadow());
    EXPECT_FALSE(window->isOpaque());
    EXPECT_TRUE(window->styleMask() & NSWindow::fullSizeContentView);
    EXPECT_EQ(window->animationBehavior(), SuggestionsOverlayWindow::AnimationBehavior::none);
    EXPECT_EQ(window->actualContentView(), controller->view());
    EXPECT_EQ(controller->view(), controller->tableViewContainer());
    EXPECT_EQ(controller->view()->frame(), (CGRect{{16, 16}, {400, 150}}));
    const auto& panel = window->contentView()->layer();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->cornerRadius(), 5);
    EXPECT_EQ(controller->view()->layer()->cornerRadius(), 5);
    EXPECT_FLOAT_EQ(panel->shadowOpacity(), 0.35F);
    EXPECT_EQ(panel->shadowOffset(), (CGSize{0, -2}));

    // The table overhangs the container's top and leading edges by 4 and stops 6 short of the
    // others.
    EXPECT_EQ(controller->tableView()->frame(), (CGRect{{-4, 6}, {398, 148}}));
    EXPECT_EQ(controller->tableView()->numberOfRows(), 0) << "an empty list is an empty table";

    SuggestionsOverlayWindow onScreen(std::make_shared<NSView>(), NSScreen::screens().at(1),
                                      SuggestionsOverlayWindow::AnimationBehavior::automatic);
    EXPECT_EQ(onScreen.frame().origin, (CGPoint{1000, 40})) << "at the screen's visible origin";
}

TEST_F(SuggestionsTableTest, RowsFollowTheListAndReuseTheirCells) {
    show({"alpha", "beta", "gamma"});
    ASSERT_EQ(controller->tableView()->numberOfRows(), 3);
    EXPECT_EQ(controller->tableView()->rowHeight, 24);
    EXPECT_EQ(controller->tableView()->style, NSTableView::Style::inset);
    for (std::int64_t row = 0; row < 3; ++row) {
        // Asserted for each row because the following lines dereference the cell.
        ASSERT_TRUE(cell(row)) << row;
        EXPECT_EQ(cell(row)->suggestionLabel()->stringValue(), controller->suggestions[static_cast<std::size_t>(row)]);
        EXPECT_EQ(cell(row)->identifier(), kSuggestionsTableCellIdentifier);
        EXPECT_FALSE(cell(row)->suggestionLabel()->isEditable());
    }
    // Only the address is kept, to be compared after the reload; it is not dereferenced.
    const auto* first = cell(0).get();
    show({"delta"});
    ASSERT_EQ(controller->tableView()->numberOfRows(), 1);
    EXPECT_EQ(cell(0)->suggestionLabel()->stringValue(), "delta");
    EXPECT_EQ(cell(0).get(), first) << "a cell let go by the reload is filled again";
    EXPECT_EQ(controller->tableView()->tableColumns().at(0)->identifier(), kSuggestionsTableCellIdentifier);
}

TEST_F(SuggestionsTableTest, ALongSuggestionIsCutInTheMiddleAndOffersItsWholeTextAsToolTip) {
    const std::string longText =
        "a suggestion far too long to fit into one row of the table, however wide the panel may be made";
    show({"short", longText});
    const auto& label = cell(1)->suggestionLabel();
    EXPECT_EQ(label->lineBreakMode(), NSLineBreakMode::byTruncatingMiddle);
    EXPECT_EQ(label->expansionToolTip(), longText);
    // The tool tip is optional and stays empty for text that is shown whole.
    EXPECT_FALSE(cell(0)->suggestionLabel()->expansionToolTip()) << "it fits";
    EXPECT_NEAR(cell(1)->stackView()->frame().minX(), 2, 0.01) << "2 points inside the cell";
    EXPECT_NEAR(cell(1)->stackView()->frame().maxX(), cell(1)->frame().size.width - 2, 0.01);

    // The cells filled so far cut in the middle, so the new mode has to take effect when the next
    // reload fills a row.
    controller->suggestionTextTruncationMode = NSLineBreakMode::byTruncatingTail;
    show({longText});
    EXPECT_EQ(cell(0)->suggestionLabel()->lineBreakMode(), NSLineBreakMode::byTruncatingTail);
}

TEST_F(SuggestionsTableTest, ASelectedRowKeepsTheAccentHighlightWhileAnotherApplicationIsActive) {
    show({"one", "two"});
    controller->tableView()->selectRow(0);
    const auto row = controller->tableView()->rowView(0);
    ASSERT_TRUE(std::dynamic_pointer_cast<AlwaysEmphasizedTableRowView>(row));
    // AppKit clears this flag when the window stops being the key window. The row must go on
    // reporting true, or its highlight would turn grey.
    row->setEmphasized(false);
    EXPECT_TRUE(row->isEmphasized());
    ASSERT_TRUE(row->selectionColor());
    EXPECT_EQ(row->selectionColor()->cgColor(), NSColor::controlAccentColor().cgColor());
}

TEST_F(SuggestionsTableTest, PlacementKeepsThePanelOnItsScreenHorizontally) {
    show({"one"});
    struct Case {
        const char* what;
        CGPoint startOrigin;  // puts the window on a screen first
        bool alignRight;
        CGFloat anchorX, anchorY;
        CGPoint expected;
    };
    // The panel is 432 by 182. Aligned left, x is the anchor minus the 16-point margin, 300 - 16 =
    // 284; aligned right, it is 600 + 16 - 432 = 184. The origin is the bottom left corner, so a
    // top 12 above the anchor gives y = 500 + 12 - 182 = 330. Near an edge x is pulled back: 990 -
    // 16 = 974 would end at 1406, so it becomes 1000 - 432 = 568.
    const Case cases[] = {
        {"left of the anchor, top 12 above it", {100, 100}, false, 300, 500, {284, 330}},
        {"aligned right: right edge 16 past the anchor", {100, 100}, true, 600, 500, {184, 330}},
        {"near the right edge: right edge on the visible maxX", {100, 100}, false, 990, 500, {568, 330}},
        {"near the left edge: left edge on the visible minX", {100, 100}, true, 20, 500, {0, 330}},
        {"on the second screen's visible frame", {1100, 100}, false, 1010, 300, {1000, 130}},
        {"right edge of the second screen", {1100, 100}, false, 1790, 300, {1368, 130}},
    };
    for (const Case& c : cases) {
        // Each case starts from its own origin, so the place left by the case before has no
        // influence on the screen used.
        window->setFrameOrigin(c.startOrigin);
        window->keepWindowHorizontallyOnScreen(c.alignRight, c.anchorX, c.anchorY);
        EXPECT_EQ(window->frame().origin, c.expected) << c.what;
    }

    // At 900 points the panel cannot fit into the 800 visible ones. Holding the right edge at 1800
    // would put x at 900, off the screen's left side, so the left limit wins and x is 1000.
    window->setFrame(CGRect{{1100, 100}, {900, 182}}, false);
    window->keepWindowHorizontallyOnScreen(false, 1500, 300);
    EXPECT_EQ(window->frame().origin, (CGPoint{1000, 130})) << "wider than the visible frame: at its minX";
}

}  // namespace
}  // namespace quillet
