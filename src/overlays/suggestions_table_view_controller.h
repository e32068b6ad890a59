// SuggestionsTableViewController: the suggestions table, one suggestion per row, with its cell
// (SuggestionsTableCellView) and row (AlwaysEmphasizedTableRowView) views. The display routine
// sets `suggestions` and reloads the table; nothing here selects a row. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_paragraph_style.h"
#include "platform/appkit/ns_stack_view.h"
#include "platform/appkit/ns_table_view.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_view_controller.h"

namespace quillet {

// The table column's and the cells' identifier.
inline constexpr const char kSuggestionsTableCellIdentifier[] = "SuggestionsTableCellView";

// A row view that is always emphasised, so a selected row keeps the accent highlight while
// another application is active.
class AlwaysEmphasizedTableRowView final : public NSTableRowView {
public:
    using NSTableRowView::NSTableRowView;
    bool isEmphasized() const override { return true; }
    void setEmphasized(bool) override {}
};

// One row: the suggestion's label in a horizontal stack, 2 points inside the cell's sides.
class SuggestionsTableCellView final : public NSTableCellView {
public:
    // The cell with its stack pinned (constraints hold the cell, so it is made shared).
    static std::shared_ptr<SuggestionsTableCellView> make(CGRect frame = CGRect::zero());
    explicit SuggestionsTableCellView(CGRect frame);

    const std::shared_ptr<NSStackView>& stackView() const { return stackView_; }
    const std::shared_ptr<NSTextField>& suggestionLabel() const { return suggestionLabel_; }

private:
    std::shared_ptr<NSStackView> stackView_;
    std::shared_ptr<NSTextField> suggestionLabel_;
};

class SuggestionsTableViewController final : public NSViewController,
                                             public NSTableViewDataSource,
                                             public NSTableViewDelegate,
                                             public std::enable_shared_from_this<SuggestionsTableViewController> {
public:
    static constexpr CGFloat kRowHeight = 24;

    // The controller and its view at once (the table's delegate is the controller, so it
    // is only made shared).
    static std::shared_ptr<SuggestionsTableViewController> make();

    const std::shared_ptr<NSView>& tableViewContainer() const { return tableViewContainer_; }
    const std::shared_ptr<NSTableView>& tableView() const { return tableView_; }
    NSLineBreakMode suggestionTextTruncationMode = NSLineBreakMode::byTruncatingMiddle;
    std::vector<std::string> suggestions;

    void loadView() override;
    void viewDidLayout() override;

    std::int64_t numberOfRows(NSTableView& tableView) override;
    std::shared_ptr<NSView> viewFor(NSTableView& tableView, NSTableColumn* column, std::int64_t row) override;
    std::shared_ptr<NSTableRowView> rowViewForRow(NSTableView& tableView, std::int64_t row) override;

private:
    struct Token {};

public:
    explicit SuggestionsTableViewController(Token);

private:
    // The text background of the view's appearance.
    void updateBackgroundColor();

    std::shared_ptr<NSView> tableViewContainer_;
    std::shared_ptr<NSTableView> tableView_;
};

}  // namespace quillet
