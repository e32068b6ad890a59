/*
 * Turns a plain NSButton into a link through its overrides: the title is passed on as attributed
 * text, while size and cursor start from what the base class does and add to it.
 */
#include "ui/link_style_button.h"

#include "platform/appkit/ns_cursor.h"
#include "ui/appearance.h"

namespace quillet {

LinkStyleButton::LinkStyleButton() : NSButton(CGRect::zero()) {
    setBezelStyle(BezelStyle::badge);
    setBordered(false);
    setFont(NSFont::monospacedDigitSystemFont(13, NSFont::Weight::regular()));
}

LinkStyleButton::LinkStyleButton(CGRect frame) : NSButton(frame) {}

void LinkStyleButton::setTitle(std::string title) {
    setAttributedTitle(NSAttributedString(
        std::move(title), {{NSAttributedString::NSForegroundColorAttributeName, Appearance::colors::link()}}));
}

CGSize LinkStyleButton::intrinsicContentSize() const {
    const CGSize size = NSButton::intrinsicContentSize();
    // The padding is a total per axis, not per side: 30 by 16 becomes 42 by 28.
    return CGSize{size.width + padding_.width, size.height + padding_.height};
}

void LinkStyleButton::resetCursorRects() {
    NSButton::resetCursorRects();
    addCursorRect(bounds(), NSCursor::pointingHand());
}

}  // namespace quillet
