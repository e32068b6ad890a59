// CursorAnchoredInlinePanel: a view that the display routine anchors at the caret. Its four
// measures say where the visible panel lies in the view and which x of it goes at the caret.
// Main thread only.
#pragma once

#include "platform/appkit/ns_view.h"

namespace quillet {

class CursorAnchoredInlinePanel : public NSView {
public:
    using NSView::NSView;

    // The distance kept between the caret rectangle and the visible panel.
    virtual CGFloat cursorGap() const = 0;
    // The transparent margin between the view's edge and the visible panel, on each side.
    virtual CGFloat shadowInset() const = 0;
    // The x, from the view's left edge, put at the caret for left-to-right text.
    virtual CGFloat textLeadingInset() const = 0;
    // The same for right-to-left text.
    virtual CGFloat caretAnchorOffset() const = 0;
};

}  // namespace quillet
