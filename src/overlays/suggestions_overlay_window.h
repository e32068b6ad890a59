// SuggestionsOverlayWindow: the panel of the suggestions table, a window of its own that frames
// one content view with a 16-point margin, rounded corners and a soft drop shadow, placed beside
// an anchor so that it stays on its screen horizontally. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

class SuggestionsOverlayWindow : public NSWindow {
public:
    // The margin between the window's edges and the framed view.
    static constexpr CGFloat kContentInset = 16;
    static constexpr CGFloat kCornerRadius = 5;
    static constexpr CGSize kInitialContentSize{432, 182};
    // How far the panel's left edge stands left of the anchor, and its top above it.
    static constexpr CGFloat kAnchorInset = 16;
    static constexpr CGFloat kAnchorRise = 12;

    // The platform's animation behaviours (none: the window appears at once).
    enum class AnimationBehavior { automatic = 0, none = 2, documentWindow = 3, utilityWindow = 4, alertPanel = 5 };

    // At the screen's visible origin (the origin without one), 432 × 182.
    SuggestionsOverlayWindow(std::shared_ptr<NSView> contentView, std::optional<NSScreen> screen,
                             AnimationBehavior animationBehavior);

    const std::shared_ptr<NSView>& actualContentView() const { return actualContentView_; }
    AnimationBehavior animationBehavior() const { return animationBehavior_; }

    // The panel's left edge 16 points left of anchorX (its right edge 16 points right of it
    // when aligned right), held inside its screen's visible frame horizontally, and its top
    // edge 12 points above anchorY (screen coordinates, y up).
    void keepWindowHorizontallyOnScreen(bool alignRight, CGFloat anchorX, CGFloat anchorY);

private:
    std::shared_ptr<NSView> actualContentView_;
    AnimationBehavior animationBehavior_;
};

}  // namespace quillet
