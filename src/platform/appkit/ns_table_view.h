// NSTableView: rows of views from a data source and a delegate, in columns (the program uses
// one). reloadData asks for the row count and builds each row: a row view (the delegate's,
// else a plain one) holding the cell view the delegate gives for each column; cell views let
// go by a reload wait for makeView(withIdentifier:owner:) to take them again. The table is
// flipped: row 0 is at the top. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class NSTableView;

class NSTableColumn {
public:
    enum ResizingMask : std::uint32_t { noResizing = 0, autoresizingMask = 1, userResizingMask = 2 };

    explicit NSTableColumn(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }
    CGFloat width = 100;
    CGFloat minWidth = 10;
    std::uint32_t resizingMask = autoresizingMask | userResizingMask;
    NSTableView* tableView() const { return tableView_; }

private:
    friend class NSTableView;
    std::string identifier_;
    NSTableView* tableView_ = nullptr;
};

// A row's background view; a selected row draws the highlight, in the accent colour while
// emphasised.
class NSTableRowView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    virtual bool isEmphasized() const { return emphasized_; }
    virtual void setEmphasized(bool emphasized);
    // The selection highlight of the row's bounds: the accent colour while emphasised, else a
    // translucent grey; none when not selected.
    std::optional<NSColor> selectionColor() const;
    void draw(const CGRect& dirtyRect) override;

private:
    bool selected_ = false;
    bool emphasized_ = false;
};

// The usual cell: an optional label.
class NSTableCellView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
    std::shared_ptr<NSTextField> textField;
};

class NSTableViewDataSource {
public:
    virtual ~NSTableViewDataSource() = default;
    virtual std::int64_t numberOfRows(NSTableView& tableView) = 0;
};

class NSTableViewDelegate {
public:
    virtual ~NSTableViewDelegate() = default;
    // The cell view of a row in a column; none leaves the place empty.
    virtual std::shared_ptr<NSView> viewFor(NSTableView& tableView, NSTableColumn* column, std::int64_t row) = 0;
    // The row's view; none: a plain NSTableRowView.
    virtual std::shared_ptr<NSTableRowView> rowViewForRow(NSTableView&, std::int64_t) { return nullptr; }
};

class NSTableView : public NSView {
public:
    // The platform's raw values.
    enum class Style { automatic = 0, fullWidth = 1, inset = 2, sourceList = 3, plain = 4 };
    enum class ColumnAutoresizingStyle {
        noColumnAutoresizing = 0,
        uniformColumnAutoresizing = 1,
        sequentialColumnAutoresizing = 2,
        reverseSequentialColumnAutoresizing = 3,
        lastColumnOnlyAutoresizing = 4,
        firstColumnOnlyAutoresizing = 5,
    };
    enum class SelectionHighlightStyle { none = -1, regular = 0, sourceList = 1 };

    // The space the inset style keeps on either side of every row.
    static constexpr CGFloat kInsetStyleRowInset = 10;

    explicit NSTableView(CGRect frame = CGRect::zero());
    bool isFlipped() const override { return true; }

    std::weak_ptr<NSTableViewDataSource> dataSource;
    std::weak_ptr<NSTableViewDelegate> delegate;
    Style style = Style::automatic;
    CGFloat rowHeight = 24;
    NSColor backgroundColor = *NSColor::system("controlBackground");
    NSColor gridColor = *NSColor::system("separator");
    ColumnAutoresizingStyle columnAutoresizingStyle = ColumnAutoresizingStyle::lastColumnOnlyAutoresizing;
    SelectionHighlightStyle selectionHighlightStyle = SelectionHighlightStyle::regular;

    void addTableColumn(std::shared_ptr<NSTableColumn> column);
    const std::vector<std::shared_ptr<NSTableColumn>>& tableColumns() const { return columns_; }

    // Rebuilds every row from the data source and the delegate.
    void reloadData();
    std::int64_t numberOfRows() const { return static_cast<std::int64_t>(rows_.size()); }
    // A cell view let go by the last reload under that identifier (its view identifier), for
    // the delegate to fill again; none when there is none.
    std::shared_ptr<NSView> makeView(const std::string& identifier, const void* owner);
    std::shared_ptr<NSTableRowView> rowView(std::int64_t row) const;
    std::shared_ptr<NSView> view(std::int64_t column, std::int64_t row) const;
    // The rectangle of a row in the table's (flipped) coordinates.
    CGRect rectOfRow(std::int64_t row) const;

    // -1: none.
    std::int64_t selectedRow() const { return selectedRow_; }
    void selectRow(std::int64_t row);
    void deselectAll() { selectRow(-1); }

    // The last column takes the width the others leave.
    void sizeLastColumnToFit();

    // Rows follow the table's width.
    void layout() override;
    void draw(const CGRect& dirtyRect) override;

private:
    struct Row {
        std::shared_ptr<NSTableRowView> rowView;
        std::vector<std::shared_ptr<NSView>> cells;
    };
    void placeRows();
    CGFloat rowInset() const { return style == Style::inset ? kInsetStyleRowInset : 0; }

    std::vector<std::shared_ptr<NSTableColumn>> columns_;
    std::vector<Row> rows_;
    std::multimap<std::string, std::shared_ptr<NSView>> reusable_;
    std::int64_t selectedRow_ = -1;
};

}  // namespace quillet
