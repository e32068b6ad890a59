// NSImageView: shows an image at its own size (scaled down to fit when larger), placed in the
// bounds by its alignment; an animated image plays its frames at ten a second on the media
// clock while the view animates. Main thread only.
#pragma once

#include <optional>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class NSImageView : public NSView {
public:
    // The platform's raw values.
    enum class ImageAlignment {
        alignCenter = 0,
        alignTop = 1,
        alignTopLeft = 2,
        alignTopRight = 3,
        alignLeft = 4,
        alignBottom = 5,
        alignBottomLeft = 6,
        alignBottomRight = 7,
        alignRight = 8,
    };
    static constexpr double kFramesPerSecond = 10;

    explicit NSImageView(CGRect frame = CGRect::zero()) : NSView(frame) {}
    // NSImageView(image:).
    static std::shared_ptr<NSImageView> withImage(std::optional<NSImage> image);

    const std::optional<NSImage>& image() const { return image_; }
    void setImage(std::optional<NSImage> image);
    ImageAlignment imageAlignment() const { return alignment_; }
    void setImageAlignment(ImageAlignment alignment);
    // A symbol image is drawn in this colour (resolved under the view's appearance) when set.
    const std::optional<NSColor>& contentTintColor() const { return contentTintColor_; }
    void setContentTintColor(std::optional<NSColor> color);
    bool animates() const { return animates_; }
    void setAnimates(bool animates);

    // The frame drawn now: 0 for a still image or while not animating.
    std::size_t currentFrameIndex() const;
    // Where the image lands in the bounds.
    CGRect imageRect() const;

    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;

protected:
    // The image as drawn: a symbol in the tint colour when there is one.
    std::optional<NSImage> tintedImage() const;

private:
    std::optional<NSImage> image_;
    ImageAlignment alignment_ = ImageAlignment::alignCenter;
    bool animates_ = true;
    std::optional<NSColor> contentTintColor_;
};

}  // namespace quillet
