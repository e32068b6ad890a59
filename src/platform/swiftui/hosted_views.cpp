/*
 * Implements how hosted labels, symbol images, shapes and fills measure, draw and take clicks. A
 * label gets its content through setShown, which compares before it writes, and keeps measured
 * sizes until something differs. Shapes and fills read their public fields at each draw and draw
 * nothing without a current graphics context. A click on a label runs from mouseUp through linkAt
 * to openLink.
 */
#include "platform/swiftui/hosted_views.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/text/link_rects.h"
#include "platform/events/ns_event.h"

namespace quillet {

namespace {
// Main thread only, as the labels are.
std::uint64_t nextShownGeneration() {
    // One counter shared by all labels, since a counter in each label would hand out the same
    // numbers twice.
    static std::uint64_t last = 0;
    return ++last;
}
}  // namespace

HostedLabel::HostedLabel() : shownGeneration_(nextShownGeneration()) {
    setEditable(false);
    setSelectable(false);
    setBezeled(false);
    setDrawsBackground(false);
}

// The first link rectangle holding the point wins. wholeLink is only the fallback, which lets a
// point beside the text still find the label's first link.
std::optional<std::string> HostedLabel::linkAt(CGPoint point) const {
    std::optional<std::string> found;
    const NSAttributedString value = attributedStringValue();
    enumerateLinkRects(
        value, [&]() -> std::optional<CGRect> { return cell()->titleRect(bounds()); },
        [&](const std::string& link, const CGRect& rect) {
            if (!found && rect.contains(point)) found = link;
        });
    if (!found && wholeLink) found = firstLink();
    return found;
}

std::optional<std::string> HostedLabel::firstLink() const {
    std::optional<std::string> found;
    const NSAttributedString value = attributedStringValue();
    value.enumerateAttribute(NSAttributedString::NSLinkAttributeName, NSRange{0, value.length()},
                             [&](const NSAttributedString::Value* link, NSRange, bool& stop) {
                                 // A link attribute that holds something other than a string is
                                 // passed over and the search goes on.
                                 if (const auto* text = link ? std::get_if<std::string>(link) : nullptr) {
                                     found = *text;
                                     stop = true;
                                 }
                             });
    return found;
}

// Widths match only when exactly equal. The list is emptied once it holds 17 entries, before the
// next is added, so the linear search stays short.
CGSize HostedLabel::measure(CGFloat width) {
    for (const auto& [w, size] : measured_)
        if (w == width) return size;
    const CGSize size = textSize(width);
    if (measured_.size() > 16) measured_.clear();
    measured_.emplace_back(width, size);
    return size;
}

// Only a real difference drops the measured sizes and takes a new generation; a repeated call with
// equal arguments keeps both. Text, font or line settings must change through here, or measure
// goes on returning the old sizes.
void HostedLabel::setShown(const NSAttributedString& value, NSLineBreakMode mode, std::int64_t lines,
                           const NSFont& shownFont) {
    bool changed = false;
    if (!(font() == shownFont)) {
        setFont(shownFont);
        changed = true;
    }
    if (lineBreakMode() != mode) {
        setLineBreakMode(mode);
        changed = true;
    }
    if (maximumNumberOfLines() != lines) {
        setMaximumNumberOfLines(lines);
        changed = true;
    }
    if (!(attributedStringValue() == value)) {
        setAttributedStringValue(value);
        changed = true;
    }
    if (changed) {
        measured_.clear();
        shownGeneration_ = nextShownGeneration();
    }
}

// Does nothing, so the text field's own press handling does not run and the click is left to
// mouseUp.
void HostedLabel::mouseDown(const NSEvent&) {}

// What counts is the point where the button is released. Without a handler the click has no
// effect.
void HostedLabel::mouseUp(const NSEvent& event) {
    const CGPoint point = convertFrom(event.locationInWindow, nullptr);
    if (auto link = linkAt(point); link && openLink) openLink(*link);
}

// With side set, the height is side and the width keeps the proportions: a 30 by 20 image with
// side 10 is scaled by 0.5 to 15 by 10. The minimum of 1 guards the division against an image of
// zero height.
CGSize HostedImageView::intrinsicContentSize() const {
    if (side > 0 && image()) {
        const CGSize s = image()->size();
        const CGFloat scale = side / std::max<CGFloat>(s.height, 1);
        return CGSize{std::round(s.width * scale), side};
    }
    return NSImageView::intrinsicContentSize();
}

void HostedImageView::draw(const CGRect& dirtyRect) {
    if (side <= 0) {
        NSImageView::draw(dirtyRect);
        return;
    }
    const auto image = tintedImage();
    if (!image) return;
    const CGSize s = intrinsicContentSize();
    const CGRect b = bounds();
    // Centred, not stretched: a 15 by 10 image in bounds of 20 by 20 starts at 2.5,5.
    NSImage(image->frame(0), s).draw(CGRect((b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height));
}

void ShapeView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics || !color) return;
    CGContext& context = graphics->cgContext();
    CGRect rect = bounds();
    if (mode == 2) rect = rect.insetBy(lineWidth / 2, lineWidth / 2);
    // Limits the radius to half the shorter side: 20 on a 60 by 24 shape becomes 12.
    const CGFloat radius = std::min({cornerRadius, rect.width() / 2, rect.height() / 2});
    const CGPath path = CGPath::roundedRect(rect, std::max<CGFloat>(radius, 0), std::max<CGFloat>(radius, 0));
    if (mode != 0) {
        context.beginPath();
        context.addPath(path);
        context.setStrokeColor(color->cgColor());
        context.setLineWidth(lineWidth);
        context.strokePath();
        return;
    }
    if (!gradient) {
        context.beginPath();
        context.addPath(path);
        context.setFillColor(color->cgColor());
        context.fillPath();
        return;
    }
    // The standard gradient: the colour blended 15 % with white at the top, the colour itself
    // at the bottom, drawn as one-point bands inside the shape.
    const bool dark = effectiveAppearance()->isDark();
    const NSColor bottom = color->resolved(dark);
    const NSColor top = bottom.blended(0.15, NSColor::white(1, 1)).value_or(bottom);
    // The clip set below lasts until the state is restored; without the pair, later drawing in
    // this context would be cut to the shape.
    context.saveGState();
    context.beginPath();
    context.addPath(path);
    context.clip(CGPathFillRule::winding);
    const int bands = std::max(1, static_cast<int>(std::ceil(rect.height())));
    for (int i = 0; i < bands; ++i) {
        // Runs from 0 in the top band to 1 in the last: a height of 5 gives 0, 0.25, 0.5, 0.75 and
        // 1. A single band would divide by zero, so it takes the plain colour.
        const CGFloat t = bands == 1 ? 1 : CGFloat(i) / CGFloat(bands - 1);
        const auto mix = top.blended(t, bottom).value_or(bottom);
        context.setFillColor(mix.cgColor());
        context.fill(CGRect(rect.minX(), rect.minY() + i, rect.width(), 1));
    }
    context.restoreGState();
}

void FillView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    for (const auto& fill : fills) {
        context.setFillColor(fill.color.cgColor());
        context.fill(fill.rect);
    }
}

LabelButton::LabelButton() {
    setBordered(false);
    setButtonType(ButtonType::momentaryChange);
}

// The regular case leaves the switch for the final return, which also serves a value outside the
// enumerators.
NSControl::ControlSize nsControlSize(ControlSize size) {
    switch (size) {
        case ControlSize::small:
            return NSControl::ControlSize::small;
        case ControlSize::mini:
            return NSControl::ControlSize::mini;
        case ControlSize::large:
            return NSControl::ControlSize::large;
        case ControlSize::regular:
            break;
    }
    return NSControl::ControlSize::regular;
}

}  // namespace quillet
