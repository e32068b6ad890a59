// SolidBackgroundView: a layer-backed view that fills its layer with one colour and can hold
// itself to a thickness in one direction (a bar's height, a rule's width). Setting the colour
// only stores it; it shows at the view's next layer update (its next display). A new view has
// no thickness constraint until its dimension or orientation is set. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"
#include "ui/view_orientation.h"

namespace quillet {

class SolidBackgroundView : public NSView {
public:
    // Its owner makes it layer-backed (setWantsLayer); without a layer it fills nothing.
    explicit SolidBackgroundView(CGRect frame = CGRect::zero()) : NSView(frame) {}

    // None: no fill.
    const std::optional<NSColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<NSColor> colour) { backgroundColor_ = std::move(colour); }

    // The thickness constraint now installed; null when none is.
    const std::shared_ptr<NSLayoutConstraint>& dimensionConstraint() const { return dimensionConstraint_; }
    // Points; 1 unless set. Setting it renews the constraint.
    CGFloat dimension() const { return dimension_; }
    void setDimension(CGFloat dimension);
    // Horizontal: the thickness is the height; vertical: the width; none: no constraint.
    // Horizontal unless set. Setting it renews the constraint.
    std::optional<NSViewOrientation> orientation() const { return orientation_; }
    void setOrientation(std::optional<NSViewOrientation> orientation);
    // Drops the installed constraint and, with an orientation, installs one of the dimension
    // (the view stops translating its autoresizing mask).
    virtual void updateDimensionConstraint();

    bool wantsUpdateLayer() const override { return true; }
    // The layer's background becomes the colour, resolved under the view's appearance.
    void updateLayer() override;

private:
    std::optional<NSColor> backgroundColor_;
    std::shared_ptr<NSLayoutConstraint> dimensionConstraint_;
    CGFloat dimension_ = 1.0;
    std::optional<NSViewOrientation> orientation_ = NSViewOrientation::horizontal;
};

}  // namespace quillet
