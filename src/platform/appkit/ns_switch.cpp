/*
 * Keeps an on/off state and draws it as a rounded track with a round knob. A click goes through
 * performClick(), which changes the state by way of setState() and then sends the action; a state
 * set in code redraws but sends nothing. The track size comes from the control size and serves
 * both layout and drawing.
 */
#include "platform/appkit/ns_switch.h"

#include <algorithm>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// Track sizes by control size: regular, small, mini, large.
constexpr CGSize kTrack[4] = {{38, 22}, {32, 18}, {26, 15}, {42, 24}};

}  // namespace

void NSSwitch::setState(StateValue state) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A switch has no mixed state.
    const StateValue next = state == StateValue::on ? StateValue::on : StateValue::off;
    // Setting the same state again costs no redraw.
    if (next == state_) return;
    state_ = next;
    setNeedsDisplay(true);
}

void NSSwitch::performClick() {
    if (!isEnabled()) return;
    setState(isOn() ? StateValue::off : StateValue::on);
    // Sent after the change, so the handler reads the new state and can still set it back.
    sendAction();
}

// The mask keeps the index within the table's four entries.
CGSize NSSwitch::intrinsicContentSize() const { return kTrack[std::size_t(controlSize()) & 3]; }

void NSSwitch::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const bool dark = effectiveAppearance()->isDark();
    const CGFloat alpha = isEnabled() ? 1 : 0.5;
    const CGSize track = intrinsicContentSize();
    const CGRect b = bounds();
    // The track keeps its own size and sits centred in whatever bounds it is given.
    const CGRect rect((b.width() - track.width) / 2, (b.height() - track.height) / 2, track.width, track.height);
    const CGFloat radius = track.height / 2;
    context.beginPath();
    context.addPath(CGPath::roundedRect(rect, radius, radius));
    context.setFillColor(isOn() ? NSColor::controlAccentColor().withAlphaComponent(alpha).cgColor()
                         : dark ? CGColor::srgb(1, 1, 1, 0.18 * alpha)
                                : CGColor::srgb(0, 0, 0, 0.12 * alpha));
    context.fillPath();
    // Two points of track show around the knob. On the 38 by 22 track the knob is 18 wide, 2 from
    // the left when off and 18 from it when on.
    const CGFloat knob = track.height - 4;
    const CGFloat x = isOn() ? rect.maxX() - 2 - knob : rect.minX() + 2;
    context.beginPath();
    context.addEllipse(CGRect(x, rect.minY() + 2, knob, knob));
    context.setFillColor(CGColor::srgb(1, 1, 1, alpha));
    context.fillPath();
}

}  // namespace quillet
