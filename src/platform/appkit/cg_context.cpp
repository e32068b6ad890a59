#include "platform/appkit/cg_context.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillet {

// The pixels live in an RGBA image, premultiplied, whose byte order is the one CGImage keeps;
// a grey context turns its pixels to grey when an image is made.
struct CGContext::State {
    QImage pixels;
    CGColorSpace colorSpace = CGColorSpace::sRGB();
    CGImageAlphaInfo alphaInfo = CGImageAlphaInfo::none;
    QColor fill = QColor(0, 0, 0, 255);
};

namespace {

std::uint8_t channel(CGFloat value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::clamp<CGFloat>(value, 0, 1) * 255));
}

bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

QImage::Format formatOf(const CGImage& image) {
    if (image.colorSpace().model() == CGColorSpace::Model::monochrome) return QImage::Format_Grayscale8;
    switch (image.alphaInfo()) {
        case CGImageAlphaInfo::last:
            return QImage::Format_RGBA8888;
        case CGImageAlphaInfo::noneSkipLast:
            return QImage::Format_RGBX8888;
        default:
            return QImage::Format_RGBA8888_Premultiplied;
    }
}

}  // namespace

std::optional<CGContext> CGContext::bitmap(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                           const CGColorSpace& colorSpace, CGImageAlphaInfo alphaInfo) {
    constexpr std::size_t kLargest = 1 << 15;
    if (width == 0 || height == 0 || width > kLargest || height > kLargest || bitsPerComponent != 8) {
        return std::nullopt;
    }
    const bool grey = colorSpace.model() == CGColorSpace::Model::monochrome;
    if (alphaInfo != CGImageAlphaInfo::none && (grey || alphaInfo != CGImageAlphaInfo::premultipliedLast)) {
        return std::nullopt;
    }
    auto state = std::make_shared<State>();
    state->pixels = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888_Premultiplied);
    if (state->pixels.isNull()) return std::nullopt;
    state->pixels.fill(alphaInfo == CGImageAlphaInfo::none ? QColor(0, 0, 0, 255) : QColor(0, 0, 0, 0));
    state->colorSpace = colorSpace;
    state->alphaInfo = alphaInfo;
    return CGContext(std::move(state));
}

std::size_t CGContext::width() const { return static_cast<std::size_t>(state_->pixels.width()); }
std::size_t CGContext::height() const { return static_cast<std::size_t>(state_->pixels.height()); }
const CGColorSpace& CGContext::colorSpace() const { return state_->colorSpace; }

void CGContext::setFillColor(const CGColor& color) {
    const auto& rgb = color.rgbComponents();
    state_->fill = QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), channel(color.alpha()));
}

namespace {
// From the context's y-up coordinates to the image's rows, which run downwards.
QRectF deviceRect(const CGRect& r, int height) {
    const CGRect s = r.standardized();
    return QRectF(s.minX(), height - s.maxY(), s.size.width, s.size.height);
}
}  // namespace

void CGContext::fill(const CGRect& rect) {
    if (rect.isNull() || !finite(rect)) return;
    QPainter painter(&state_->pixels);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(deviceRect(rect, state_->pixels.height()), state_->fill);
}

void CGContext::draw(const CGImage& image, const CGRect& rect) {
    if (rect.isNull() || !finite(rect)) return;
    const QImage source(image.pixelData().data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                        static_cast<qsizetype>(image.bytesPerRow()), formatOf(image));
    QPainter painter(&state_->pixels);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(deviceRect(rect, state_->pixels.height()), source);
}

std::optional<CGImage> CGContext::makeImage() const {
    const QImage& pixels = state_->pixels;
    const auto width = static_cast<std::size_t>(pixels.width());
    const auto height = static_cast<std::size_t>(pixels.height());
    if (state_->colorSpace.model() == CGColorSpace::Model::monochrome) {
        const QImage grey = pixels.convertToFormat(QImage::Format_Grayscale8);
        Bytes out(width * height);
        for (std::size_t y = 0; y < height; ++y) {
            std::memcpy(out.data() + y * width, grey.constScanLine(static_cast<int>(y)), width);
        }
        return CGImage::make(width, height, width, std::move(out), CGImageAlphaInfo::none, state_->colorSpace);
    }
    const std::size_t rowBytes = width * 4;
    Bytes out(rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        std::memcpy(out.data() + y * rowBytes, pixels.constScanLine(static_cast<int>(y)), rowBytes);
    }
    const bool opaque = state_->alphaInfo == CGImageAlphaInfo::none;
    if (opaque) {
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    }
    return CGImage::make(width, height, rowBytes, std::move(out),
                         opaque ? CGImageAlphaInfo::noneSkipLast : CGImageAlphaInfo::premultipliedLast,
                         state_->colorSpace);
}

}  // namespace quillet
