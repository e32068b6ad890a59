/*
 * Keeps the colour and vibrancy settings and applies them when the view is laid out. The setters
 * only store a value and request a layout; viewDidLayout then updates the background view and
 * hands the frame, the content and its direct subviews to updateAppearance. Since this runs on
 * every layout, each step first checks whether there is anything to change.
 */
#include "ui/popover_view_controller.h"

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_popover.h"
#include "ui/pinned_edges.h"

namespace quillet {

namespace {

bool sameAppearance(const std::shared_ptr<const NSAppearance>& a, const std::shared_ptr<const NSAppearance>& b) {
    // Two missing appearances are equal; a missing one never equals a present one, and neither is
    // dereferenced.
    if (!a || !b) return !a && !b;
    return a == b || a->name() == b->name();
}

}  // namespace

PopoverViewController::PopoverViewController() : backgroundView_(std::make_shared<SolidBackgroundView>()) {
    backgroundView_->setWantsLayer(true);
}

void PopoverViewController::setPopoverBackgroundColor(std::optional<NSColor> colour) {
    popoverBackgroundColor_ = std::move(colour);
    changed();
}

void PopoverViewController::setEnableVibrancyOnBigSur(bool enable) {
    enableVibrancyOnBigSur_ = enable;
    changed();
}

void PopoverViewController::changed() {
    // Asking for view() would load it, so before loading the setting is just kept for the first
    // layout.
    if (isViewLoaded()) view()->setNeedsLayout(true);
}

void PopoverViewController::viewWillAppear() {
    NSViewController::viewWillAppear();
    if (NSView* frame = view()->superview()) frame->setWantsLayer(true);
}

void PopoverViewController::viewDidLayout() {
    NSViewController::viewDidLayout();
    const std::shared_ptr<NSView>& content = view();
    NSView* frame = content->superview();
    // The platform's frame view is known by its class name; ours by its type.
    if (!frame || !dynamic_cast<NSPopoverFrameView*>(frame)) return;

    // Set on every layout, so a new colour also reaches a background that is already in place.
    backgroundView_->setBackgroundColor(popoverBackgroundColor_);
    if (!popoverBackgroundColor_) {
        backgroundView_->removeFromSuperview();
    } else if (backgroundView_->superview() != frame) {
        // Adding comes before pinning, which needs the superview. The check above keeps later
        // layouts from adding a second set of constraints.
        frame->addSubview(backgroundView_, NSView::WindowOrderingMode::below, nullptr);
        View::pinToSuperviewEdges(*backgroundView_, PinnedEdges::all());
    }

    std::vector<NSView*> views{frame, content.get()};
    for (const auto& subview : content->subviews()) views.push_back(subview.get());
    updateAppearance(views);
}

void PopoverViewController::updateAppearance(const std::vector<NSView*>& views) {
    if (enableVibrancyOnBigSur_) return;
    // Maps a variant such as vibrant dark to its standard counterpart, here Dark Aqua.
    const auto match = view()->effectiveAppearance()->bestMatch({NSAppearanceNameAqua, NSAppearanceNameDarkAqua});
    // No standard appearance matches neither; such views are left as they are.
    if (!match) return;
    const auto plain = NSAppearance::named(*match);
    if (!plain) return;
    for (NSView* v : views) {
        if (!sameAppearance(v->appearance(), plain)) v->setAppearance(plain);
    }
}

}  // namespace quillet
