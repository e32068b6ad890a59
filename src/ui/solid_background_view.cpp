/*
 * Keeps at most one thickness constraint on the view, replacing it when the thickness or the
 * direction changes, and paints the stored colour into the layer when the layer is updated.
 */
#include "ui/solid_background_view.h"

#include "platform/appkit/ca_layer.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

void SolidBackgroundView::setDimension(CGFloat dimension) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    dimension_ = dimension;
    updateDimensionConstraint();
}

void SolidBackgroundView::setOrientation(std::optional<NSViewOrientation> orientation) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orientation_ = orientation;
    updateDimensionConstraint();
}

void SolidBackgroundView::updateDimensionConstraint() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // An active constraint stays in force without this pointer, so it is switched off before it is
    // let go; otherwise the old and new thickness would conflict.
    if (dimensionConstraint_) dimensionConstraint_->setActive(false);
    dimensionConstraint_.reset();
    if (!orientation_) return;
    setTranslatesAutoresizingMaskIntoConstraints(false);
    dimensionConstraint_ = *orientation_ == NSViewOrientation::horizontal
                               ? heightAnchor().constraintEqualToConstant(dimension_)
                               : widthAnchor().constraintEqualToConstant(dimension_);
    dimensionConstraint_->setActive(true);
}

void SolidBackgroundView::updateLayer() {
    const auto backing = layer();
    if (!backing) return;
    if (!backgroundColor_) {
        backing->setBackgroundColor(std::nullopt);
        return;
    }
    // A colour can differ between light and dark, and cgColor() fixes it under the current
    // appearance, so the view's own is made current first.
    effectiveAppearance()->performAsCurrentDrawingAppearance(
        [&] { backing->setBackgroundColor(backgroundColor_->cgColor()); });
}

}  // namespace quillet
