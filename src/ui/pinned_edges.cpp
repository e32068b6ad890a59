/*
 * Turns a set of edges and their insets into constraints against the superview, collected first
 * and activated together.
 */
#include "ui/pinned_edges.h"

#include <memory>
#include <vector>

#include "platform/appkit/ns_view.h"

namespace quillet {

void View::pinToSuperviewEdges(NSView& view, PinnedEdges edges, NSEdgeInsets insets) {
    NSView* superview = view.superview();
    if (!superview) return;
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints;
    if (edges.contains(PinnedEdges::leading())) {
        constraints.push_back(view.leadingAnchor().constraintEqualTo(superview->leadingAnchor(), insets.left));
    }
    if (edges.contains(PinnedEdges::trailing())) {
        // The constant is added to the superview's edge, so moving inwards needs a minus: inset 8
        // in a width of 200 puts this edge at 192.
        constraints.push_back(view.trailingAnchor().constraintEqualTo(superview->trailingAnchor(), -insets.right));
    }
    if (edges.contains(PinnedEdges::top())) {
        constraints.push_back(view.topAnchor().constraintEqualTo(superview->topAnchor(), insets.top));
    }
    if (edges.contains(PinnedEdges::bottom())) {
        constraints.push_back(view.bottomAnchor().constraintEqualTo(superview->bottomAnchor(), -insets.bottom));
    }
    // An empty edge set also gets here: nothing is activated, but mask translation is already off.
    NSLayoutConstraint::activate(constraints);
}

}  // namespace quillet
