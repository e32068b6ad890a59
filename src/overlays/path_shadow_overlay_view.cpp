/*
 * Draws a panel's shadow on a sublayer of its own and cuts the panel's shape out of it with a
 * mask. The constructor builds the layer tree and its fixed properties once; each updateShadow
 * call then replaces the frames, the shadow's looks and the mask together in one transaction, so
 * they cannot disagree on screen.
 */
#include "overlays/path_shadow_overlay_view.h"

#include "platform/appkit/ca_transaction.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

PathShadowOverlayView::PathShadowOverlayView(CGRect frame)
    : NSView(frame), shadowSublayer(std::make_shared<CALayer>()), shadowMaskLayer(std::make_shared<CAShapeLayer>()) {
    shadowMaskLayer->setFillRule(CGPathFillRule::evenOdd);
    shadowMaskLayer->setFillColor(CGColor::srgb(0, 0, 0, 1));
    setWantsLayer(true);
    // A layer that clips to its bounds would clip its shadow too.
    layer()->setMasksToBounds(false);
    shadowSublayer->setMasksToBounds(false);
    layer()->addSublayer(shadowSublayer);
    shadowSublayer->setMask(shadowMaskLayer);
}

void PathShadowOverlayView::updateShadow(const CGPath& path, const NSColor& color, float opacity, CGSize offset,
                                         CGFloat radius) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The shadow follows its panel at once, never animating towards it.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    const CGRect box = bounds();
    shadowSublayer->setFrame(box);
    shadowSublayer->setShadowPath(path);
    shadowSublayer->setShadowColor(color.cgColor());
    shadowSublayer->setShadowOpacity(opacity);
    shadowSublayer->setShadowOffset(offset);
    shadowSublayer->setShadowRadius(radius);
    CGMutablePath mask;
    // Inside the outline a point lies in both shapes, an even count, and stays unfilled; elsewhere
    // in the box it lies in one and lets the shadow through.
    mask.addRect(box);
    mask.addPath(path);
    shadowMaskLayer->setPath(mask);
    shadowMaskLayer->setFrame(box);
    CATransaction::commit();
}

}  // namespace quillet
