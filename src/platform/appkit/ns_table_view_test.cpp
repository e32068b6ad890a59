/*
 * Runs a table against a small data source and delegate to check row building, cell reuse, inset
 * geometry and selection colours, and checks a label's expansion tool tip on its own. The fixture
 * wires one Suggestions object in as both data source and delegate; a test changes its texts and
 * calls reloadData() to see the effect. Its count of made cells tells a reused view from a new
 * one.
 */
#include "platform/appkit/ns_table_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

constexpr const char* kCell = "Cell";

// One row per text, each a cell view with a middle-truncating label.
struct Suggestions final : NSTableViewDataSource, NSTableViewDelegate {
    std::vector<std::string> texts;
    bool emphasisedRows = false;
    // Goes up only when the pool had no cell to give, so an unchanged count after a reload proves
    // reuse.
    int madeCells = 0;

    std::int64_t numberOfRows(NSTableView&) override { return static_cast<std::int64_t>(texts.size()); }

    std::shared_ptr<NSView> viewFor(NSTableView& table, NSTableColumn* column, std::int64_t row) override {
        EXPECT_EQ(column->identifier(), kCell);
        // An empty pool gives null, and the cast of null is null too, so both that and a view of
        // another class lead to making a cell.
        auto cell = std::dynamic_pointer_cast<NSTableCellView>(table.makeView(kCell, this));
        if (!cell) {
            ++madeCells;
            cell = std::make_shared<NSTableCellView>();
            // Without the identifier a reload would drop the cell instead of pooling it.
            cell->setIdentifier(kCell);
            cell->textField = NSTextField::labelWithString("");
            cell->textField->setLineBreakMode(NSLineBreakMode::byTruncatingMiddle);
            cell->textField->setAllowsExpansionToolTips(true);
            cell->addSubview(cell->textField);
        }
        // Set for new and reused cells alike, because a reused one still carries the text of its
        // former row.
        cell->textField->setStringValue(texts[static_cast<std::size_t>(row)]);
        return cell;
    }

    std::shared_ptr<NSTableRowView> rowViewForRow(NSTableView&, std::int64_t) override {
        // Null makes the table fall back to its plain row view.
        if (!emphasisedRows) return nullptr;
        // Overrides both halves of the emphasis: the getter fixes the answer and the setter
        // ignores what it is told.
        struct AlwaysEmphasised final : NSTableRowView {
            bool isEmphasized() const override { return true; }
            void setEmphasized(bool) override {}
        };
        return std::make_shared<AlwaysEmphasised>();
    }
};

class NSTableViewTest : public sim::SimTest {
protected:
    void SetUp() override {
        table->addTableColumn(std::make_shared<NSTableColumn>(kCell));
        table->dataSource = suggestions;
        table->delegate = suggestions;
    }
    std::shared_ptr<NSTableView> table = std::make_shared<NSTableView>(CGRect{{0, 0}, {400, 150}});
    // The table holds its data source and delegate weakly, so the fixture has to own this object
    // for the length of the test.
    std::shared_ptr<Suggestions> suggestions = std::make_shared<Suggestions>();
};

TEST_F(NSTableViewTest, ReloadingBuildsOneRowPerItemAndReusesCellViews) {
    // The first reload runs with no texts, to cover the empty table before any cell exists.
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 0) << "an empty list is an empty table";
    EXPECT_TRUE(table->subviews().empty());

    suggestions->texts = {"one", "two", "three"};
    table->reloadData();
    ASSERT_EQ(table->numberOfRows(), 3);
    EXPECT_EQ(suggestions->madeCells, 3);
    EXPECT_EQ(table->subviews().size(), 3u);
    for (std::int64_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const auto cell = std::dynamic_pointer_cast<NSTableCellView>(table->view(0, row));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textField->stringValue(), suggestions->texts[static_cast<std::size_t>(row)]);
        EXPECT_EQ(cell->superview(), table->rowView(row).get());
        // Rows are 24 high by default, so they start at 0, 24 and 48 and span the table's 400.
        EXPECT_EQ(table->rowView(row)->frame(), (CGRect{{0, 24.0 * static_cast<CGFloat>(row)}, {400, 24}}));
        EXPECT_EQ(cell->frame(), (CGRect{{0, 0}, {400, 24}}));
    }

    // Fewer rows: the cells come back from the reload's pool, none is made.
    const auto first = table->view(0, 0);
    suggestions->texts = {"four", "five"};
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 2);
    // Three cells went into the pool and two came out, so the count stays at 3 and one cell is
    // left over.
    EXPECT_EQ(suggestions->madeCells, 3);
    EXPECT_EQ(table->subviews().size(), 2u);
    EXPECT_FALSE(table->view(0, 2));
    EXPECT_FALSE(table->rowView(-1));
    const auto cells = std::vector<std::shared_ptr<NSView>>{table->view(0, 0), table->view(0, 1)};
    // Either row will do, since find() on a multimap doesn't say which of several equal keys it
    // returns.
    EXPECT_TRUE(cells[0] == first || cells[1] == first) << "a reused view";
    // A cell is still pooled under the other identifier, so this shows that the lookup goes by
    // name.
    EXPECT_FALSE(table->makeView("other", nullptr));
}

TEST_F(NSTableViewTest, TheInsetStyleKeepsRowsOffTheSidesAndTheLastColumnFills) {
    table->style = NSTableView::Style::inset;
    table->rowHeight = 30;
    suggestions->texts = {"a", "b"};
    table->reloadData();
    // 400 less 10 on each side leaves 380, and row 1 starts one row height of 30 down.
    EXPECT_EQ(table->rectOfRow(1), (CGRect{{NSTableView::kInsetStyleRowInset, 30}, {380, 30}}));
    table->sizeLastColumnToFit();
    EXPECT_EQ(table->tableColumns()[0]->width, 380);
    // The cell starts at 0 and not 10, as the inset is already in the row view's frame.
    EXPECT_EQ(table->view(0, 1)->frame(), (CGRect{{0, 0}, {380, 30}}));
    // Two rows end at index 1, so index 2 has no rectangle.
    EXPECT_EQ(table->rectOfRow(2), CGRect::zero());
}

TEST_F(NSTableViewTest, SelectedRowsHighlightInTheAccentColourWhileEmphasised) {
    suggestions->texts = {"a", "b"};
    table->reloadData();
    table->selectRow(1);
    EXPECT_EQ(table->selectedRow(), 1);
    EXPECT_FALSE(table->rowView(0)->selectionColor());
    ASSERT_TRUE(table->rowView(1)->selectionColor());
    // Selected but not emphasised gives the translucent grey.
    EXPECT_NE(table->rowView(1)->selectionColor()->cgColor(), NSColor::controlAccentColor().cgColor())
        << "a plain row is not emphasised";

    // Rows of the delegate's own class stay emphasised whatever they are told.
    suggestions->emphasisedRows = true;
    // The row views are made anew here, so the flag checked below was set again from the table's
    // stored index.
    table->reloadData();
    table->rowView(1)->setEmphasized(false);
    EXPECT_TRUE(table->rowView(1)->isSelected()) << "the selection survives a reload";
    EXPECT_EQ(table->rowView(1)->selectionColor()->cgColor(), NSColor::controlAccentColor().cgColor());
    // Out of range clears the selection instead of keeping row 1.
    table->selectRow(7);
    EXPECT_EQ(table->selectedRow(), -1);
    EXPECT_FALSE(table->rowView(1)->isSelected());
}

TEST_F(NSTableViewTest, ACutOffLabelOffersItsWholeTextAsItsToolTip) {
    const std::string text = "a long suggestion that cannot fit into the narrow cell of this table at all";
    auto label = NSTextField::labelWithString(text);
    // A plain label has no border insets, so the text is compared with the whole 80 points.
    label->setFrame(CGRect{{0, 0}, {80, 20}});
    EXPECT_FALSE(label->expansionToolTip()) << "off by default";
    label->setAllowsExpansionToolTips(true);
    EXPECT_EQ(label->expansionToolTip(), text);
    label->setFrame(CGRect{{0, 0}, {2000, 20}});
    EXPECT_FALSE(label->expansionToolTip()) << "it fits";
    label->setStringValue("");
    label->setFrame(CGRect{{0, 0}, {1, 20}});
    // Empty text is answered before any width is measured, so the narrow frame has no say.
    EXPECT_FALSE(label->expansionToolTip()) << "nothing to show";
}

}  // namespace
}  // namespace quillet
