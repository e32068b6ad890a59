// CompletionBackdropManager: the backdrop that keeps a single completion readable over what
// lies behind it, in the style the settings choose: a solid fill, the system's material (glass
// from version 26 on), a blurred and tinted capture of the screen behind the overlay, or a blur
// by the window server in panels below the overlay window. update works out the shape from the
// text's layout; applyStyle presents it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "overlays/backdrop_shape.h"
#include "overlays/backdrop_views.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/core_image.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

class CompletionBackdropManager {
public:
    struct BlurPanel {
        std::shared_ptr<NSWindow> window;
        std::shared_ptr<SolidBackdropView> tintView;
    };

    CompletionBackdropManager();
    CompletionBackdropManager(const CompletionBackdropManager&) = delete;
    CompletionBackdropManager& operator=(const CompletionBackdropManager&) = delete;
    virtual ~CompletionBackdropManager();

    // The HUD material, behind the window, active; layer-backed with a radius of 4; hidden.
    const std::shared_ptr<NSVisualEffectView>& backdropEffectView() const { return backdropEffectView_; }
    // Made on first use, on version 26 and later only (none before, and never made again).
    const std::shared_ptr<NSView>& backdropGlassEffectView();
    const std::shared_ptr<SolidBackdropView>& solidBackdropView() const { return solidBackdropView_; }
    const std::shared_ptr<BlurredBackdropView>& blurredBackdropView() const { return blurredBackdropView_; }
    // Grows to the most panels ever needed; never shrinks.
    const std::vector<BlurPanel>& cgsBlurPanels() const { return cgsBlurPanels_; }

    // Every backdrop hidden; the views keep their colours.
    virtual void hide();
    // The backdrop for the text as the text view draws it yOffset below the container's top;
    // hidden when there is no placement, no text, no width or nothing to back.
    virtual void update(const NSAttributedString& attributedString, const std::optional<NSColor>& textColor,
                        const std::optional<BackdropPlacement>& placement, NSView& containerView, CGFloat yOffset);
    // Presents the box (container coordinates) with its optional outline (box coordinates)
    // in the style of the settings.
    virtual void applyStyle(const std::optional<NSColor>& textColor, NSView& containerView,
                            const std::optional<CGPath>& path, const std::optional<BackdropBand>& firstBand,
                            const std::optional<BackdropBand>& lastBand, bool isRightToLeft,
                            std::optional<CGFloat> firstLineHeight, bool coversFirstLine, const CGRect& box);
    // Shapes the effect view to the outline (box coordinates, y down), or back to its rounded box.
    virtual void applyEffectMask(const std::optional<CGPath>& path, CGFloat height);
    // One panel per rectangle (container coordinates), directly below the overlay window, each
    // blurring what lies behind it; further panels hidden.
    virtual void showWindowServerBlurPanels(const std::vector<CGRect>& rects, const NSColor& tint, std::int32_t radius,
                                            NSView& containerView, NSWindow& window);
    virtual void hideWindowServerBlurPanels();

private:
    struct Region {
        CGRect rect;
        std::optional<CGPath> outline;
    };
    static std::optional<Region> selectRegion(const CGRect& box, const std::optional<CGPath>& path,
                                              const std::optional<BackdropBand>& firstBand,
                                              const std::optional<BackdropBand>& lastBand, bool isRightToLeft,
                                              bool coversFirstLine);
    enum class Keep { none, effect, glass, solid, blurred };
    void hideOthers(Keep keep);
    void presentVisualEffect(const Region& region);
    bool presentCustomBlur(const std::optional<NSColor>& textColor, NSView& containerView,
                           const std::optional<CGPath>& path, const std::optional<BackdropBand>& firstBand,
                           const std::optional<BackdropBand>& lastBand, bool isRightToLeft,
                           std::optional<CGFloat> firstLineHeight, bool coversFirstLine, const CGRect& box);
    void presentWindowServerBlur(const std::optional<NSColor>& textColor, NSView& containerView,
                                 const std::optional<BackdropBand>& firstBand,
                                 const std::optional<BackdropBand>& lastBand, bool isRightToLeft, const CGRect& box);

    std::shared_ptr<NSVisualEffectView> backdropEffectView_;
    std::shared_ptr<NSView> backdropGlassEffectView_;
    bool glassTried_ = false;
    std::shared_ptr<SolidBackdropView> solidBackdropView_;
    std::shared_ptr<BlurredBackdropView> blurredBackdropView_;
    std::vector<BlurPanel> cgsBlurPanels_;
};

// The window-server panels' tint: grey at alpha 0.005 when the tint alpha is not above 0 (so
// that the panel still draws something to blur), else black for a light text colour, white for
// a dark one, and by the view's appearance otherwise (black on dark), at the tint alpha.
NSColor windowServerBlurTint(const std::optional<NSColor>& textColor, const NSView& view);
// What lies on screen under the rectangle of the overlay's flipped root view, below the overlay
// window; none when screen capture is off or excluded for the frontmost application, or the
// view has no window on screen.
std::optional<CGImage> captureBehindOverlay(const NSView& view, const CGRect& rect);
// The image blurred by the blur radius setting, its edges kept; none on any failure.
std::optional<CGImage> gaussianBlurred(const CGImage& image);
// The mean grey (0 to 1) of the leading half of the image's top rows that one band of that
// height covers; none for an image under 2 × 1 pixels or an empty rectangle or band.
std::optional<double> leadingBandBrightness(const CGImage& image, bool isRightToLeft, const CGRect& rect,
                                            CGFloat bandHeight);
// The one Core Image context of the process.
const CIContext& backdropCIContext();

}  // namespace quillet
