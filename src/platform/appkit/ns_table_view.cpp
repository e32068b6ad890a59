/*
 * Builds, places and selects the rows of a table. reloadData() moves the old cell views into a
 * pool keyed by identifier, then asks the data source for a count and the delegate for views; the
 * delegate can take pooled cells back through makeView() during that pass. Rows are attached and
 * placed once all are built. The selection is a row index, copied into each row view's flag, and
 * placeRows() sets the frames on reload, layout and column sizing.
 */
#include "platform/appkit/ns_table_view.h"

#include <algorithm>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

void NSTableRowView::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setNeedsDisplay(true);
}

void NSTableRowView::setEmphasized(bool emphasized) {
    if (emphasized_ == emphasized) return;
    emphasized_ = emphasized;
    setNeedsDisplay(true);
}

std::optional<NSColor> NSTableRowView::selectionColor() const {
    if (!selected_) return std::nullopt;
    // Asks the virtual isEmphasized() and not the field, so a subclass that fixes its emphasis
    // gets the matching colour.
    return isEmphasized() ? NSColor::controlAccentColor() : NSColor::white(0.5, 0.3);
}

void NSTableRowView::draw(const CGRect&) {
    const auto color = selectionColor();
    const auto graphics = NSGraphicsContext::current();
    if (!color || !graphics) return;
    CGContext& context = graphics->cgContext();
    context.setFillColor(color->cgColor());
    context.fill(bounds());
}

NSTableView::NSTableView(CGRect frame) : NSView(frame) {}

// A null column is ignored. Rows already built get no cell for the new column until the next
// reloadData().
void NSTableView::addTableColumn(std::shared_ptr<NSTableColumn> column) {
    if (!column) return;
    column->tableView_ = this;
    columns_.push_back(std::move(column));
}

void NSTableView::reloadData() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // What the last reload made goes; its cell views wait to be taken again.
    std::vector<Row> old;
    // The table is empty from here on and fills row by row, so a delegate asked about row i sees
    // numberOfRows() equal to i.
    old.swap(rows_);
    for (auto& row : old) {
        for (auto& cell : row.cells) {
            if (!cell) continue;
            cell->removeFromSuperview();
            // makeView() looks views up by identifier, so a cell without one is let go and not
            // pooled.
            if (!cell->identifier().empty()) reusable_.emplace(cell->identifier(), std::move(cell));
        }
        if (row.rowView) row.rowView->removeFromSuperview();
    }
    const auto source = dataSource.lock();
    const auto rowDelegate = delegate.lock();
    // A data source that is gone or answers below zero gives an empty table.
    const std::int64_t count = source ? std::max<std::int64_t>(source->numberOfRows(*this), 0) : 0;
    rows_.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        Row row;
        if (rowDelegate) row.rowView = rowDelegate->rowViewForRow(*this, i);
        if (!row.rowView) row.rowView = std::make_shared<NSTableRowView>();
        for (const auto& column : columns_) {
            // An empty cell is stored too, so that a cell's index stays its column's index.
            row.cells.push_back(rowDelegate ? rowDelegate->viewFor(*this, column.get(), i) : nullptr);
        }
        rows_.push_back(std::move(row));
    }
    // Cells not taken again stay for a later reload only while they could be: a table keeps
    // as many as it has rows.
    while (reusable_.size() > rows_.size() * std::max<std::size_t>(columns_.size(), 1)) {
        reusable_.erase(reusable_.begin());
    }
    // The selection follows the index and not the content: row 1 stays selected if the new data
    // still has a row 1.
    if (selectedRow_ >= count) selectedRow_ = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        addSubview(rows_[i].rowView);
        for (const auto& cell : rows_[i].cells) {
            if (cell) rows_[i].rowView->addSubview(cell);
        }
        rows_[i].rowView->setSelected(static_cast<std::int64_t>(i) == selectedRow_);
    }
    placeRows();
    setNeedsDisplay(true);
}

// The view leaves the pool as it is handed out, so two cells can't get the same one. It still
// shows its old content, which the delegate has to replace. The owner is ignored.
std::shared_ptr<NSView> NSTableView::makeView(const std::string& identifier, const void*) {
    const auto it = reusable_.find(identifier);
    if (it == reusable_.end()) return nullptr;
    std::shared_ptr<NSView> view = std::move(it->second);
    reusable_.erase(it);
    return view;
}

std::shared_ptr<NSTableRowView> NSTableView::rowView(std::int64_t row) const {
    if (row < 0 || row >= numberOfRows()) return nullptr;
    return rows_[static_cast<std::size_t>(row)].rowView;
}

std::shared_ptr<NSView> NSTableView::view(std::int64_t column, std::int64_t row) const {
    if (row < 0 || row >= numberOfRows() || column < 0) return nullptr;
    const auto& cells = rows_[static_cast<std::size_t>(row)].cells;
    // Checked against the row's own cells, since a column added after the last reload has none
    // here.
    if (column >= static_cast<std::int64_t>(cells.size())) return nullptr;
    return cells[static_cast<std::size_t>(column)];
}

CGRect NSTableView::rectOfRow(std::int64_t row) const {
    if (row < 0 || row >= numberOfRows()) return CGRect::zero();
    const CGFloat inset = rowInset();
    // Rows are stacked without gaps. With the inset style, a table 400 wide and rows 30 high, row
    // 1 starts at (10, 30) and is 380 wide; a table narrower than both insets gives width 0.
    return CGRect{CGPoint{inset, static_cast<CGFloat>(row) * rowHeight},
                  CGSize{std::max<CGFloat>(bounds().width() - 2 * inset, 0), rowHeight}};
}

void NSTableView::selectRow(std::int64_t row) {
    // An index outside the table clears the selection.
    selectedRow_ = row >= 0 && row < numberOfRows() ? row : -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].rowView->setSelected(static_cast<std::int64_t>(i) == selectedRow_);
    }
}

void NSTableView::sizeLastColumnToFit() {
    if (columns_.empty()) return;
    CGFloat others = 0;
    for (std::size_t i = 0; i + 1 < columns_.size(); ++i) others += columns_[i]->width;
    const CGFloat available = bounds().width() - 2 * rowInset() - others;
    // In a plain table 400 wide whose other columns take 150, the last column gets 250, but it
    // doesn't go below its own minimum.
    columns_.back()->width = std::max(available, columns_.back()->minWidth);
    placeRows();
}

void NSTableView::placeRows() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const CGRect rect = rectOfRow(static_cast<std::int64_t>(i));
        rows_[i].rowView->setFrame(rect);
        // Columns side by side; the last one reaches the row's end.
        CGFloat x = 0;
        // Cell frames are in the row view's coordinates, so x starts at 0 whatever the inset.
        // Indexing columns_ by c holds because a row gets one cell per column and the table has no
        // way to remove a column.
        for (std::size_t c = 0; c < rows_[i].cells.size(); ++c) {
            const bool last = c + 1 == rows_[i].cells.size();
            const CGFloat width = last ? std::max<CGFloat>(rect.width() - x, 0) : columns_[c]->width;
            if (const auto& cell = rows_[i].cells[c]) cell->setFrame(CGRect{CGPoint{x, 0}, CGSize{width, rowHeight}});
            x += width;
        }
    }
}

void NSTableView::layout() { placeRows(); }

void NSTableView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    context.setFillColor(backgroundColor.cgColor());
    context.fill(bounds());
}

}  // namespace quillet
