/*
 * Draws a list of colours into the current graphics context as linear or radial gradients. The two
 * linear overloads save the state, clip to their shape and hand its box to drawLinear, which
 * derives the end points from the angle. Without a current context nothing is drawn.
 */
#include "platform/appkit/ns_gradient.h"

#include <cmath>
#include <numbers>

#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

std::optional<NSGradient> NSGradient::make(std::vector<NSColor> colors, std::vector<CGFloat> locations) {
    if (colors.empty() || (!locations.empty() && locations.size() != colors.size())) return std::nullopt;
    return NSGradient(std::move(colors), std::move(locations));
}

std::optional<CGGradient> NSGradient::resolved() const {
    std::vector<CGColor> colors;
    colors.reserve(colors_.size());
    for (const NSColor& color : colors_) colors.push_back(color.cgColor());
    return CGGradient::make(std::move(colors), locations_);
}

void NSGradient::drawLinear(const CGRect& box, CGFloat angle) const {
    const auto context = NSGraphicsContext::current();
    const auto gradient = resolved();
    // A non-finite angle would carry over into both end points, and a null or empty box gives no
    // axis to draw along.
    if (!context || !gradient || box.isNull() || box.isEmpty() || !std::isfinite(angle)) return;
    // For a 60 by 60 box at 45 degrees, ux and uy are about 0.707 and half is about 42.4, half the
    // diagonal, so the axis ends on two corners. At 90 degrees half is 30, reaching the bottom and
    // top edges.
    const CGFloat radians = angle * std::numbers::pi / 180;
    const CGFloat ux = std::cos(radians), uy = std::sin(radians);
    // Half the extent of the box along the axis: the corners get the end colours.
    const CGFloat half = (std::abs(box.width() * ux) + std::abs(box.height() * uy)) / 2;
    const CGPoint centre{box.midX(), box.midY()};
    // Both options extend the end colours past the axis, so it is the clip set by the callers that
    // bounds the fill.
    context->cgContext().drawLinearGradient(*gradient, CGPoint{centre.x - ux * half, centre.y - uy * half},
                                            CGPoint{centre.x + ux * half, centre.y + uy * half},
                                            drawsBeforeStartLocation | drawsAfterEndLocation);
}

void NSGradient::draw(const CGRect& rect, CGFloat angle) const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto context = NSGraphicsContext::current();
    if (!context) return;
    CGContext& cg = context->cgContext();
    cg.saveGState();
    cg.clip(rect);
    drawLinear(rect.standardized(), angle);
    cg.restoreGState();
}

void NSGradient::draw(const CGPath& path, CGFloat angle) const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto context = NSGraphicsContext::current();
    if (!context || path.isEmpty()) return;
    CGContext& cg = context->cgContext();
    cg.saveGState();
    // Discards any path already under construction in the context, so the clip is made from the
    // given path alone.
    cg.beginPath();
    cg.addPath(path);
    cg.clip(CGPathFillRule::winding);
    // The axis spans the bounding box, not the outline: on an ellipse at 45 degrees the pure end
    // colours lie outside the shape.
    drawLinear(path.boundingBox(), angle);
    cg.restoreGState();
}

void NSGradient::draw(CGPoint startCenter, CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                      std::uint32_t options) const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto context = NSGraphicsContext::current();
    const auto gradient = resolved();
    if (!context || !gradient) return;
    // No clip is set, so no state needs saving; the caller's options decide whether colour runs
    // past the circles.
    context->cgContext().drawRadialGradient(*gradient, startCenter, startRadius, endCenter, endRadius, options);
}

}  // namespace quillet
