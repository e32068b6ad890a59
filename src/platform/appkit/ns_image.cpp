/*
 * Builds still and animated images and paints them into the current graphics context. The
 * constructor settles the size, which animated() relies on when given none. draw() picks the light
 * or dark bitmap, then mirrors the axis if the context is flipped.
 */
#include "platform/appkit/ns_image.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_graphics_context.h"

namespace quillet {

NSImage::NSImage(CGImage image, CGSize size) : image_(std::move(image)), size_(size) {
    // Written as a negated test so that a NaN side, which compares false, also falls back to the
    // pixel size.
    if (!(size_.width > 0 && size_.height > 0) || !std::isfinite(size_.width) || !std::isfinite(size_.height)) {
        size_ = CGSize{static_cast<CGFloat>(image_.width()), static_cast<CGFloat>(image_.height())};
    }
}

std::optional<NSImage> NSImage::animated(std::vector<CGImage> frames, CGSize size) {
    if (frames.empty()) return std::nullopt;
    NSImage image(frames.front(), size);
    image.moreFrames_.assign(frames.begin() + 1, frames.end());
    return image;
}

const CGImage& NSImage::frame(std::size_t i) const {
    if (i == 0 || moreFrames_.empty()) return image_;
    // The first frame lives in image_, so frame i sits at i - 1: with 3 frames, i = 9 is cut to 2
    // and gives moreFrames_[1], the last.
    return moreFrames_[std::min(i, moreFrames_.size()) - 1];
}

void NSImage::draw(const CGRect& rect) const {
    const auto current = NSGraphicsContext::current();
    if (!current || rect.isEmpty() || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) ||
        !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) {
        return;
    }
    CGContext& context = current->cgContext();
    const CGImage& image = cgImage(darkImage_ && NSAppearance::current()->isDark());
    if (!current->isFlipped()) {
        context.draw(image, rect);
        return;
    }
    // In a flipped context the image's top row goes to the rectangle's smallest y.
    const CGRect r = rect.standardized();
    context.saveGState();
    // Together with the scale, y becomes minY + maxY - y, so a rectangle from 10 to 30 lands on
    // itself.
    context.translateBy(0, r.minY() + r.maxY());
    context.scaleBy(1, -1);
    context.draw(image, r);
    context.restoreGState();
}

}  // namespace quillet
