/*
 * Scrolling here means moving the document view: the clip view keeps a position, confines it to
 * the document and gives the document the negated position as its frame origin. The scroll view
 * only frames the clip view and passes scroll distances on. tile() ends by placing the document
 * again, because a new clip size can leave the old position out of range.
 */
#include "platform/appkit/ns_scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

NSClipView::NSClipView(CGRect frame) : NSView(frame) {
    setWantsLayer(true);
    layer()->setMasksToBounds(true);
}

void NSClipView::setDocumentView(std::shared_ptr<NSView> view) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (documentView_) documentView_->removeFromSuperview();
    documentView_ = std::move(view);
    // A new document starts at its top left, whatever position the previous one had reached.
    origin_ = CGPoint{};
    if (documentView_) addSubview(documentView_);
    reflectDocument();
}

CGRect NSClipView::documentRect() const {
    if (!documentView_) return CGRect::zero();
    const CGSize size = documentView_->frame().size;
    return CGRect(0, 0, size.width, size.height);
}

CGRect NSClipView::documentVisibleRect() const {
    const CGRect b = bounds();
    // The intersection trims the area to the document: one 60 points high in a clip view of 100
    // shows 60, not 100.
    return CGRect(origin_.x, origin_.y, b.width(), b.height()).intersection(documentRect());
}

CGPoint NSClipView::constrained(CGPoint point) const {
    const CGRect document = documentRect();
    const CGRect b = bounds();
    // A document 350 high in a clip view of 100 scrolls to 250 at most. A shorter one would give a
    // negative limit, and std::clamp needs its upper bound no lower than its lower one.
    const CGFloat maxY = std::max<CGFloat>(document.height() - b.height(), 0);
    const CGFloat maxX = std::max<CGFloat>(document.width() - b.width(), 0);
    // std::clamp lets NaN through, which would then stick in the position. Infinity becomes 0 too,
    // not the far end.
    const auto finiteOr0 = [](CGFloat v) { return std::isfinite(v) ? v : 0; };
    return CGPoint{std::clamp<CGFloat>(finiteOr0(point.x), 0, maxX), std::clamp<CGFloat>(finiteOr0(point.y), 0, maxY)};
}

void NSClipView::scroll(CGPoint to) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CGPoint before = origin_;
    origin_ = constrained(to);
    reflectDocument();
    // The comparison uses the confined position, so pushing against an edge tells nobody. A
    // position changed by reflectDocument() alone, as after a resize, does not reach the handler
    // either.
    if (scrollHandler_ && (origin_.x != before.x || origin_.y != before.y)) scrollHandler_();
}

void NSClipView::reflectDocument() {
    origin_ = constrained(origin_);
    if (documentView_) documentView_->setFrameOrigin(CGPoint{-origin_.x, -origin_.y});
}

NSScrollView::NSScrollView(CGRect frame) : NSView(frame), clipView_(std::make_shared<NSClipView>()) {
    addSubview(clipView_);
    tile();
}

void NSScrollView::setContentInsets(NSEdgeInsets insets) {
    contentInsets_ = insets;
    tile();
}

CGFloat NSScrollView::scrollBy(CGFloat dy) {
    const CGFloat before = clipView_->boundsOrigin().y;
    clipView_->scroll(CGPoint{clipView_->boundsOrigin().x, before + dy});
    // The position is read back because scroll() may stop short: from 100 with a limit of 250, a
    // dy of 1000 returns 150.
    return clipView_->boundsOrigin().y - before;
}

void NSScrollView::setBorderType(BorderType type) {
    borderType_ = type;
    tile();
    setNeedsDisplay(true);
}

void NSScrollView::tile() {
    const CGFloat border = borderType_ == BorderType::noBorder ? 0 : 1;
    const CGRect b = bounds().insetBy(border, border);
    const NSEdgeInsets in = contentInsets_;
    // The bottom inset moves the origin and the top inset only takes height, so a top inset of 10
    // in a 200 by 100 view gives (0, 0, 200, 90). Insets larger than the bounds give an empty clip
    // view, not a negative size.
    clipView_->setFrame(CGRect(b.minX() + in.left, b.minY() + in.bottom,
                               std::max<CGFloat>(b.width() - in.left - in.right, 0),
                               std::max<CGFloat>(b.height() - in.top - in.bottom, 0)));
    clipView_->reflectDocument();
}

void NSScrollView::draw(const CGRect&) {
    if (borderType_ == BorderType::noBorder) return;
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const bool dark = effectiveAppearance()->isDark();
    context.setStrokeColor(dark ? CGColor::srgb(1, 1, 1, 0.2) : CGColor::srgb(0, 0, 0, 0.2));
    context.setLineWidth(1);
    // A stroke is centred on its path, so half a point of inset keeps the whole line within the
    // bounds.
    context.stroke(bounds().insetBy(0.5, 0.5));
}

void NSScrollView::layout() { tile(); }

}  // namespace quillet
