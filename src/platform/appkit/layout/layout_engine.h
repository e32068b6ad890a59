// LayoutEngine: the constraint layout of one window, one simplex system per axis, kept from
// pass to pass so that a pass changes only what changed. A pass first lets the views that
// marked their constraints stale renew them (NSView::updateConstraints), then takes, in this
// order:
//   - the root (the content view) where it is, at its size;
//   - every view that translates its autoresizing mask: its frame as required constraints,
//     relative to its superview's size as the mask shares a resize out;
//   - intrinsic sizes of the other views: width ≥ intrinsic at the compression resistance,
//     width ≤ intrinsic at the hugging priority (heights likewise, for the solved width);
//   - the active constraints of the views in the tree, in activation order;
//   - weak stays on the current frames of the views the constraints place, so that an
//     ambiguous layout keeps what it had.
// A required constraint that cannot hold with those before it is left out and counted; it is
// tried again on the next pass. Horizontal constraints are solved first, so a height that
// depends on a width (a wrapping label) is asked for with the width solved. Main thread only.
#pragma once

#include <memory>

#include "platform/geometry.h"

namespace quillet {
class NSView;
}

namespace quillet::layout {

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Frames every view below root; root keeps its frame. Then each view that needs layout
    // gets layout(), top down. Changes those calls make are laid out again in the same call.
    void layout(NSView& root);
    // The smallest size root's subtree allows, its size wished zero at priority 50.
    static CGSize fittingSize(NSView& root);
    // Required constraints the last pass left out.
    int unsatisfiedConstraintCount() const;

private:
    struct Axis;
    struct Pass;
    void solve(Pass& pass, bool fitting);
    // One solve and placement with its layout() calls; true when they left a view of the tree
    // needing layout.
    bool layoutOnce(NSView& root);

    std::unique_ptr<Axis> x_;
    std::unique_ptr<Axis> y_;
};

}  // namespace quillet::layout
