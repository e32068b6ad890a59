// CenteredTextFieldCell: the cell of the form pages' tall input fields. It centres one line of
// text vertically in the field and insets it horizontally, and gives the field editor the same
// rectangle, so the text does not jump when the field starts editing. The focus ring follows
// the field's rounded outline. Main thread only.
#pragma once

#include "platform/appkit/ns_text_field.h"

namespace quillet {

// The centring over either kind of cell.
template <class Cell>
class CenteredCell : public Cell {
public:
    static constexpr CGFloat kFocusRingCornerRadius = 5;

    CGFloat horizontalInset() const { return horizontalInset_; }
    void setHorizontalInset(CGFloat inset) { horizontalInset_ = inset; }

    // The base rectangle centred for one line of the field's font and inset by the horizontal
    // inset; unchanged outside a field.
    CGRect centered(const CGRect& base) const;

    CGRect drawingRect(const CGRect& bounds) const override;
    void editWithFrame(const CGRect& frame, NSView& controlView) override;
    void selectWithFrame(const CGRect& frame, NSView& controlView, std::int64_t start, std::int64_t length) override;
    void drawFocusRingMask(const CGRect& cellFrame, NSView& controlView) override;

private:
    CGFloat horizontalInset_ = 0;
};

extern template class CenteredCell<NSTextFieldCell>;
extern template class CenteredCell<NSSecureTextFieldCell>;

using CenteredTextFieldCell = CenteredCell<NSTextFieldCell>;
// For password-like fields: bullets, centred the same way.
using SecureCenteredTextFieldCell = CenteredCell<NSSecureTextFieldCell>;

}  // namespace quillet
