#include "platform/appkit/cg_context.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/text/unicode.h"
#include "platform/appkit/text/text_engine_drawing.h"

namespace quillet {

// The pixels live in an RGBA image, premultiplied, whose byte order is the one CGImage keeps;
// a grey context turns its pixels to grey when an image is made.
struct CGContext::State {
    struct Graphics {
        CGAffineTransform ctm = CGAffineTransform::identity();
        QColor fill = QColor(0, 0, 0, 255);
        bool recordsText = true;
        CGInterpolationQuality interpolation = CGInterpolationQuality::defaultQuality;
        std::optional<QRectF> clip;  // in the image's pixels
    };
    QImage pixels;
    CGColorSpace colorSpace = CGColorSpace::sRGB();
    CGImageAlphaInfo alphaInfo = CGImageAlphaInfo::none;
    Graphics graphics;
    std::vector<Graphics> saved;
    std::vector<CGImage::TextAnnotation> annotations;

    // What an opaque paint covers loses the lines whose centre it hides.
    void cover(QRectF device) {
        if (graphics.clip) device = device.intersected(*graphics.clip);
        std::erase_if(annotations, [&](const CGImage::TextAnnotation& line) {
            return device.contains(QPointF(line.rect.midX(), line.rect.midY()));
        });
    }

    // A line drawn in these pixels, kept (clipped) when its centre is inside the image and the clip.
    void annotate(const QRectF& device, std::string string) {
        QRectF bounds(0, 0, pixels.width(), pixels.height());
        if (graphics.clip) bounds = bounds.intersected(*graphics.clip);
        if (!bounds.contains(device.center())) return;
        const QRectF kept = device.intersected(bounds);
        annotations.push_back({CGRect(kept.x(), kept.y(), kept.width(), kept.height()), std::move(string)});
    }

    QRectF visiblePart(const CGRect& rect) const;

    // A painter on the pixels, held to the clip.
    void begin(QPainter& painter) {
        painter.begin(&pixels);
        if (graphics.clip) painter.setClipRect(*graphics.clip);
    }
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

void CGContext::saveGState() { state_->saved.push_back(state_->graphics); }

void CGContext::restoreGState() {
    if (state_->saved.empty()) return;
    state_->graphics = state_->saved.back();
    state_->saved.pop_back();
}

void CGContext::translateBy(CGFloat x, CGFloat y) { state_->graphics.ctm = state_->graphics.ctm.translatedBy(x, y); }
void CGContext::scaleBy(CGFloat x, CGFloat y) { state_->graphics.ctm = state_->graphics.ctm.scaledBy(x, y); }
void CGContext::concatenate(const CGAffineTransform& transform) {
    state_->graphics.ctm = transform.concatenating(state_->graphics.ctm);
}
CGAffineTransform CGContext::ctm() const { return state_->graphics.ctm; }

void CGContext::setInterpolationQuality(CGInterpolationQuality quality) { state_->graphics.interpolation = quality; }
CGInterpolationQuality CGContext::interpolationQuality() const { return state_->graphics.interpolation; }

void CGContext::setFillColor(const CGColor& color) {
    const auto& rgb = color.rgbComponents();
    state_->graphics.fill = QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), channel(color.alpha()));
}

namespace {

bool finite(const CGAffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// User space to the image's rows, which run downwards from the top.
QTransform painterTransform(const CGAffineTransform& ctm, int height) {
    return QTransform(ctm.a, -ctm.b, ctm.c, -ctm.d, ctm.tx, height - ctm.ty);
}

}  // namespace

// The part of a user-space rectangle that can reach the pixels (with a pixel to spare), so
// that CGRect::infinite() and other huge rectangles stay in the painter's range. Empty when
// nothing is left or the transform cannot be inverted.
QRectF CGContext::State::visiblePart(const CGRect& rect) const {
    const QTransform toDevice = painterTransform(graphics.ctm, pixels.height());
    bool invertible = false;
    const QTransform toUser = toDevice.inverted(&invertible);
    if (!invertible) return {};
    const QRectF device(-1, -1, pixels.width() + 2, pixels.height() + 2);
    const QRectF reach = toUser.mapRect(device);
    const CGRect common = rect.intersection(CGRect(reach.x(), reach.y(), reach.width(), reach.height()));
    if (common.isNull() || common.isEmpty()) return {};
    return QRectF(common.minX(), common.minY(), common.width(), common.height());
}

void CGContext::clip(const CGRect& rect) {
    QRectF device;  // empty: nothing is drawn any more
    if (!rect.isNull() && finite(rect) && finite(state_->graphics.ctm)) {
        device = painterTransform(state_->graphics.ctm, state_->pixels.height()).mapRect(state_->visiblePart(rect));
    }
    auto& clip = state_->graphics.clip;
    clip = clip ? clip->intersected(device) : device;
}

void CGContext::fill(const CGRect& rect) {
    if (rect.isNull() || !finite(rect) || !finite(state_->graphics.ctm)) return;
    const QRectF user = state_->visiblePart(rect);
    if (user.isEmpty()) return;
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(painterTransform(state_->graphics.ctm, state_->pixels.height()));
    painter.fillRect(user, state_->graphics.fill);
    if (state_->graphics.fill.alpha() == 255) state_->cover(painter.transform().mapRect(user));
}

void CGContext::draw(const CGImage& image, const CGRect& rect) {
    if (rect.isNull() || !finite(rect) || !finite(state_->graphics.ctm)) return;
    const CGRect r = rect.standardized();
    QImage source(image.pixelData().data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                  static_cast<qsizetype>(image.bytesPerRow()), formatOf(image));
    // The image's first row goes to the rectangle's top, its greatest y.
    QTransform transform = painterTransform(state_->graphics.ctm, state_->pixels.height());
    transform = QTransform(1, 0, 0, -1, r.minX(), r.maxY()) * transform;
    const QRectF target = transform.mapRect(QRectF(0, 0, r.size.width, r.size.height));
    const CGInterpolationQuality quality = state_->graphics.interpolation;
    // Reduced at high quality: averaged to the pixels it covers first, then placed one to one.
    if (quality == CGInterpolationQuality::high && !transform.isRotating() && target.width() >= 1 &&
        target.height() >= 1 && (target.width() < source.width() || target.height() < source.height())) {
        const QSize reduced(static_cast<int>(std::lround(target.width())),
                            static_cast<int>(std::lround(target.height())));
        source = source.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Pixels that land one to one on whole pixels are copied, not resampled.
    const bool exact = !transform.isRotating() && target.width() == static_cast<qreal>(source.width()) &&
                       target.height() == static_cast<qreal>(source.height()) && target.x() == std::floor(target.x()) &&
                       target.y() == std::floor(target.y());
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact && quality != CGInterpolationQuality::none);
    painter.setTransform(transform);
    painter.drawImage(QRectF(0, 0, r.size.width, r.size.height), source);

    if (image.alphaInfo() == CGImageAlphaInfo::none || image.alphaInfo() == CGImageAlphaInfo::noneSkipLast) {
        state_->cover(target);
    }
    // The image's lines go where its pixels went, scaled with them.
    const QTransform fromPixels = QTransform::fromScale(r.size.width / static_cast<qreal>(image.width()),
                                                        r.size.height / static_cast<qreal>(image.height())) *
                                  transform;
    for (const CGImage::TextAnnotation& line : image.textAnnotations()) {
        state_->annotate(
            fromPixels.mapRect(QRectF(line.rect.minX(), line.rect.minY(), line.rect.width(), line.rect.height())),
            line.string);
    }
}

CGFloat CGContext::drawText(std::u16string_view text, const FontFace& face, CGFloat pointSize, const CGColor& color,
                            CGPoint baseline) {
    const CGAffineTransform& ctm = state_->graphics.ctm;
    if (!std::isfinite(baseline.x) || !std::isfinite(baseline.y) || !finite(ctm)) return 0;
    // Sizes follow the transform's scale; the glyphs keep upright in the bitmap.
    const CGFloat sx = std::hypot(ctm.a, ctm.b), sy = std::hypot(ctm.c, ctm.d);
    if (!(sx > 0) || !(sy > 0)) return 0;
    const CGPoint device = ctm.apply(baseline);
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QPointF origin(device.x, state_->pixels.height() - device.y);
    painter.translate(origin);
    painter.scale(sx, sy);
    const detail::PaintedLine painted = detail::paintTextLine(painter, text, face, pointSize, color);
    if (painted.advance > 0 && color.alpha() > 0 && state_->graphics.recordsText) {
        state_->annotate(QRectF(origin.x(), origin.y() - painted.ascent * sy, painted.advance * sx,
                                (painted.ascent + painted.descent) * sy),
                         unicode::fromUtf16(text));
    }
    return painted.advance;
}

void CGContext::setRecordsTextAnnotations(bool records) { state_->graphics.recordsText = records; }

void CGContext::addTextAnnotation(const CGRect& rect, std::string string) {
    if (rect.isNull() || !finite(rect) || !finite(state_->graphics.ctm)) return;
    const CGRect r = rect.standardized();
    const QRectF device = painterTransform(state_->graphics.ctm, state_->pixels.height())
                              .mapRect(QRectF(r.minX(), r.minY(), r.size.width, r.size.height));
    state_->annotate(device, std::move(string));
}

std::optional<CGImage> CGContext::withAnnotations(std::optional<CGImage> image) const {
    if (!image || state_->annotations.empty()) return image;
    return image->withTextAnnotations(state_->annotations);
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
        return withAnnotations(
            CGImage::make(width, height, width, std::move(out), CGImageAlphaInfo::none, state_->colorSpace));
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
    return withAnnotations(CGImage::make(width, height, rowBytes, std::move(out),
                                         opaque ? CGImageAlphaInfo::noneSkipLast : CGImageAlphaInfo::premultipliedLast,
                                         state_->colorSpace));
}

}  // namespace quillet
