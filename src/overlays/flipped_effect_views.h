// The translucent materials of the overlay panels with a top-left origin, so that the content
// laid into them shares the panels' flipped coordinates. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/ns_visual_effect_view.h"

namespace quillet {

class FlippedVisualEffectView : public NSVisualEffectView {
public:
    using NSVisualEffectView::NSVisualEffectView;
    bool isFlipped() const override { return true; }
};

class FlippedGlassEffectView : public NSGlassEffectView {
public:
    FlippedGlassEffectView(Private p, CGRect frame) : NSGlassEffectView(p, frame) {}
    bool isFlipped() const override { return true; }

    // None where the platform has no glass view (before version 26).
    static std::shared_ptr<FlippedGlassEffectView> make(CGRect frame = CGRect::zero()) {
        if (!isAvailable()) return nullptr;
        return std::make_shared<FlippedGlassEffectView>(Private{}, frame);
    }
};

}  // namespace quillet
