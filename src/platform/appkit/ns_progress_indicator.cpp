/*
 * Holds the state of a progress indicator and draws it as a bar or as a wheel of spokes. The
 * setters store what they are given and ask for a redraw, and those that affect the control's size
 * also have the layout measure it again. Values stay unclamped until fraction() places them in the
 * range, so minimum, maximum and value can be set in any order. The drawing runs no timer: whether
 * the indicator is animating decides only if a stopped one is hidden.
 */
#include "platform/appkit/ns_progress_indicator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// The setters pass the current value as the fallback, so NaN or an infinity leaves the indicator
// as it was.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The frame height and the drawn track's thickness of a bar, and the wheel's side, by control
// size: regular, small, mini, large.
constexpr CGFloat kBarHeight[4] = {20, 12, 10, 20};
constexpr CGFloat kTrack[4] = {6, 4, 3, 6};
constexpr CGFloat kWheel[4] = {32, 16, 10, 32};

// The mask keeps the index within the four-entry tables for any enum value. The tables depend on
// the order of the ControlSize enumerators.
std::size_t sizeIndex(NSControl::ControlSize size) { return static_cast<std::size_t>(size) & 3; }

}  // namespace

void NSProgressIndicator::setStyle(Style style) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    style_ = style;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

// The intrinsic size does not depend on this flag, so a redraw is enough.
void NSProgressIndicator::setIndeterminate(bool indeterminate) {
    indeterminate_ = indeterminate;
    setNeedsDisplay(true);
}

void NSProgressIndicator::setMinValue(double value) {
    minValue_ = finiteOr(value, minValue_);
    setNeedsDisplay(true);
}

void NSProgressIndicator::setMaxValue(double value) {
    maxValue_ = finiteOr(value, maxValue_);
    setNeedsDisplay(true);
}

void NSProgressIndicator::setDoubleValue(double value) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    value_ = finiteOr(value, value_);
    setNeedsDisplay(true);
}

double NSProgressIndicator::fraction() const {
    // Catches an empty range, which would divide by zero, and a reversed one. Otherwise 15 in 10
    // to 20 gives 0.5, and 250 in 0 to 100 gives 2.5, clamped to 1.
    if (!(maxValue_ > minValue_)) return 0;
    return std::clamp((value_ - minValue_) / (maxValue_ - minValue_), 0.0, 1.0);
}

void NSProgressIndicator::setControlSize(NSControl::ControlSize size) {
    controlSize_ = size;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSProgressIndicator::setDisplayedWhenStopped(bool displayed) {
    displayedWhenStopped_ = displayed;
    setNeedsDisplay(true);
}

CGSize NSProgressIndicator::intrinsicContentSize() const {
    const std::size_t i = sizeIndex(controlSize_);
    if (style_ == Style::spinning) return CGSize{kWheel[i], kWheel[i]};
    return CGSize{noIntrinsicMetric, kBarHeight[i]};
}

void NSProgressIndicator::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    // A stopped indeterminate indicator may hide; a determinate one always shows its value.
    if ((indeterminate_ || style_ == Style::spinning) && !animating_ && !displayedWhenStopped_) return;
    CGContext& context = graphics->cgContext();
    const bool dark = effectiveAppearance()->isDark();
    const CGColor trackColor = dark ? CGColor::srgb(1, 1, 1, 0.15) : CGColor::srgb(0, 0, 0, 0.1);
    const CGRect b = bounds();
    const std::size_t i = sizeIndex(controlSize_);
    if (style_ == Style::spinning) {
        // Twelve spokes, fading around the wheel.
        const CGFloat side = std::min({b.width(), b.height(), kWheel[i]});
        const CGPoint centre{b.midX(), b.midY()};
        // A regular wheel of side 32 has spokes from 8 to 16 points off the centre.
        const CGFloat outer = side / 2, inner = side / 4;
        // At least one point wide: a mini wheel of side 10 would otherwise get 0.83.
        context.setLineWidth(std::max<CGFloat>(side / 12, 1));
        for (int spoke = 0; spoke < 12; ++spoke) {
            const double angle = spoke * std::numbers::pi / 6;
            const CGFloat dx = static_cast<CGFloat>(std::cos(angle)), dy = static_cast<CGFloat>(std::sin(angle));
            // Opacity rises from 0.2 at the first spoke to 0.86 at the twelfth.
            context.setStrokeColor(dark ? CGColor::srgb(1, 1, 1, 0.2 + 0.06 * spoke)
                                        : CGColor::srgb(0, 0, 0, 0.2 + 0.06 * spoke));
            context.beginPath();
            context.move(CGPoint{centre.x + dx * inner, centre.y + dy * inner});
            context.addLine(CGPoint{centre.x + dx * outer, centre.y + dy * outer});
            context.strokePath();
        }
        return;
    }
    // A view lower than the track gets a thinner track instead of one drawn past its bounds.
    const CGFloat thickness = std::min(kTrack[i], b.height());
    const CGRect track(b.minX(), b.midY() - thickness / 2, b.width(), thickness);
    const CGFloat radius = thickness / 2;
    context.beginPath();
    context.addPath(CGPath::roundedRect(track, radius, radius));
    context.setFillColor(trackColor);
    context.fillPath();
    // An indeterminate bar shows a third of the track lit, as one moment of its sweep.
    const double lit = indeterminate_ ? 1.0 / 3 : fraction();
    const CGFloat width = static_cast<CGFloat>(track.width() * lit);
    // At zero progress only the empty track remains; without this the minimum width below would
    // show a lit dot.
    if (!(width > 0)) return;
    // At least as wide as it is thick, so that both round ends fit: 1% of a 200 point bar is 2,
    // drawn 6 wide at regular size.
    const CGRect fill(track.minX(), track.minY(), std::max(width, thickness), thickness);
    context.beginPath();
    context.addPath(CGPath::roundedRect(fill, radius, radius));
    context.setFillColor(NSColor::controlAccentColor().cgColor());
    context.fillPath();
}

}  // namespace quillet
