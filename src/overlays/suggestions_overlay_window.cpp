/*
 * Builds a transparent, borderless-looking window whose frame view carries the rounded corners and
 * the shadow, with the caller's view pinned inside it. After construction, the window is
 * positioned by giving an anchor point, from which the frame origin is worked out using the
 * current size. Set the size before positioning, since a later change of size does not move the
 * window back to its anchor.
 */
#include "overlays/suggestions_overlay_window.h"

#include <algorithm>
#include <utility>

#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_style.h"
#include "platform/appkit/ca_layer.h"

namespace quillet {

SuggestionsOverlayWindow::SuggestionsOverlayWindow(std::shared_ptr<NSView> contentView, std::optional<NSScreen> screen,
                                                   AnimationBehavior animationBehavior)
    : NSWindow(CGRect(screen ? screen->visibleFrame().origin : CGPoint::zero(), kInitialContentSize),
               NSWindow::fullSizeContentView),
      actualContentView_(std::move(contentView)),
      animationBehavior_(animationBehavior) {
    setHasShadow(false);
    // Without an opaque background, whatever lies behind the window shows through around the
    // rounded corners.
    setOpaque(false);
    setBackgroundColor(NSColor::clearColor());
    setLevel(OverlaySettings::windowLevel());
    setCollectionBehavior(kOverlayCollectionBehavior);

    // The window's own shadow is off: the rounded content view casts the panel's.
    const std::shared_ptr<NSView>& frameView = this->contentView();
    // The layer is assigned before layers are switched on, so the view uses this one, and the
    // corner and shadow settings below apply to it.
    frameView->setLayer(std::make_shared<CALayer>());
    frameView->setWantsLayer(true);
    actualContentView_->setWantsLayer(true);
    frameView->layer()->setCornerRadius(kCornerRadius);
    actualContentView_->layer()->setCornerRadius(kCornerRadius);
    const std::shared_ptr<CALayer>& panel = frameView->layer();
    panel->setShadowColor(CGColor::srgb(0, 0, 0, 1));
    panel->setShadowOpacity(0.35F);
    panel->setShadowOffset(CGSize{0, -2});
    panel->setShadowRadius(4);

    // Added before the constraints are activated, because they need both views in one hierarchy.
    frameView->addSubview(actualContentView_);
    actualContentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate({
        actualContentView_->leadingAnchor().constraintEqualTo(frameView->leadingAnchor(), kContentInset),
        frameView->trailingAnchor().constraintEqualTo(actualContentView_->trailingAnchor(), kContentInset),
        actualContentView_->topAnchor().constraintEqualTo(frameView->topAnchor(), kContentInset),
        frameView->bottomAnchor().constraintEqualTo(actualContentView_->bottomAnchor(), kContentInset),
    });
}

void SuggestionsOverlayWindow::keepWindowHorizontallyOnScreen(bool alignRight, CGFloat anchorX, CGFloat anchorY) {
    const CGRect current = frame();
    const CGFloat w = current.size.width;
    const CGFloat h = current.size.height;
    // With a width of 432 and an anchor at 1000, x is 984, or 584 when aligned right, which puts
    // the right edge at 1016.
    CGFloat x = alignRight ? anchorX - (w - kAnchorInset) : anchorX - kAnchorInset;
    if (const std::optional<NSScreen> onScreen = screen()) {
        const CGRect visible = onScreen->visibleFrame();
        // A window wider than the visible frame starts at its left edge.
        x = std::max(visible.minX(), std::min(visible.maxX() - w, x));
    }
    // The origin is the bottom left corner, so the height is subtracted: anchorY 500 and height
    // 182 give 330, with the top edge at 512.
    setFrameOrigin(CGPoint{x, anchorY + kAnchorRise - h});
}

}  // namespace quillet
