// NSImage: a picture of a size in points over one bitmap, drawn into the current graphics
// context. Main thread only.
#pragma once

#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet {

class NSImage {
public:
    // NSImage(cgImage:size:); a zero size takes the bitmap's pixels as points.
    NSImage(CGImage image, CGSize size);

    CGSize size() const { return size_; }
    const CGImage& cgImage() const { return image_; }
    // Draws the whole image scaled into the rectangle of the current context, upright in a
    // flipped context too; nothing without a current context or for a rectangle that is empty
    // or not finite.
    void draw(const CGRect& rect) const;

private:
    CGImage image_;
    CGSize size_;
};

}  // namespace quillet
