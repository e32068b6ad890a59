/*
 * Centres a single line of text in a cell by shrinking the cell's rectangle, and applies the same
 * centring to drawing, editing and selecting. The overrides adjust the rectangle and leave the
 * rest to the base cell, except for the focus ring mask, which is filled here.
 */
#include "onboarding/elements/centered_text_field_cell.h"

#include <cmath>

#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_graphics_context.h"

namespace quillet {

template <class Cell>
CGRect CenteredCell<Cell>::centered(const CGRect& base) const {
    // The cell's font is its field's; a cell not yet given to a field has none.
    if (!this->controlView_) return base;
    const CGFloat lineHeight = std::ceil(this->controlView_->font().boundingRectForFont().size.height);
    // With a height of 40 and a line of 17, dy is floor(11.5) = 11, which leaves 18. Rounding down
    // never leaves less than the line; in a field lower than the line dy is negative and the
    // rectangle grows.
    const CGFloat dy = std::floor((base.size.height - lineHeight) * 0.5);
    return base.insetBy(horizontalInset_, dy);
}

template <class Cell>
CGRect CenteredCell<Cell>::drawingRect(const CGRect& bounds) const {
    return centered(Cell::drawingRect(bounds));
}

template <class Cell>
void CenteredCell<Cell>::editWithFrame(const CGRect& frame, NSView& controlView) {
    Cell::editWithFrame(centered(frame), controlView);
}

template <class Cell>
void CenteredCell<Cell>::selectWithFrame(const CGRect& frame, NSView& controlView, std::int64_t start,
                                         std::int64_t length) {
    Cell::selectWithFrame(centered(frame), controlView, start, length);
}

template <class Cell>
void CenteredCell<Cell>::drawFocusRingMask(const CGRect& cellFrame, NSView&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    auto& context = graphics->cgContext();
    context.addPath(CGPath::roundedRect(cellFrame, kFocusRingCornerRadius, kFocusRingCornerRadius));
    context.fillPath();
}

// The member bodies are visible only here and the header declares both instantiations extern, so
// another cell kind needs a line in each place.
template class CenteredCell<NSTextFieldCell>;
template class CenteredCell<NSSecureTextFieldCell>;

}  // namespace quillet
