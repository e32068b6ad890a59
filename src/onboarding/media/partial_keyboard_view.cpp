#include "onboarding/media/partial_keyboard_view.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_gradient.h"

namespace quillet {

namespace {

constexpr CGSize kKeyboardSize{740, 345};

}  // namespace

PartialKeyboardView::PartialKeyboardView(std::shared_ptr<const KeyboardView::RowTable> rows)
    : NSView(CGRect(0, 0, 800, 200)),
      keyboardView_(
          std::make_shared<KeyboardView>(CGRect(0, 0, kKeyboardSize.width, kKeyboardSize.height), std::move(rows))),
      maskLayer_(std::make_shared<CALayer>()),
      keyboardSize_(kKeyboardSize),
      bottomFadeDistance_(120) {
    keyboardView_->setAutoresizingMask(NSView::maxXMargin | NSView::maxYMargin);
    keyboardView_->setWantsLayer(true);
    setUp();
}

void PartialKeyboardView::setUp() {
    setWantsLayer(true);
    layer()->setMasksToBounds(true);
    addSubview(keyboardView_);
    layer()->setMask(maskLayer_);
    updateLayout();
}

void PartialKeyboardView::layout() {
    NSView::layout();
    updateLayout();
}

void PartialKeyboardView::updateLayout() {
    const CGRect b = bounds();
    // The keyboard's top edge at the view's top edge (the view is not flipped).
    keyboardView_->setFrame(CGRect(0, b.height() - keyboardSize_.height, keyboardSize_.width, keyboardSize_.height));
    maskLayer_->setFrame(b);
    maskLayer_->setContents(makeMaskImage());
    setNeedsDisplay(true);
}

std::optional<CGImage> PartialKeyboardView::makeMaskImage() const {
    const CGRect b = bounds();
    const auto width = static_cast<std::int64_t>(b.width());
    const auto height = static_cast<std::int64_t>(b.height());
    if (width <= 0 || height <= 0) return std::nullopt;
    const auto& tab = keyboardView_->tabKey();
    if (!tab) return std::nullopt;
    auto context = CGContext::bitmap(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 8,
                                     CGColorSpace::deviceRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;

    // The spotlight: centred on the Tab key in this view's coordinates.
    const CGRect keyboard = keyboardView_->frame();
    const CGRect key = tab->frame();
    const CGPoint centre{keyboard.minX() + key.midX(), keyboard.minY() + key.midY()};
    const CGFloat inner = key.width();
    const CGFloat outer = std::max(2 * inner, b.width() - centre.x);

    const auto white = [](CGFloat alpha) { return CGColor::srgb(1, 1, 1, alpha); };
    const auto spotlight = CGGradient::make({white(1), white(0.1)}, {0, 1});
    const auto fade = CGGradient::make({white(1), white(0)}, {0, 1});
    if (!spotlight || !fade) return std::nullopt;

    // An ellipse twice as wide as high: opaque within the key's width of its centre, down to
    // 0.1 at the outer radius and 0.1 beyond.
    context->saveGState();
    context->translateBy(centre.x, centre.y);
    context->scaleBy(1, 0.5);
    context->drawRadialGradient(*spotlight, CGPoint{0, 0}, inner, CGPoint{0, 0}, outer,
                                drawsBeforeStartLocation | drawsAfterEndLocation);
    context->restoreGState();

    // Later drawing multiplies the alpha there: the bottom band and the right edge fade out.
    context->setBlendMode(CGBlendMode::destinationIn);
    context->drawLinearGradient(*fade, CGPoint{0, bottomFadeDistance_}, CGPoint{0, 0}, drawsBeforeStartLocation);
    context->drawLinearGradient(*fade, CGPoint{b.width() - 80, 0}, CGPoint{b.width() - 12, 0},
                                drawsBeforeStartLocation | drawsAfterEndLocation);
    return context->makeImage();
}

}  // namespace quillet
