// PathShadowOverlayView: a soft shadow around an outline and never inside it, so that a
// translucent panel can float over other windows without its shadow showing through. The
// shadow layer is masked by the view's bounds minus the outline (even-odd). Clicks pass
// through. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class PathShadowOverlayView : public NSView {
public:
    explicit PathShadowOverlayView(CGRect frame = CGRect::zero());

    bool isFlipped() const override { return true; }
    NSView* hitTest(CGPoint) override { return nullptr; }

    // Casts the shadow.
    const std::shared_ptr<CALayer> shadowSublayer;
    // The sublayer's mask: even-odd, black.
    const std::shared_ptr<CAShapeLayer> shadowMaskLayer;

    // The shadow of the path (in this view's coordinates) with the looks given; the mask
    // leaves only what lies outside the path. Callers show the view afterwards.
    void updateShadow(const CGPath& path, const NSColor& color, float opacity, CGSize offset, CGFloat radius);
};

}  // namespace quillet
