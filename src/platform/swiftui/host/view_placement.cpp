/*
 * Walks a laid-out element tree from the top down: it rounds a rectangle to whole points, frames
 * the element's view with it and asks arrange for the children's rectangles. Children of an
 * element whose view contains them are placed relative to that view, the others relative to the
 * enclosing container, and the visible rectangle is shifted to match.
 */
#include "platform/swiftui/host/view_placement.h"

#include <cmath>
#include <cstddef>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/swiftui/hosted_views.h"

namespace quillet {

void placeViews(HostedElement& e, CGRect r, CGRect visible) {
    r = CGRect(std::round(r.minX()), std::round(r.minY()), std::round(r.width()), std::round(r.height()));
    CGPoint origin = r.origin;
    if (e.placed) e.placed(visible.offsetBy(-r.minX(), -r.minY()), r.size);
    if (e.kind == HostedElement::Kind::divider) {
        if (auto* fill = dynamic_cast<FillView*>(e.view)) {
            fill->fills = {LayoutDecoration{CGRect(0, 0, r.width(), r.height()), *NSColor::system("separator")}};
        }
    }
    if (e.view) {
        e.view->setFrame(r);
        // A label button lies over its label instead of holding it, so its children stay in the
        // outer coordinates. Inside a container at 10,20 the children start from 0,0, and a
        // visible origin of 0,0 becomes -10,-20.
        if (e.kind != HostedElement::Kind::leaf && e.kind != HostedElement::Kind::labelButton) {
            origin = CGPoint{0, 0};
            visible = visible.offsetBy(-r.minX(), -r.minY());
        }
    }
    if (e.kind == HostedElement::Kind::layout && e.decorations) {
        e.decorations->setFrame(r);
    }
    if (e.kind == HostedElement::Kind::leaf) return;
    const auto rects = arrange(e, r.size);
    if (auto* scrollView = e.kind == HostedElement::Kind::scroll ? dynamic_cast<NSScrollView*>(e.view) : nullptr) {
        // The content is the document: it keeps the scroll position the clip view holds.
        scrollView->tile();
        if (NSView* document = scrollView->documentView()) {
            // The clip's origin is read only after the new size is set and reflected, so the
            // children get the part that shows at this pass's size.
            document->setFrameSize(rects.empty() ? CGSize{} : rects[0].size);
            scrollView->contentView()->reflectDocument();
        }
        const auto& clip = *scrollView->contentView();
        const CGRect shown(clip.boundsOrigin(), clip.bounds().size);
        for (std::size_t i = 0; i < rects.size() && i < e.children.size(); ++i) {
            placeViews(*e.children[i], rects[i], shown);
        }
        return;
    }
    for (std::size_t i = 0; i < rects.size() && i < e.children.size(); ++i) {
        placeViews(*e.children[i], rects[i].offsetBy(origin.x, origin.y), visible);
    }
}

}  // namespace quillet
