/*
 * The slider keeps one value and passes every change of value, range or marks through clamped(),
 * so the stored number fits the settings in force. knobCenterX() and valueAt() map between values
 * and x positions over the same track, which is the width less one knob; drawing uses the first
 * and clicks the second. Tick marks are placed with the same mapping, so the knob's centre lines
 * up with them.
 */
#include "platform/appkit/ns_slider.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/ns_event.h"

namespace quillet {

namespace {

constexpr CGFloat kKnob = 20;
constexpr CGFloat kTrack = 4;
constexpr CGFloat kTickLength = 5;
constexpr CGFloat kTickGap = 2;
// The width a slider asks for when nothing proposes one.
constexpr CGFloat kIdealWidth = 100;

}  // namespace

double NSSlider::clamped(double value) const {
    // NaN would pass through std::clamp, so anything not finite, infinity included, becomes the
    // minimum.
    if (!std::isfinite(value)) value = minValue_;
    // The ends are sorted because the minimum can be above the maximum, if only between two setter
    // calls. From the default 0 to 1, setting a minimum of 10 clamps to 1 through 10 and moves the
    // value to 1; a maximum of 50 then moves it to 10.
    const double lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
    value = std::clamp(value, lo, hi);
    // Snapping comes after the range clamp and lands on a mark, so the result stays within the
    // range.
    return tickValuesOnly_ && tickMarks_ > 0 ? closestTickMarkValue(value) : value;
}

void NSSlider::setMinValue(double value) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    minValue_ = value;
    value_ = clamped(value_);
    setNeedsDisplay(true);
}

void NSSlider::setMaxValue(double value) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    maxValue_ = value;
    value_ = clamped(value_);
    setNeedsDisplay(true);
}

void NSSlider::setDoubleValue(double value) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const double next = clamped(value);
    // Compared after clamping, so asking for 9 when the value already stands at a maximum of 4
    // causes no redraw.
    if (next == value_) return;
    value_ = next;
    setNeedsDisplay(true);
}

std::string NSSlider::stringValue() const {
    char buffer[32];
    // Without a precision, std::to_chars writes the shortest text that reads back as the same
    // double, which fits the buffer.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value_);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

void NSSlider::setStringValue(std::string value) {
    double v = 0;
    // Parsing stops at the first character that does not fit, and text with no leading number
    // leaves v at 0. Such text therefore sets 0, moved into the range.
    std::from_chars(value.data(), value.data() + value.size(), v);
    setDoubleValue(v);
}

void NSSlider::setNumberOfTickMarks(std::int64_t count) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    tickMarks_ = std::max<std::int64_t>(count, 0);
    value_ = clamped(value_);
    // The height asked for depends on whether there are marks: 27 points with them, 20 without.
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSSlider::setAllowsTickMarkValuesOnly(bool only) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    tickValuesOnly_ = only;
    value_ = clamped(value_);
    setNeedsDisplay(true);
}

double NSSlider::tickMarkValue(std::int64_t index) const {
    // A single mark stands at the minimum; this also keeps the division below from having a zero
    // divisor.
    if (tickMarks_ <= 1) return minValue_;
    index = std::clamp<std::int64_t>(index, 0, tickMarks_ - 1);
    // The last mark is the maximum itself, not a sum that may miss it by a rounding.
    if (index == tickMarks_ - 1) return maxValue_;
    return minValue_ + (maxValue_ - minValue_) * double(index) / double(tickMarks_ - 1);
}

double NSSlider::closestTickMarkValue(double value) const {
    if (tickMarks_ <= 0) return value;
    if (tickMarks_ == 1 || maxValue_ == minValue_) return minValue_;
    // The position counts in marks. For 44 in 10 to 50 with five marks it is 34 / 40 * 4 = 3.4,
    // which rounds to mark 3, the value 40. A half rounds up, so 2.5 in 0 to 4 gives 3. Clamping
    // before the rounding keeps huge values within what an integer can hold.
    const double position = (value - minValue_) / (maxValue_ - minValue_) * double(tickMarks_ - 1);
    return tickMarkValue(std::int64_t(std::llround(std::clamp(position, 0.0, double(tickMarks_ - 1)))));
}

CGFloat NSSlider::knobCenterX(double value) const {
    const CGFloat usable = std::max<CGFloat>(bounds().width() - kKnob, 0);
    const double span = maxValue_ - minValue_;
    const double share = span == 0 ? 0 : std::clamp((value - minValue_) / span, 0.0, 1.0);
    // The centre stays half a knob from either edge: at width 220 the values of 0 to 4 run from x
    // 10 to x 210. An empty range puts the knob at the left.
    return bounds().minX() + kKnob / 2 + usable * CGFloat(share);
}

double NSSlider::valueAt(CGFloat x) const {
    const CGFloat usable = bounds().width() - kKnob;
    // A slider no wider than its knob has no track to divide by.
    if (usable <= 0) return minValue_;
    const double share = std::clamp(double((x - bounds().minX() - kKnob / 2) / usable), 0.0, 1.0);
    return minValue_ + (maxValue_ - minValue_) * share;
}

CGSize NSSlider::intrinsicContentSize() const {
    return CGSize{kIdealWidth, tickMarks_ > 0 ? kKnob + kTickGap + kTickLength : kKnob};
}

void NSSlider::mouseDown(const NSEvent& event) {
    // The base handler runs for a disabled slider too; only the change of value is held back.
    NSControl::mouseDown(event);
    if (!isEnabled()) return;
    setDoubleValue(valueAt(convertFrom(event.locationInWindow, nullptr).x));
}

void NSSlider::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const bool dark = effectiveAppearance()->isDark();
    const CGFloat alpha = isEnabled() ? 1 : 0.5;
    const CGRect b = bounds();
    // The knob's row is at the top of a flipped view, the bottom of an unflipped one.
    const CGFloat rowTop = isFlipped() ? b.minY() : b.maxY() - kKnob;
    const CGFloat midY = rowTop + kKnob / 2;
    // In bounds narrower than a knob the right end would fall left of the left end and give the
    // groove a negative width.
    const CGFloat left = b.minX() + kKnob / 2, right = std::max(left, b.maxX() - kKnob / 2);
    const CGColor groove = dark ? CGColor::srgb(1, 1, 1, 0.2 * alpha) : CGColor::srgb(0, 0, 0, 0.15 * alpha);

    context.beginPath();
    context.addPath(CGPath::roundedRect(CGRect(left, midY - kTrack / 2, right - left, kTrack), kTrack / 2, kTrack / 2));
    context.setFillColor(groove);
    context.fillPath();
    const CGFloat knobX = knobCenterX(value_);
    if (tickMarks_ == 0) {
        // Without marks the part below the value is filled in the accent colour.
        context.beginPath();
        context.addPath(
            CGPath::roundedRect(CGRect(left, midY - kTrack / 2, knobX - left, kTrack), kTrack / 2, kTrack / 2));
        context.setFillColor(NSColor::controlAccentColor().withAlphaComponent(alpha).cgColor());
        context.fillPath();
    }
    // The marks lie below the knob's row either way: at 22 from the top when flipped, and at 27 -
    // 20 - 2 - 5 = 0 in an unflipped view 27 high.
    const CGFloat tickTop = isFlipped() ? rowTop + kKnob + kTickGap : rowTop - kTickGap - kTickLength;
    context.setFillColor(dark ? CGColor::srgb(1, 1, 1, 0.45 * alpha) : CGColor::srgb(0, 0, 0, 0.4 * alpha));
    for (std::int64_t i = 0; i < tickMarks_; ++i) {
        // Rounding gives every mark the same offset from whole points: a centre at 76.67 becomes
        // 77, and the mark covers 76.5 to 77.5.
        const CGFloat x = std::round(knobCenterX(tickMarkValue(i)));
        context.fill(CGRect(x - 0.5, tickTop, 1, kTickLength));
    }
    context.beginPath();
    // The knob is painted last to cover the groove and the end of the fill. Its circle is one
    // point smaller on each side than the 20-point row, which leaves room for the outline.
    context.addEllipse(CGRect(knobX - kKnob / 2 + 1, rowTop + 1, kKnob - 2, kKnob - 2));
    context.setFillColor(dark ? CGColor::srgb(0.8, 0.8, 0.8, alpha) : CGColor::srgb(1, 1, 1, alpha));
    context.fillPath();
    context.setStrokeColor(dark ? CGColor::srgb(0, 0, 0, 0.4 * alpha) : CGColor::srgb(0, 0, 0, 0.25 * alpha));
    context.setLineWidth(0.5);
    context.beginPath();
    context.addEllipse(CGRect(knobX - kKnob / 2 + 1, rowTop + 1, kKnob - 2, kKnob - 2));
    context.strokePath();
}

}  // namespace quillet
