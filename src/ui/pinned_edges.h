// Ties chosen edges of a view to its superview with constraints, the one way the overlay and
// onboarding views and the popover controller fill or hug their containers. Main thread only.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace quillet {

class NSView;

// An option set of a view's edges.
struct PinnedEdges {
    std::uint32_t rawValue = 0;

    static constexpr PinnedEdges leading() { return PinnedEdges{1}; }
    static constexpr PinnedEdges trailing() { return PinnedEdges{2}; }
    static constexpr PinnedEdges top() { return PinnedEdges{4}; }
    static constexpr PinnedEdges bottom() { return PinnedEdges{8}; }
    static constexpr PinnedEdges all() { return PinnedEdges{15}; }

    constexpr bool contains(PinnedEdges other) const { return (rawValue & other.rawValue) == other.rawValue; }
    friend constexpr PinnedEdges operator|(PinnedEdges a, PinnedEdges b) {
        return PinnedEdges{a.rawValue | b.rawValue};
    }
    friend constexpr bool operator==(PinnedEdges, PinnedEdges) = default;
};

struct View {
    View() = delete;

    // Without a superview nothing happens. Otherwise the view stops translating its autoresizing
    // mask and gets one active constraint per edge, leading, trailing, top, bottom in that order:
    // each inset lies inside the superview's edge (the trailing and bottom constants negative).
    // The view must be held by a shared pointer, as constraints hold views.
    static void pinToSuperviewEdges(NSView& view, PinnedEdges edges, NSEdgeInsets insets = {});
};

}  // namespace quillet
