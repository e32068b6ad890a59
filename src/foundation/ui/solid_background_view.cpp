/*
 * Copies the view's stored colour to its backing layer at each layer update, or clears the fill
 * when there is none.
 */
#include "foundation/ui/solid_background_view.h"

#include "platform/appkit/ca_layer.h"

namespace quillet {

void SolidBackgroundView::updateLayer() {
    const auto backing = layer();
    if (!backing) return;
    if (!backgroundColor_) {
        backing->setBackgroundColor(std::nullopt);
        return;
    }
    // A dynamic colour's cgColor() depends on the current drawing appearance, so the conversion
    // must happen inside the block.
    effectiveAppearance()->performAsCurrentDrawingAppearance(
        [&] { backing->setBackgroundColor(backgroundColor_->cgColor()); });
}

}  // namespace quillet
