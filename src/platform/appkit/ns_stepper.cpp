/*
 * Moves the stepper's value by one signed step and draws its box with two arrows. Both clicks in
 * the header come through move(), which wraps or clamps the result, rounds off decimal drift,
 * stores it and then sends the action, so a handler reads the new value.
 */
#include "platform/appkit/ns_stepper.h"

#include <cmath>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_graphics_context.h"

namespace quillet {

void NSStepper::move(double by) {
    if (!isEnabled()) return;
    double next = value_ + by;
    // std::clamp needs low <= high, so a maximum set below the minimum counts as equal to it.
    const double low = minValue_, high = std::max(minValue_, maxValue_);
    if (valueWraps_) {
        // Wrapping lands on the opposite end and drops the excess: in 0 to 100 by 1, a step up
        // from 100 gives 101 and so 0, and a step down from 0 gives -1 and so 100.
        if (next > high) next = low;
        if (next < low) next = high;
    }
    // Steps of a decimal increment add up rounding errors; a value a hair beyond an end is the end.
    value_ = std::clamp(next, low, high);
    // A value within a billionth of a whole multiple of the increment, counted from zero, becomes
    // that multiple. Ten steps of 0.1 from 0 thus end at 1, where plain addition gives
    // 0.9999999999999999. Values off that grid, such as 0.5 with increment 1, stay as they are.
    if (std::abs(value_ - std::round(value_ / increment_) * increment_) < 1e-9 * std::max(1.0, std::abs(value_))) {
        value_ = std::round(value_ / increment_) * increment_;
    }
    sendAction();
}

void NSStepper::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const bool dark = effectiveAppearance()->isDark();
    // Half a point in, so the stroke one point wide stays inside the bounds.
    const CGRect b = bounds().insetBy(0.5, 0.5);
    context.beginPath();
    context.addPath(CGPath::roundedRect(b, 5, 5));
    context.setFillColor(dark ? CGColor::srgb(0.36, 0.36, 0.37, 1) : CGColor::srgb(1, 1, 1, 1));
    context.fillPath();
    context.setStrokeColor(dark ? CGColor::srgb(1, 1, 1, 0.12) : CGColor::srgb(0, 0, 0, 0.18));
    context.setLineWidth(1);
    context.beginPath();
    // Filling uses up the current path, so the outline is added again for the stroke.
    context.addPath(CGPath::roundedRect(b, 5, 5));
    context.strokePath();
    // The two arrows, one in each half.
    const CGColor arrow = dark ? CGColor::srgb(1, 1, 1, 0.85) : CGColor::srgb(0, 0, 0, 0.7);
    context.setFillColor(arrow);
    const CGFloat cx = b.midX(), w = 3.5, h = 3;
    const CGFloat top = b.minY() + b.height() * 0.25, bottom = b.minY() + b.height() * 0.75;
    const bool flipped = isFlipped();
    for (const auto& [y, up] : {std::pair{top, !flipped}, std::pair{bottom, flipped}}) {
        context.beginPath();
        context.move(CGPoint{cx - w, up ? y + h / 2 : y - h / 2});
        context.addLine(CGPoint{cx + w, up ? y + h / 2 : y - h / 2});
        context.addLine(CGPoint{cx, up ? y - h / 2 : y + h / 2});
        context.closePath();
        context.fillPath();
    }
}

}  // namespace quillet
