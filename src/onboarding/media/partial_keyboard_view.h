// PartialKeyboardView: the top-left corner of the drawn keyboard, around the Tab key, seen
// through a soft mask: a wide elliptical spotlight on the Tab key that fades towards the right
// and the bottom, with extra fades along the bottom and right edges, so that the keyboard
// seems to dissolve into the page. The keyboard keeps its fixed size, its top-left corner at
// the view's. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "onboarding/media/keyboard_view.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class PartialKeyboardView : public NSView {
public:
    // 800 × 200 points, with a 740 × 345 keyboard; a row table for the keyboard may be given.
    explicit PartialKeyboardView(std::shared_ptr<const KeyboardView::RowTable> rows = nullptr);

    const std::shared_ptr<KeyboardView>& keyboardView() const { return keyboardView_; }
    const std::shared_ptr<CALayer>& maskLayer() const { return maskLayer_; }
    CGSize keyboardSize() const { return keyboardSize_; }
    void setKeyboardSize(CGSize size) { keyboardSize_ = size; }
    CGFloat bottomFadeDistance() const { return bottomFadeDistance_; }
    void setBottomFadeDistance(CGFloat distance) { bottomFadeDistance_ = distance; }

    // Places the keyboard and draws the mask for the current bounds.
    void updateLayout();
    // White with the alpha to keep; none for an empty view, a keyboard without a Tab key, or a
    // bitmap that cannot be made.
    std::optional<CGImage> makeMaskImage() const;

    void layout() override;

private:
    void setUp();

    std::shared_ptr<KeyboardView> keyboardView_;
    std::shared_ptr<CALayer> maskLayer_;
    CGSize keyboardSize_;
    CGFloat bottomFadeDistance_;
};

}  // namespace quillet
