/*
 * Places and draws one image inside a view. The setters store their value and mark the view for
 * redraw; draw then takes the image through tintedImage, picks a frame from the media clock and
 * paints it into imageRect. No playback position is kept, so equal clock times give equal frames.
 */
#include "platform/appkit/ns_image_view.h"

#include <algorithm>
#include <cmath>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

std::shared_ptr<NSImageView> NSImageView::withImage(std::optional<NSImage> image) {
    auto view = std::make_shared<NSImageView>();
    view->setImage(std::move(image));
    return view;
}

void NSImageView::setImage(std::optional<NSImage> image) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    image_ = std::move(image);
    // The intrinsic size is the image's own, so a new image can change the layout; alignment and
    // tint cannot.
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSImageView::setImageAlignment(ImageAlignment alignment) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void NSImageView::setAnimates(bool animates) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    animates_ = animates;
    setNeedsDisplay(true);
}

std::size_t NSImageView::currentFrameIndex() const {
    if (!image_ || !animates_ || image_->frameCount() < 2) return 0;
    // At 2.37 s the product 23.7 floors to 23, and 23 mod 5 frames gives frame 3. The clamp to
    // zero keeps the unsigned cast valid.
    const double frames = std::floor(std::max(0.0, CACurrentMediaTime()) * kFramesPerSecond);
    return static_cast<std::size_t>(std::fmod(frames, static_cast<double>(image_->frameCount())));
}

CGRect NSImageView::imageRect() const {
    if (!image_) return CGRect::zero();
    const CGRect b = bounds();
    CGSize size = image_->size();
    if (size.width > b.width() || size.height > b.height()) {
        // The smaller ratio fits both sides and keeps the proportions: 40 by 20 in 20 by 20 bounds
        // gets k = min(0.5, 1) = 0.5 and becomes 20 by 10.
        const CGFloat k = std::min(b.width() / size.width, b.height() / size.height);
        size = CGSize{size.width * k, size.height * k};
    }
    // Centred first; an edge alignment then replaces one coordinate and a corner both, so
    // alignLeft keeps the centred y.
    CGFloat x = b.midX() - size.width / 2, y = b.midY() - size.height / 2;
    using A = ImageAlignment;
    // In y-up coordinates the top edge is the bounds' maximum y.
    if (alignment_ == A::alignLeft || alignment_ == A::alignTopLeft || alignment_ == A::alignBottomLeft) x = b.minX();
    if (alignment_ == A::alignRight || alignment_ == A::alignTopRight || alignment_ == A::alignBottomRight) {
        x = b.maxX() - size.width;
    }
    if (alignment_ == A::alignTop || alignment_ == A::alignTopLeft || alignment_ == A::alignTopRight) {
        y = isFlipped() ? b.minY() : b.maxY() - size.height;
    }
    if (alignment_ == A::alignBottom || alignment_ == A::alignBottomLeft || alignment_ == A::alignBottomRight) {
        y = isFlipped() ? b.maxY() - size.height : b.minY();
    }
    return CGRect(x, y, size.width, size.height);
}

CGSize NSImageView::intrinsicContentSize() const {
    if (!image_) return CGSize{noIntrinsicMetric, noIntrinsicMetric};
    return image_->size();
}

void NSImageView::setContentTintColor(std::optional<NSColor> color) {
    if (color == contentTintColor_) return;
    contentTintColor_ = std::move(color);
    setNeedsDisplay(true);
}

std::optional<NSImage> NSImageView::tintedImage() const {
    if (!image_) return std::nullopt;
    if (contentTintColor_ && image_->symbolName()) {
        // draw asks for a frame without naming an appearance, so a dynamic colour is settled as
        // light or dark here.
        return image_->withSymbolConfiguration(contentTintColor_->resolved(effectiveAppearance()->isDark()));
    }
    return image_;
}

void NSImageView::draw(const CGRect&) {
    const auto image = tintedImage();
    if (!image) return;
    NSImage(image->frame(currentFrameIndex()), image->size()).draw(imageRect());
}

}  // namespace quillet
