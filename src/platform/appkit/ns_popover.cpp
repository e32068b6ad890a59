/*
 * Places popovers beside an anchor rectangle, draws their arrowed shape and closes them on clicks
 * or when the anchor's window goes away. show() converts the anchor to screen coordinates, picks
 * an edge, sizes a borderless window to the content plus the arrow, and lays the content out
 * inside the frame view. Shown popovers sit as plain pointers in one shared list: show() adds to
 * it, close() and the destructor remove from it, and the two static note functions walk it. The
 * frame view derives its content area and its outline from the same arrow edge, so that edge must
 * be set before the content is laid out.
 */
#include "platform/appkit/ns_popover.h"

#include <algorithm>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_screen.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// Swaps an edge for the one across from it; used to flip a popover that does not fit and to turn
// the popover's side of the anchor into the arrow's side of the popover.
NSRectEdge opposite(NSRectEdge edge) {
    switch (edge) {
        case NSRectEdge::minX:
            return NSRectEdge::maxX;
        case NSRectEdge::maxX:
            return NSRectEdge::minX;
        case NSRectEdge::minY:
            return NSRectEdge::maxY;
        case NSRectEdge::maxY:
            break;
    }
    return NSRectEdge::minY;
}

// The window frame beside the anchor (screen coordinates) on that edge, the arrow included.
CGRect placed(const CGRect& anchor, CGSize size, NSRectEdge edge) {
    // The frame touches the anchor on the chosen edge and is centred along it. An anchor spanning
    // x 100 to 140 with a 200 wide frame above it gives x = 120 - 100 = 20.
    switch (edge) {
        case NSRectEdge::maxY:
            return CGRect(anchor.midX() - size.width / 2, anchor.maxY(), size.width, size.height);
        case NSRectEdge::minY:
            return CGRect(anchor.midX() - size.width / 2, anchor.minY() - size.height, size.width, size.height);
        case NSRectEdge::maxX:
            return CGRect(anchor.maxX(), anchor.midY() - size.height / 2, size.width, size.height);
        case NSRectEdge::minX:
            break;
    }
    return CGRect(anchor.minX() - size.width, anchor.midY() - size.height / 2, size.width, size.height);
}

// Tests just the axis the popover extends along from its anchor; overflow on the other axis is
// handled in show() by sliding, so it is no reason to flip.
bool fits(const CGRect& frame, const CGRect& area, NSRectEdge edge) {
    const bool vertical = edge == NSRectEdge::minY || edge == NSRectEdge::maxY;
    return vertical ? frame.minY() >= area.minY() && frame.maxY() <= area.maxY()
                    : frame.minX() >= area.minX() && frame.maxX() <= area.maxX();
}

// The popovers now shown, for the clicks that close them.
std::vector<NSPopover*>& shownPopovers() {
    // The pointers own nothing, so a popover must leave the list before it is destroyed.
    static std::vector<NSPopover*> popovers;
    return popovers;
}

}  // namespace

void NSPopoverFrameView::setArrowEdge(NSRectEdge edge) {
    arrowEdge_ = edge;
    setNeedsDisplay(true);
}

CGRect NSPopoverFrameView::contentRect() const {
    const CGRect b = bounds();
    const CGFloat a = kArrowHeight;
    switch (arrowEdge_) {
        case NSRectEdge::minY:
            // The arrow's strip is cut from its own side: bounds of 200 by 111 leave content at y
            // 11, 200 by 100. The floor of 0 keeps bounds smaller than the arrow from giving a
            // negative size.
            return CGRect(0, a, b.width(), std::max<CGFloat>(b.height() - a, 0));
        case NSRectEdge::maxY:
            return CGRect(0, 0, b.width(), std::max<CGFloat>(b.height() - a, 0));
        case NSRectEdge::minX:
            return CGRect(a, 0, std::max<CGFloat>(b.width() - a, 0), b.height());
        case NSRectEdge::maxX:
            break;
    }
    return CGRect(0, 0, std::max<CGFloat>(b.width() - a, 0), b.height());
}

CGPath NSPopoverFrameView::shape() const {
    const CGRect body = contentRect();
    CGMutablePath path;
    path.addPath(CGPath::roundedRect(body, kCornerRadius, kCornerRadius));
    // The arrow, centred on the side towards the anchor.
    const CGFloat half = kArrowWidth / 2;
    const CGRect b = bounds();
    switch (arrowEdge_) {
        case NSRectEdge::minY:
            // In bounds 200 wide the arrow's base runs from 89 to 111 on the body's edge and its
            // tip is at (100, 0), on the edge of the bounds.
            path.move({b.midX() - half, body.minY()});
            path.addLine({b.midX(), 0});
            path.addLine({b.midX() + half, body.minY()});
            break;
        case NSRectEdge::maxY:
            path.move({b.midX() - half, body.maxY()});
            path.addLine({b.midX(), b.maxY()});
            path.addLine({b.midX() + half, body.maxY()});
            break;
        case NSRectEdge::minX:
            path.move({body.minX(), b.midY() - half});
            path.addLine({0, b.midY()});
            path.addLine({body.minX(), b.midY() + half});
            break;
        case NSRectEdge::maxX:
            path.move({body.maxX(), b.midY() - half});
            path.addLine({b.maxX(), b.midY()});
            path.addLine({body.maxX(), b.midY() + half});
            break;
    }
    path.closeSubpath();
    return path;
}

void NSPopoverFrameView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    context.beginPath();
    context.addPath(shape());
    context.setFillColor(NSColor::windowBackgroundColor().cgColor());
    context.fillPath();
}

void NSPopoverFrameView::updateLayer() {
    const auto backing = layer();
    if (!backing) return;
    // The mask cuts the whole layer, subviews included, to the rounded body and arrow. It is
    // rebuilt from the current bounds and arrow edge, so a resize or a new edge shows at the next
    // update.
    auto mask = std::make_shared<CAShapeLayer>();
    mask->setFrame(bounds());
    mask->setPath(shape());
    backing->setMask(std::move(mask));
}

NSPopover::~NSPopover() {
    // Leaves the list first, so nothing that runs while the window goes away can find a popover
    // being destroyed. Unlike close(), this tells neither the delegate nor the controller.
    std::erase(shownPopovers(), this);
    if (window_) window_->orderOut(nullptr);
}

void NSPopover::noteClick(const NSWindow* clicked) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Closing runs delegates, which may show or close popovers: decide on a copy first.
    std::vector<NSPopover*> closing;
    for (NSPopover* p : shownPopovers()) {
        // A click inside the popover's own window does not dismiss it, whatever its behaviour.
        if (clicked && clicked == p->window_.get()) continue;
        const bool inAnchor = clicked && clicked->windowNumber() == p->anchorWindowNumber_;
        // With no clicked window, transient popovers close and semitransient ones stay, since
        // inAnchor is false. An applicationDefined popover is not closed by clicks at all.
        if (p->behavior_ == Behavior::transient || (p->behavior_ == Behavior::semitransient && inAnchor)) {
            closing.push_back(p);
        }
    }
    for (NSPopover* p : closing) {
        // An earlier close() in this loop may have closed or destroyed p through a delegate.
        // Searching compares pointers without following them, so p is used only if it is still
        // listed.
        if (std::find(shownPopovers().begin(), shownPopovers().end(), p) != shownPopovers().end()) p->close();
    }
}

void NSPopover::noteWindowWillOrderOut(const NSWindow& window) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Zero is also what anchorWindowNumber_ holds before a first show, so it is not used to match
    // an anchor.
    if (window.windowNumber() == 0) return;
    std::vector<NSPopover*> closing;
    for (NSPopover* p : shownPopovers()) {
        // Behaviour plays no part here: an applicationDefined popover closes with its anchor's
        // window too.
        if (p->anchorWindowNumber_ == window.windowNumber()) closing.push_back(p);
    }
    for (NSPopover* p : closing) {
        if (std::find(shownPopovers().begin(), shownPopovers().end(), p) != shownPopovers().end()) p->close();
    }
}

void NSPopover::setAppearance(std::shared_ptr<const NSAppearance> appearance) {
    appearance_ = std::move(appearance);
    // Before the first show there is no window; the stored value is then applied by show().
    if (window_) window_->setAppearance(appearance_);
}

void NSPopover::setContentViewController(std::shared_ptr<NSViewController> controller) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (controller == contentViewController_) return;
    // The old view must come out before the controller is replaced, while it can still be reached
    // through the member.
    if (shown_ && contentViewController_) contentViewController_->view()->removeFromSuperview();
    contentViewController_ = std::move(controller);
    if (shown_ && contentViewController_ && frame_) frame_->addSubview(contentViewController_->view());
}

CGSize NSPopover::contentSize() const {
    if (contentViewController_) {
        // Loaded first: a controller may set its preferred size as it makes its view.
        contentViewController_->view();
        const CGSize preferred = contentViewController_->preferredContentSize();
        // Both sides must be positive: a preferred size of 300 by 0 counts as none and falls
        // through to the set size.
        if (preferred.width > 0 && preferred.height > 0) return preferred;
    }
    if (contentSize_) return *contentSize_;
    if (contentViewController_) return contentViewController_->view()->fittingSize();
    return CGSize{0, 0};
}

void NSPopover::show(const CGRect& relativeTo, NSView& positioningView, NSRectEdge preferredEdge) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    NSWindow* anchorWindow = positioningView.window();
    if (!contentViewController_ || !anchorWindow) return;
    // The locked pointer keeps the delegate alive until show() returns, so both notifications go
    // to the same object.
    const auto delegate = delegate_.lock();
    // Read before shown_ changes. Showing again moves the popover without repeating the appearance
    // calls or adding it to the list twice.
    const bool appearing = !shown_;
    if (appearing && delegate) delegate->popoverWillShow(*this);

    // The anchor in screen coordinates; a flipped view's maxY is its bottom edge.
    const CGRect anchor = anchorWindow->convertRectToScreen(positioningView.convertTo(relativeTo, nullptr));
    NSRectEdge edge = preferredEdge;
    // From here on the edge is in screen terms, where y grows upwards: maxY in a flipped view is
    // its bottom, so it becomes minY.
    if (positioningView.isFlipped() && (edge == NSRectEdge::minY || edge == NSRectEdge::maxY)) edge = opposite(edge);

    const CGSize content = contentSize();
    const bool vertical = edge == NSRectEdge::minY || edge == NSRectEdge::maxY;
    // The arrow lengthens the window only along the axis it points: content of 200 by 100 needs
    // 200 by 111 above or below the anchor, 211 by 100 beside it.
    const CGSize size{content.width + (vertical ? 0 : NSPopoverFrameView::kArrowHeight),
                      content.height + (vertical ? NSPopoverFrameView::kArrowHeight : 0)};
    CGRect frame = placed(anchor, size, edge);
    const auto screen = anchorWindow->screen();
    if (screen) {
        const CGRect area = screen->visibleFrame();
        if (!fits(frame, area, edge)) {
            const CGRect other = placed(anchor, size, opposite(edge));
            // When neither side has room the preferred edge stands.
            if (fits(other, area, opposite(edge))) {
                frame = other;
                edge = opposite(edge);
            }
        }
        // Along the edge it slides to stay on the screen.
        if (vertical) {
            // On an area from 0 to 1000, a frame 200 wide at x 850 moves to 800. The inner max
            // keeps the upper bound from falling below the lower one, which std::clamp requires; a
            // frame wider than the area starts at its left edge.
            frame.origin.x = std::clamp(frame.minX(), area.minX(), std::max(area.minX(), area.maxX() - frame.width()));
        } else {
            frame.origin.y = std::clamp(frame.minY(), area.minY(), std::max(area.minY(), area.maxY() - frame.height()));
        }
    }

    // The window and its frame view are made at the first show and reused by later ones.
    if (!window_) {
        window_ = std::make_unique<NSWindow>(frame, NSWindow::borderless);
        window_->setLevel(NSWindow::Level::popUpMenu);
        // Without this and the missing background colour, the corners and the space beside the
        // arrow would be painted as a rectangle.
        window_->setOpaque(false);
        window_->setBackgroundColor(std::nullopt);
        frame_ = std::make_shared<NSPopoverFrameView>(CGRect(0, 0, frame.width(), frame.height()));
        frame_->setAutoresizingMask(NSView::widthSizable | NSView::heightSizable);
        window_->setContentView(frame_);
    }
    window_->setAppearance(appearance_);
    window_->setFrame(frame, true);
    // The arrow points back at the anchor: away from the edge the popover sits on.
    frame_->setArrowEdge(opposite(edge));
    const auto& view = contentViewController_->view();
    if (view->superview() != frame_.get()) frame_->addSubview(view);
    // Needs both the new window frame and the new arrow edge, since contentRect() is worked out
    // from the two.
    view->setFrame(frame_->contentRect());
    view->setAutoresizingMask(NSView::widthSizable | NSView::heightSizable);

    if (appearing) contentViewController_->viewWillAppear();
    window_->orderFront(nullptr);
    // When the anchor is now in another window, the popover leaves its old parent before joining
    // the new one.
    if (NSWindow* previous = window_->parent(); previous && previous != anchorWindow) {
        previous->removeChildWindow(*window_);
    }
    anchorWindow->addChildWindow(*window_);
    window_->layoutIfNeeded();
    shown_ = true;
    anchorWindowNumber_ = anchorWindow->windowNumber();
    if (appearing) shownPopovers().push_back(this);
    if (appearing) {
        // These calls come after the state and the list are updated, so a callback that asks
        // isShown() gets true, and one that calls close() takes effect.
        contentViewController_->viewDidAppear();
        if (delegate) delegate->popoverDidShow(*this);
    }
}

void NSPopover::close() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!shown_) return;
    const auto delegate = delegate_.lock();
    if (delegate) delegate->popoverWillClose(*this);
    if (contentViewController_) contentViewController_->viewWillDisappear();
    window_->orderOut(nullptr);
    if (NSWindow* parent = window_->parent()) parent->removeChildWindow(*window_);
    // State and list are settled before the closing notifications below, so a callback that calls
    // show() again is treated as a fresh appearance.
    shown_ = false;
    std::erase(shownPopovers(), this);
    if (contentViewController_) contentViewController_->viewDidDisappear();
    if (delegate) delegate->popoverDidClose(*this);
}

}  // namespace quillet
