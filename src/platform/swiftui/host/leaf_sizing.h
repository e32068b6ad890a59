// How each kind of leaf answers the layout, read from the window view its materialisation made:
// the size for a proposal, the first baseline and what both depend on. One function per way of
// sizing; a new control takes one of these or adds its own. Main thread only.
#pragma once

#include <memory>

#include "platform/swiftui/layout/proposal_layout.h"

namespace quillet {

class HostedLabel;
class NSSlider;
class NSView;
struct EnvironmentValues;
struct RepresentedView;
namespace detail {
struct RepresentableErased;
}

// A label: its natural size, narrowed to a smaller width offered (and wrapped there when it
// may take more than one line).
LeafSizing labelSizing(HostedLabel& label);
// A shape or a chart takes what it is offered; its ideal size is 10 × 10.
LeafSizing offeredSizing(NSView& view);
// A control or an image: its intrinsic size. A symbol's baseline is its bottom.
LeafSizing intrinsicSizing(NSView& view, bool isSymbol);
// A slider takes the width it is offered, down to room for its knob.
LeafSizing sliderSizing(NSSlider& slider);
// A representable answers through its own sizeThatFits, else by its view's intrinsic size; an
// axis without a natural size takes what it is offered, as a shape does.
LeafSizing representableSizing(NSView& view, std::weak_ptr<RepresentedView> held,
                               const detail::RepresentableErased& representable, const EnvironmentValues& values);

}  // namespace quillet
