/*
 * Rounds the edges in device space rather than origin and size, so that rectangles sharing an edge
 * still share it afterwards.
 */
#include "ui/pixel_aligned_rect.h"

#include <algorithm>
#include <cmath>

namespace quillet {

CGRect pixelAlignedRect(const CGContext& context, const CGRect& rect) {
    const CGAffineTransform toDevice = context.ctm();
    const CGRect device = toDevice.apply(rect);
    const CGFloat minX = std::round(device.minX());
    const CGFloat minY = std::round(device.minY());
    const CGFloat maxX = std::round(device.maxX());
    const CGFloat maxY = std::round(device.maxY());
    const CGRect aligned(minX, minY, std::max<CGFloat>(maxX - minX, 0), std::max<CGFloat>(maxY - minY, 0));
    // At scale 2, a right edge of 18.4 is 36.8 pixels, rounds to 37 and returns as 18.5.
    return toDevice.inverted().apply(aligned);
}

}  // namespace quillet
