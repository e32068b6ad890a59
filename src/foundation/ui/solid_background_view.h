// SolidBackgroundView: a layer-backed view that fills its layer with one colour. Setting the
// colour only stores it; it shows at the view's next layer update (its next display). Main
// thread only.
#pragma once

#include <optional>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class SolidBackgroundView : public NSView {
public:
    explicit SolidBackgroundView(CGRect frame = CGRect::zero()) : NSView(frame) {}

    // None: no fill.
    const std::optional<NSColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<NSColor> colour) { backgroundColor_ = std::move(colour); }

    bool wantsUpdateLayer() const override { return true; }
    // The layer's background becomes the colour, resolved under the view's appearance.
    void updateLayer() override;

private:
    std::optional<NSColor> backgroundColor_;
};

}  // namespace quillet
