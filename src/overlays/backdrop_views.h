// The views that paint the backdrop under a single completion: a solid fill and a blurred,
// tinted copy of what lies behind, each inside an optional outline. Main thread only.
#pragma once

#include <optional>

#include "platform/appkit/cg_image.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

// Whether a text colour is a dark or a light grey, or a colour.
enum class TextColorTone { dark, light, chromatic };

// The colour in sRGB (unconverted when it cannot be): chromatic when its largest and smallest
// components differ by more than 0.15, else light when its luma is above 0.5, else dark.
TextColorTone classifyTextColor(const NSColor& color);

// One text line at an edge of the backdrop: for the first line, the distance from the box's
// leading edge to the line's text; for the last, from 3 points past the end of its text to the
// box's trailing edge; and the line's height.
struct BackdropBand {
    CGFloat inset = 0;
    CGFloat height = 0;
    bool isRightToLeft = false;
    friend bool operator==(const BackdropBand&, const BackdropBand&) = default;
};

class SolidBackdropView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }

    const std::optional<NSColor>& fillColor() const { return fillColor_; }
    // Marks the view for display unless the colour is unchanged.
    void setFillColor(std::optional<NSColor> color);
    // In the view's own coordinates; whoever changes it marks the view for display.
    const std::optional<CGPath>& clipPath() const { return clipPath_; }
    void setClipPath(std::optional<CGPath> path) { clipPath_ = std::move(path); }

    // The bounds inside the clip path, else a rounded box of radius 4, in the fill colour.
    void draw(const CGRect& dirtyRect) override;

private:
    std::optional<NSColor> fillColor_;
    std::optional<CGPath> clipPath_;
};

class BlurredBackdropView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }

    // Assignments mark nothing: the manager marks the view after each change.
    const std::optional<CGImage>& image() const { return image_; }
    void setImage(std::optional<CGImage> image) { image_ = std::move(image); }
    const std::optional<NSColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<NSColor> color) { tintColor_ = std::move(color); }
    const std::optional<CGPath>& clipPath() const { return clipPath_; }
    void setClipPath(std::optional<CGPath> path) { clipPath_ = std::move(path); }

    // The image over the bounds with the tint over it, inside the clip path, else inside a
    // rounded box of radius 4.
    void draw(const CGRect& dirtyRect) override;

private:
    std::optional<CGImage> image_;
    std::optional<NSColor> tintColor_;
    std::optional<CGPath> clipPath_;
};

}  // namespace quillet
