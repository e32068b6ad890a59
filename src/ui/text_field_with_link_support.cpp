/*
 * Turns the links in the field's text into rectangles and uses those same rectangles for the
 * cursor, for hit tests and for clicks, so the three agree on where a link is. A click goes from
 * window to field coordinates, then to the links there, and each is opened together with the
 * owner's handler.
 */
#include "ui/text_field_with_link_support.h"

#include <optional>
#include <vector>

#include "platform/appkit/ns_cursor.h"

namespace quillet {

void TextFieldWithLinkSupport::enumerateLinkRects(const LinkTextSupport::LinkRectBlock& block) const {
    LinkTextSupport::enumerateLinkRects(
        attributedStringValue(),
        [this]() -> std::optional<CGRect> {
            // Without a cell there is no title rectangle to lay the text out in, so none is given.
            if (!cell()) return std::nullopt;
            return cell()->titleRect(bounds());
        },
        block);
}

void TextFieldWithLinkSupport::openLink(const std::string& link) {
    LinkTextSupport::openLink(link, customLinkHandler_);
}

std::vector<std::string> TextFieldWithLinkSupport::linksAt(CGPoint point) const {
    std::vector<std::string> links;
    enumerateLinkRects([&](const std::string& link, const CGRect& rect) {
        if (rect.contains(point)) links.push_back(link);
    });
    return links;
}

bool TextFieldWithLinkSupport::hasLink(CGPoint point) const { return !linksAt(point).empty(); }

bool TextFieldWithLinkSupport::handleLinkClick(const NSEvent& event) {
    // Collected first: opening a link may change the field's text.
    const auto links = linksAt(convertFrom(event.locationInWindow, nullptr));
    for (const auto& link : links) openLink(link);
    return !links.empty();
}

void TextFieldWithLinkSupport::resetCursorRects() {
    NSTextField::resetCursorRects();
    enumerateLinkRects([&](const std::string&, const CGRect& rect) { addCursorRect(rect, NSCursor::pointingHand()); });
}

void TextFieldWithLinkSupport::mouseUp(const NSEvent& event) {
    NSTextField::mouseUp(event);
    // A null view stands for the window's coordinates. The links are gathered before the first is
    // opened, for the reason given in handleLinkClick().
    const auto links = linksAt(convertFrom(event.locationInWindow, nullptr));
    for (const auto& link : links) openLink(link);
}

}  // namespace quillet
