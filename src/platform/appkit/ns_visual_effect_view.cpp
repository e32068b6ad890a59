/*
 * Paints two kinds of translucent backing by filling shapes in the current graphics context,
 * without any blurring of its own. Changes to material, style or corner radius are stored and mark
 * the view for display; the drawing code later combines them with the effective appearance to pick
 * a light or dark fill. With no current graphics context, drawing does nothing. Glass views come
 * from a factory that gives null below platform version 26, so callers must test its result.
 */
#include "platform/appkit/ns_visual_effect_view.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/process_info.h"

namespace quillet {

namespace {

// A view without an effective appearance counts as light.
bool drawsDark(const NSView& view) {
    const auto appearance = view.effectiveAppearance();
    return appearance && appearance->isDark();
}

}  // namespace

void NSVisualEffectView::setMaterial(Material material) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (material_ == material) return;
    material_ = material;
    setNeedsDisplay(true);
}

// Materials that share a case share a fill. The default takes the rest, such as sheet and
// windowBackground, and also raw values outside the enum.
NSColor NSVisualEffectView::materialColor(Material material, bool dark) {
    switch (material) {
        case Material::hudWindow:
            return dark ? NSColor::srgbRed(0.12, 0.12, 0.13, 0.78) : NSColor::srgbRed(0.93, 0.93, 0.94, 0.8);
        case Material::menu:
        case Material::popover:
        case Material::toolTip:
            return dark ? NSColor::srgbRed(0.17, 0.17, 0.18, 0.82) : NSColor::srgbRed(0.96, 0.96, 0.96, 0.82);
        case Material::selection:
            return dark ? NSColor::srgbRed(0.04, 0.36, 0.85, 0.7) : NSColor::srgbRed(0, 0.44, 0.95, 0.7);
        case Material::sidebar:
        case Material::titlebar:
        case Material::headerView:
            return dark ? NSColor::srgbRed(0.2, 0.2, 0.21, 0.8) : NSColor::srgbRed(0.91, 0.91, 0.92, 0.8);
        default:
            return dark ? NSColor::srgbRed(0.16, 0.16, 0.17, 0.85) : NSColor::srgbRed(0.94, 0.94, 0.95, 0.85);
    }
}

void NSVisualEffectView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    context.setFillColor(materialColor(material_, drawsDark(*this)).cgColor());
    context.fill(bounds());
}

bool NSGlassEffectView::isAvailable() {
    return ProcessInfo::processInfo().isOperatingSystemAtLeast(OperatingSystemVersion{26, 0, 0});
}

std::shared_ptr<NSGlassEffectView> NSGlassEffectView::make(CGRect frame) {
    if (!isAvailable()) return nullptr;
    return std::make_shared<NSGlassEffectView>(Private{}, frame);
}

void NSGlassEffectView::setStyle(Style style) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (style_ == style) return;
    style_ = style;
    setNeedsDisplay(true);
}

void NSGlassEffectView::setCornerRadius(CGFloat radius) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // NaN and infinity both become 0 here, so the std::min in draw gets a usable number.
    cornerRadius_ = std::isfinite(radius) && radius > 0 ? radius : 0;
    setNeedsDisplay(true);
}

void NSGlassEffectView::setContentView(std::shared_ptr<NSView> view) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The old view leaves the hierarchy before its pointer is replaced. Passing null therefore
    // just empties the glass.
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    if (!contentView_) return;
    contentView_->setFrame(bounds());
    contentView_->setAutoresizingMask(NSView::widthSizable | NSView::heightSizable);
    addSubview(contentView_);
}

void NSGlassEffectView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const CGRect box = bounds();
    // Half the shorter side is the most a corner can take: a radius of 30 in a 40 by 24 box is
    // drawn as 12, while cornerRadius() still reports 30.
    const CGFloat radius = std::min({cornerRadius_, box.size.width / 2, box.size.height / 2});
    const bool dark = drawsDark(*this);
    const CGFloat alpha = style_ == Style::clear ? 0.35 : 0.62;
    const CGColor fill = dark ? CGColor::srgb(0.22, 0.22, 0.24, alpha) : CGColor::srgb(0.98, 0.98, 1, alpha);
    context.saveGState();
    context.addPath(CGPath::roundedRect(box, radius, radius));
    context.setFillColor(fill);
    context.fillPath();
    // The rim: a hairline just inside the edge.
    const CGRect rim = box.insetBy(0.5, 0.5);
    // A box no more than 1 point wide or high has nothing left after the inset, so it gets no rim.
    if (rim.size.width > 0 && rim.size.height > 0) {
        // Reduced by the same 0.5 as the inset, so the rim's corners stay concentric with the
        // fill's: 6 becomes 5.5.
        const CGFloat rimRadius = std::max<CGFloat>(radius - 0.5, 0);
        context.addPath(CGPath::roundedRect(rim, rimRadius, rimRadius));
        context.setStrokeColor(dark ? CGColor::srgb(1, 1, 1, 0.18) : CGColor::srgb(1, 1, 1, 0.7));
        context.setLineWidth(1);
        context.strokePath();
    }
    context.restoreGState();
}

}  // namespace quillet
