#include "overlays/backdrop_views.h"

#include <algorithm>

#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_image.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

constexpr CGFloat kCornerRadius = 4;

}  // namespace

TextColorTone classifyTextColor(const NSColor& color) {
    const NSColor c = color.usingColorSpace(NSColorSpaceNameSRGB).value_or(color);
    const CGFloat r = c.redComponent(), g = c.greenComponent(), b = c.blueComponent();
    if (std::max({r, g, b}) - std::min({r, g, b}) > 0.15) return TextColorTone::chromatic;
    return 0.299 * r + 0.587 * g + 0.114 * b > 0.5 ? TextColorTone::light : TextColorTone::dark;
}

void SolidBackdropView::setFillColor(std::optional<NSColor> color) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const bool same = fillColor_ == color;
    fillColor_ = std::move(color);
    if (!same) setNeedsDisplay(true);
}

void SolidBackdropView::draw(const CGRect&) {
    if (!fillColor_) return;
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    context.setFillColor(fillColor_->cgColor());
    if (clipPath_) {
        context.addPath(*clipPath_);
        context.clip(CGPathFillRule::winding);
        context.fill(bounds());
        return;
    }
    context.addPath(CGPath::roundedRect(bounds(), kCornerRadius, kCornerRadius));
    context.fillPath(CGPathFillRule::winding);
}

void BlurredBackdropView::draw(const CGRect&) {
    if (!image_) return;
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const CGRect box = bounds();
    context.saveGState();
    const CGPath rounded = CGPath::roundedRect(box, kCornerRadius, kCornerRadius);
    context.addPath(clipPath_ ? *clipPath_ : rounded);
    context.clip(CGPathFillRule::winding);
    NSImage(*image_, box.size).draw(box);
    if (tintColor_) {
        // Source-over: the context's own mode is left as it is.
        context.setFillColor(tintColor_->cgColor());
        if (clipPath_) {
            context.fill(box);
        } else {
            context.addPath(rounded);
            context.fillPath(CGPathFillRule::winding);
        }
    }
    context.restoreGState();
}

}  // namespace quillet
