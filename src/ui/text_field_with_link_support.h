// TextFieldWithLinkSupport: a label whose links (text-valued link attributes, as light markup
// makes them) are clickable: the pointing hand over each link, and a click on one opens it,
// records it and lets the owner take over. Link rectangles are computed afresh for every
// cursor reset, click and query. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/ns_text_field.h"
#include "platform/events/ns_event.h"
#include "ui/link_text_support.h"

namespace quillet {

class TextFieldWithLinkSupport : public NSTextField {
public:
    explicit TextFieldWithLinkSupport(CGRect frame = CGRect::zero()) : NSTextField(frame) {}

    // Answers true when it has handled the link; none by default.
    const LinkTextSupport::LinkHandler& customLinkHandler() const { return customLinkHandler_; }
    void setCustomLinkHandler(LinkTextSupport::LinkHandler handler) { customLinkHandler_ = std::move(handler); }

    // Every rectangle a link occupies, in the field's coordinates, laid out in the cell's title
    // rectangle.
    virtual void enumerateLinkRects(const LinkTextSupport::LinkRectBlock& block) const;
    virtual void openLink(const std::string& link);
    // Whether a point of the field's coordinates lies on a link.
    virtual bool hasLink(CGPoint point) const;
    // Opens the links under the event's window location, as a click does; true when there was
    // one.
    virtual bool handleLinkClick(const NSEvent& event);

    void resetCursorRects() override;
    void mouseUp(const NSEvent& event) override;

private:
    // The links under a point, once for each rectangle that holds it.
    std::vector<std::string> linksAt(CGPoint point) const;

    LinkTextSupport::LinkHandler customLinkHandler_;
};

}  // namespace quillet
