#include "onboarding/elements/centered_text_field_cell.h"

#include <cmath>

#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_graphics_context.h"

namespace quillet {

CGRect CenteredTextFieldCell::centered(const CGRect& base) const {
    // The cell's font is its field's; a cell not yet given to a field has none.
    if (!controlView_) return base;
    const CGFloat lineHeight = std::ceil(controlView_->font().boundingRectForFont().size.height);
    const CGFloat dy = std::floor((base.size.height - lineHeight) * 0.5);
    return base.insetBy(horizontalInset_, dy);
}

CGRect CenteredTextFieldCell::drawingRect(const CGRect& bounds) const {
    return centered(NSTextFieldCell::drawingRect(bounds));
}

void CenteredTextFieldCell::editWithFrame(const CGRect& frame, NSView& controlView) {
    NSTextFieldCell::editWithFrame(centered(frame), controlView);
}

void CenteredTextFieldCell::selectWithFrame(const CGRect& frame, NSView& controlView, std::int64_t start,
                                            std::int64_t length) {
    NSTextFieldCell::selectWithFrame(centered(frame), controlView, start, length);
}

void CenteredTextFieldCell::drawFocusRingMask(const CGRect& cellFrame, NSView&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    auto& context = graphics->cgContext();
    context.addPath(CGPath::roundedRect(cellFrame, kFocusRingCornerRadius, kFocusRingCornerRadius));
    context.fillPath();
}

}  // namespace quillet
