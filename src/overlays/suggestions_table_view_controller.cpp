#include "overlays/suggestions_table_view_controller.h"

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_font.h"
#include "ui/pinned_edges.h"

namespace quillet {

SuggestionsTableCellView::SuggestionsTableCellView(CGRect frame)
    : NSTableCellView(frame),
      stackView_(std::make_shared<NSStackView>()),
      suggestionLabel_(std::make_shared<NSTextField>()) {
    stackView_->setOrientation(NSStackView::Orientation::horizontal);
    stackView_->setAlignment(NSStackView::Alignment::centerY);
    stackView_->setDistribution(NSStackView::Distribution::fill);
    stackView_->setDetachesHiddenViews(true);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

    suggestionLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    suggestionLabel_->setAllowsExpansionToolTips(true);
    suggestionLabel_->setFont(NSFont::systemFont(NSFont::systemFontSize()));
    suggestionLabel_->setTextColor(NSColor::labelColor());
    suggestionLabel_->setBezeled(false);
    suggestionLabel_->setDrawsBackground(false);
    suggestionLabel_->setEditable(false);
    suggestionLabel_->setContentCompressionResistancePriority(250, NSView::Orientation::horizontal);
    stackView_->addArrangedSubview(suggestionLabel_);
    textField = suggestionLabel_;

    setIdentifier(kSuggestionsTableCellIdentifier);
    addSubview(stackView_);
}

std::shared_ptr<SuggestionsTableCellView> SuggestionsTableCellView::make(CGRect frame) {
    auto cell = std::make_shared<SuggestionsTableCellView>(frame);
    // Only the sides are pinned; the row's height centres the stack.
    View::pinToSuperviewEdges(*cell->stackView_, PinnedEdges::leading() | PinnedEdges::trailing(),
                              NSEdgeInsets{0, 2, 0, 2});
    cell->stackView_->centerYAnchor().constraintEqualTo(cell->centerYAnchor())->setActive(true);
    return cell;
}

std::shared_ptr<SuggestionsTableViewController> SuggestionsTableViewController::make() {
    auto controller = std::make_shared<SuggestionsTableViewController>(Token{});
    controller->view();
    return controller;
}

SuggestionsTableViewController::SuggestionsTableViewController(Token)
    : tableViewContainer_(std::make_shared<NSView>()), tableView_(std::make_shared<NSTableView>()) {}

void SuggestionsTableViewController::loadView() {
    tableViewContainer_->setWantsLayer(true);
    setView(tableViewContainer_);
    updateBackgroundColor();

    tableView_->delegate = std::static_pointer_cast<NSTableViewDelegate>(shared_from_this());
    tableView_->dataSource = std::static_pointer_cast<NSTableViewDataSource>(shared_from_this());
    tableView_->style = NSTableView::Style::inset;
    tableView_->rowHeight = kRowHeight;
    tableView_->backgroundColor = NSColor::clearColor();
    tableView_->addTableColumn(std::make_shared<NSTableColumn>(kSuggestionsTableCellIdentifier));
    tableView_->columnAutoresizingStyle = NSTableView::ColumnAutoresizingStyle::lastColumnOnlyAutoresizing;
    tableView_->gridColor = NSColor::clearColor();

    // The table reaches 4 points past the top and leading edges and stops 6 points short of
    // the bottom and trailing ones.
    tableViewContainer_->addSubview(tableView_);
    View::pinToSuperviewEdges(*tableView_, PinnedEdges::all(), NSEdgeInsets{-4, -4, 6, 6});
}

void SuggestionsTableViewController::viewDidLayout() {
    tableView_->sizeLastColumnToFit();
    updateBackgroundColor();
}

void SuggestionsTableViewController::updateBackgroundColor() {
    // White in the light appearance; a fixed white would hide the label-coloured rows in the
    // dark one.
    tableViewContainer_->effectiveAppearance()->performAsCurrentDrawingAppearance(
        [&] { tableViewContainer_->layer()->setBackgroundColor(NSColor::textBackgroundColor().cgColor()); });
}

std::int64_t SuggestionsTableViewController::numberOfRows(NSTableView&) {
    return static_cast<std::int64_t>(suggestions.size());
}

std::shared_ptr<NSTableRowView> SuggestionsTableViewController::rowViewForRow(NSTableView&, std::int64_t) {
    return std::make_shared<AlwaysEmphasizedTableRowView>();
}

std::shared_ptr<NSView> SuggestionsTableViewController::viewFor(NSTableView& tableView, NSTableColumn*,
                                                                std::int64_t row) {
    if (row < 0 || row >= static_cast<std::int64_t>(suggestions.size())) return nullptr;
    auto cell =
        std::dynamic_pointer_cast<SuggestionsTableCellView>(tableView.makeView(kSuggestionsTableCellIdentifier, this));
    if (!cell) cell = SuggestionsTableCellView::make(CGRect::zero());
    cell->suggestionLabel()->setStringValue(suggestions[static_cast<std::size_t>(row)]);
    cell->suggestionLabel()->setLineBreakMode(suggestionTextTruncationMode);
    return cell;
}

}  // namespace quillet
