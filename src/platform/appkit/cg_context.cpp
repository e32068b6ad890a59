/*
 * Draws into a bitmap with QPainter behind a Core Graphics style interface, and records which
 * lines of text ended up where. Callers work in user space with y upwards; painterTransform
 * combines the current transform with the flip to Qt's downward rows. Each drawing call opens a
 * short-lived painter through State::begin, which applies clip, alpha and blend mode, and then
 * sets its own transform. Paths are stored already transformed and are consumed by filling,
 * stroking or clipping. makeImage copies the pixels out and attaches the recorded lines, so the
 * context can go on drawing afterwards.
 */
#include "platform/appkit/cg_context.h"

#include <QtGui/QBrush>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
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
    // What saveGState and restoreGState copy as a whole. A field added here is saved
    // automatically; the path, the pixels and the annotations lie outside and survive a restore
    // unchanged.
    struct Graphics {
        CGAffineTransform ctm = CGAffineTransform::identity();
        QColor fill = QColor(0, 0, 0, 255);
        bool recordsText = true;
        CGInterpolationQuality interpolation = CGInterpolationQuality::defaultQuality;
        // No value means unclipped, while an empty rectangle means that nothing may be drawn. The
        // two must not be confused when testing it.
        std::optional<QRectF> clip;            // in the image's pixels
        std::optional<QPainterPath> clipPath;  // in the image's pixels, inside clip
        QColor stroke = QColor(0, 0, 0, 255);
        CGFloat lineWidth = 1;
        CGFloat alpha = 1;
        CGBlendMode blendMode = CGBlendMode::normal;
    };
    // Points are transformed when they are added, so changing the transform later does not move
    // them. Only the flip to image rows remains to be done when the path is used.
    CGMutablePath path;  // device space: origin bottom left, y up
    QImage pixels;
    CGColorSpace colorSpace = CGColorSpace::sRGB();
    CGImageAlphaInfo alphaInfo = CGImageAlphaInfo::none;
    Graphics graphics;
    std::vector<Graphics> saved;
    // Rectangles are in image pixels with rows downwards, unlike the path above.
    std::vector<CGImage::TextAnnotation> annotations;

    // What an opaque paint covers loses the lines whose centre it hides.
    void cover(QRectF device) {
        // Only full alpha with a replacing blend mode counts as covering. The callers have already
        // checked that the colour or the image itself is opaque.
        if (graphics.alpha < 1 ||
            (graphics.blendMode != CGBlendMode::normal && graphics.blendMode != CGBlendMode::copy)) {
            return;
        }
        if (graphics.clip) device = device.intersected(*graphics.clip);
        std::erase_if(annotations, [&](const CGImage::TextAnnotation& line) {
            return device.contains(QPointF(line.rect.midX(), line.rect.midY()));
        });
    }

    // A line drawn in these pixels, kept (clipped) when its centre is inside the image and the clip.
    void annotate(const QRectF& device, std::string string) {
        QRectF bounds(0, 0, pixels.width(), pixels.height());
        if (graphics.clip) bounds = bounds.intersected(*graphics.clip);
        // In an unclipped 100 by 50 image a line at x 60, y 10, 60 wide and 12 high has its centre
        // at (90, 16) and is kept with its width cut to 40. At x 80 the centre is at (110, 16) and
        // the line is dropped. With an empty clip no line is kept.
        if (!bounds.contains(device.center())) return;
        const QRectF kept = device.intersected(bounds);
        annotations.push_back({CGRect(kept.x(), kept.y(), kept.width(), kept.height()), std::move(string)});
    }

    QRectF visiblePart(const CGRect& rect) const;

    // A painter on the pixels, held to the clip.
    void begin(QPainter& painter) {
        // Both clips are in image pixels and Qt reads a clip in the coordinates in force when it
        // is set. They must therefore go in before a caller sets or changes the painter's
        // transform. The painter ends when the caller's local variable goes out of scope.
        painter.begin(&pixels);
        if (graphics.clip) painter.setClipRect(*graphics.clip);
        if (graphics.clipPath) painter.setClipPath(*graphics.clipPath, Qt::IntersectClip);
        painter.setOpacity(graphics.alpha);
        painter.setCompositionMode(compositionMode(graphics.blendMode));
    }

    static QPainter::CompositionMode compositionMode(CGBlendMode mode) {
        switch (mode) {
            case CGBlendMode::normal:
                return QPainter::CompositionMode_SourceOver;
            case CGBlendMode::clear:
                return QPainter::CompositionMode_Clear;
            case CGBlendMode::copy:
                return QPainter::CompositionMode_Source;
            case CGBlendMode::sourceIn:
                return QPainter::CompositionMode_SourceIn;
            case CGBlendMode::sourceAtop:
                return QPainter::CompositionMode_SourceAtop;
            case CGBlendMode::destinationIn:
                return QPainter::CompositionMode_DestinationIn;
            case CGBlendMode::destinationOut:
                return QPainter::CompositionMode_DestinationOut;
        }
        return QPainter::CompositionMode_SourceOver;
    }

    // The current path in the image's pixels (rows downwards).
    QPainterPath devicePath(CGPathFillRule rule) const;
};

namespace {

std::uint8_t channel(CGFloat value) {
    // NaN and infinities become 0, because rounding them to an integer has no defined result.
    // Other values are clamped first: 0.5 gives 127.5 and rounds to 128, and 1.7 gives 255.
    if (!std::isfinite(value)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::clamp<CGFloat>(value, 0, 1) * 255));
}

bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Tells Qt how to read the image's bytes in place. The difference matters for alpha: last means
// colours not yet multiplied by it, noneSkipLast means a fourth byte to ignore.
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
    // 32768 pixels a side. The limit keeps the casts to int below in range, and a row of four-byte
    // pixels takes at most 131072 bytes.
    constexpr std::size_t kLargest = 1 << 15;
    if (width == 0 || height == 0 || width > kLargest || height > kLargest || bitsPerComponent != 8) {
        return std::nullopt;
    }
    const bool grey = colorSpace.model() == CGColorSpace::Model::monochrome;
    // Three combinations pass: grey without alpha, colour without alpha, and colour with
    // premultiplied alpha last. Everything else is refused here, so makeImage only has to tell
    // these apart.
    if (alphaInfo != CGImageAlphaInfo::none && (grey || alphaInfo != CGImageAlphaInfo::premultipliedLast)) {
        return std::nullopt;
    }
    auto state = std::make_shared<State>();
    state->pixels = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888_Premultiplied);
    // Qt returns a null image when it cannot allocate the pixels.
    if (state->pixels.isNull()) return std::nullopt;
    // A new QImage holds uninitialised memory, so it has to be filled: opaque black without alpha,
    // fully transparent with it.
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
    // A restore without a matching save leaves the current state alone.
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
    // With the identity transform and a height of 100, the user point (10, 20) lands at (10, 80).
    // The second and fourth entries are negated because they produce the vertical coordinate,
    // which is subtracted from the height.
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
    // The spare pixel keeps the cut edges outside the bitmap, where their antialiasing cannot
    // show. A 100 by 50 bitmap gives -1 to 101 across; under a scale of 2 that is -0.5 to 50.5 in
    // user space, and a huge rectangle is cut to it.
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
    // A clip can only shrink. The way back to a larger one is restoreGState, which brings back the
    // saved value. A null or non-finite rectangle leaves device empty and so shuts off drawing
    // until then.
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
    // A translucent colour lets the text beneath show through, so its lines stay recorded. The
    // rectangle is passed in image pixels, as the annotations are.
    if (state_->graphics.fill.alpha() == 255) state_->cover(painter.transform().mapRect(user));
}

void CGContext::draw(const CGImage& image, const CGRect& rect) {
    if (rect.isNull() || !finite(rect) || !finite(state_->graphics.ctm)) return;
    const CGRect r = rect.standardized();
    // This QImage only wraps the image's bytes without copying them, so image has to stay alive
    // until the drawing below is done.
    QImage source(image.pixelData().data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                  static_cast<qsizetype>(image.bytesPerRow()), formatOf(image));
    // The image's first row goes to the rectangle's top, its greatest y.
    QTransform transform = painterTransform(state_->graphics.ctm, state_->pixels.height());
    // Sets up a local frame whose origin is the rectangle's top left corner and whose y runs
    // downwards, as the image's rows do. Local (0, 0) becomes user (minX, maxY), and the transform
    // built above takes it on to pixels.
    transform = QTransform(1, 0, 0, -1, r.minX(), r.maxY()) * transform;
    const QRectF target = transform.mapRect(QRectF(0, 0, r.size.width, r.size.height));
    const CGInterpolationQuality quality = state_->graphics.interpolation;
    // Reduced at high quality: averaged to the pixels it covers first, then placed one to one.
    if (quality == CGInterpolationQuality::high && !transform.isRotating() && target.width() >= 1 &&
        target.height() >= 1 && (target.width() < source.width() || target.height() < source.height())) {
        // A 200 by 100 image drawn onto 50 by 25 pixels becomes a 50 by 25 source here. If it also
        // lands on whole pixels, the exact test below then holds and it is not smoothed a second
        // time. The condition's lower bound of one pixel keeps either side from rounding to zero.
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
    // Smoothing pixels that already match the target grid could only blur them, and a quality of
    // none asks for hard edges when scaling.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact && quality != CGInterpolationQuality::none);
    painter.setTransform(transform);
    painter.drawImage(QRectF(0, 0, r.size.width, r.size.height), source);

    if (image.alphaInfo() == CGImageAlphaInfo::none || image.alphaInfo() == CGImageAlphaInfo::noneSkipLast) {
        // This has to come before the image's own lines are added below, or the image would erase
        // them as covered.
        state_->cover(target);
    }
    // The image's lines go where its pixels went, scaled with them.
    const QTransform fromPixels = QTransform::fromScale(r.size.width / static_cast<qreal>(image.width()),
                                                        r.size.height / static_cast<qreal>(image.height())) *
                                  transform;
    // The scale in fromPixels uses the image's own size rather than that of source, which may have
    // been reduced above; the lines are measured in the original pixels.
    for (const CGImage::TextAnnotation& line : image.textAnnotations()) {
        state_->annotate(
            fromPixels.mapRect(QRectF(line.rect.minX(), line.rect.minY(), line.rect.width(), line.rect.height())),
            line.string);
    }
}

CGFloat CGContext::drawText(std::u16string_view text, const FontFace& face, CGFloat pointSize, const CGColor& color,
                            CGPoint baseline, std::optional<bool> rightToLeft) {
    const CGAffineTransform& ctm = state_->graphics.ctm;
    if (!std::isfinite(baseline.x) || !std::isfinite(baseline.y) || !finite(ctm)) return 0;
    // Sizes follow the transform's scale; the glyphs keep upright in the bitmap.
    const CGFloat sx = std::hypot(ctm.a, ctm.b), sy = std::hypot(ctm.c, ctm.d);
    // sx and sy are the lengths of the transformed unit vectors, so they carry no sign or angle: a
    // flipped transform with d of -1 still gives 1 and the text is not mirrored. Zero means the
    // plane has collapsed, and the negated test catches NaN too.
    if (!(sx > 0) || !(sy > 0)) return 0;
    const CGPoint device = ctm.apply(baseline);
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QPointF origin(device.x, state_->pixels.height() - device.y);
    painter.translate(origin);
    painter.scale(sx, sy);
    const detail::PaintedLine painted = detail::paintTextLine(painter, text, face, pointSize, color, rightToLeft);
    if (painted.advance > 0 && color.alpha() > 0 && state_->graphics.recordsText) {
        // The line's metrics are in units before scaling, so they are multiplied here. An advance
        // of 30 at a scale of 2 records a box 60 pixels wide, which starts at the ascent above the
        // baseline and reaches down to the descent.
        state_->annotate(QRectF(origin.x(), origin.y() - painted.ascent * sy, painted.advance * sx,
                                (painted.ascent + painted.descent) * sy),
                         unicode::fromUtf16(text));
    }
    // Returned unscaled, so a caller can add it to the x of the next baseline in user space.
    return painted.advance;
}

namespace detail {
QPainterPath toQPainterPath(const CGPath& path, CGPathFillRule rule);
}

QPainterPath CGContext::State::devicePath(CGPathFillRule rule) const {
    // The path already includes the user transform, so only the vertical flip is applied. Callers
    // must paint the result without setting the painter's transform, or it would be transformed
    // twice.
    return QTransform(1, 0, 0, -1, 0, pixels.height()).map(detail::toQPainterPath(path, rule));
}

void CGContext::setStrokeColor(const CGColor& color) {
    const auto& rgb = color.rgbComponents();
    state_->graphics.stroke = QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), channel(color.alpha()));
}

void CGContext::setLineWidth(CGFloat width) {
    // A refused value keeps the previous width. Zero is accepted, and strokePath then draws
    // nothing.
    if (std::isfinite(width) && width >= 0) state_->graphics.lineWidth = width;
}

void CGContext::setAlpha(CGFloat alpha) {
    if (std::isfinite(alpha)) state_->graphics.alpha = std::clamp<CGFloat>(alpha, 0, 1);
}

void CGContext::setBlendMode(CGBlendMode mode) { state_->graphics.blendMode = mode; }

void CGContext::beginPath() { state_->path = CGMutablePath(); }

// Uses the transform in force now: under a scale of 2 the point (10, 5) is stored as (20, 10) and
// stays there whatever the transform becomes later.
void CGContext::move(CGPoint to) { state_->path.move(state_->graphics.ctm.apply(to)); }

void CGContext::addLine(CGPoint to) { state_->path.addLine(state_->graphics.ctm.apply(to)); }

void CGContext::addRect(const CGRect& rect) { state_->path.addPath(CGPath::rect(rect), state_->graphics.ctm); }

void CGContext::addEllipse(const CGRect& rect) { state_->path.addPath(CGPath::ellipse(rect), state_->graphics.ctm); }

void CGContext::addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    // Built in user space from the current point there, then moved to device space.
    const CGAffineTransform& ctm = state_->graphics.ctm;
    CGMutablePath arc;
    // The stored point is in device space but the arc is built in user space, so it has to be
    // taken back: under a scale of 2 a stored (20, 10) becomes (10, 5). Working in user space lets
    // an uneven scale turn the arc into an elliptical one.
    if (!state_->path.isEmpty()) arc.move(ctm.inverted().apply(state_->path.currentPoint()));
    arc.addArc(center, radius, startAngle, endAngle, clockwise);
    appendUserPath(arc, !state_->path.isEmpty());
}

void CGContext::addArc(CGPoint tangent1End, CGPoint tangent2End, CGFloat radius) {
    const CGAffineTransform& ctm = state_->graphics.ctm;
    CGMutablePath arc;
    if (!state_->path.isEmpty()) arc.move(ctm.inverted().apply(state_->path.currentPoint()));
    arc.addArc(tangent1End, tangent2End, radius);
    appendUserPath(arc, !state_->path.isEmpty());
}

void CGContext::appendUserPath(const CGPath& userPath, bool continues) {
    // From here on the points are in device space and go into the path directly; passing them
    // through move or addLine of the context would apply the transform again.
    const CGPath device = userPath.copy(state_->graphics.ctm);
    const auto& elements = device.elements();
    // The leading move only restates the current point of a path that goes on.
    for (std::size_t i = continues ? 1 : 0; i < elements.size(); ++i) {
        const CGPathElement& e = elements[i];
        switch (e.type) {
            case CGPathElement::Type::moveToPoint:
                state_->path.move(e.points[0]);
                break;
            case CGPathElement::Type::addLineToPoint:
                state_->path.addLine(e.points[0]);
                break;
            case CGPathElement::Type::addQuadCurveToPoint:
                // An element lists its control points first and its end point last, while the
                // path's curve calls take the end point first.
                state_->path.addQuadCurve(e.points[1], e.points[0]);
                break;
            case CGPathElement::Type::addCurveToPoint:
                state_->path.addCurve(e.points[2], e.points[0], e.points[1]);
                break;
            case CGPathElement::Type::closeSubpath:
                state_->path.closeSubpath();
                break;
        }
    }
}

void CGContext::addPath(const CGPath& path) { state_->path.addPath(path, state_->graphics.ctm); }

void CGContext::closePath() { state_->path.closeSubpath(); }

bool CGContext::isPathEmpty() const { return state_->path.isEmpty(); }

void CGContext::fillPath(CGPathFillRule rule) {
    const QPainterPath device = state_->devicePath(rule);
    // Emptied before the early return, so a path that paints nothing is still used up and cannot
    // leak into the next one.
    state_->path = CGMutablePath();
    if (device.isEmpty() || !finite(state_->graphics.ctm)) return;
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(device, state_->graphics.fill);
}

void CGContext::strokePath() {
    const QPainterPath device = state_->devicePath(CGPathFillRule::winding);
    state_->path = CGMutablePath();
    const CGAffineTransform& ctm = state_->graphics.ctm;
    if (device.isEmpty() || !finite(ctm)) return;
    // The width follows the transform's scale (its area factor, for uneven scales).
    const CGFloat width = state_->graphics.lineWidth * std::sqrt(std::abs(ctm.a * ctm.d - ctm.b * ctm.c));
    // A scale of 2 across and 8 down has an area factor of 16, whose root 4 turns a line width of
    // 1 into 4 pixels. Zero must stop here, because Qt draws a pen of width 0 as a one-pixel line.
    if (!(width > 0)) return;
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(state_->graphics.stroke);
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.strokePath(device, pen);
}

void CGContext::stroke(const CGRect& rect) {
    if (rect.isNull() || !finite(rect)) return;
    // strokePath consumes the current path, so a path the caller is still building is put aside
    // and brought back afterwards.
    CGMutablePath saved = state_->path;
    state_->path = CGMutablePath();
    addRect(rect);
    strokePath();
    state_->path = std::move(saved);
}

void CGContext::clip(CGPathFillRule rule) {
    QPainterPath device = state_->devicePath(rule);
    state_->path = CGMutablePath();
    auto& graphics = state_->graphics;
    // Kept apart from the rectangular clip; State::begin applies both, so drawing is held to their
    // intersection.
    graphics.clipPath = graphics.clipPath ? graphics.clipPath->intersected(device) : device;
}

// Affects only what drawText records by itself. addTextAnnotation ignores it, so a caller can
// switch this off and supply its own string for what it draws.
void CGContext::setRecordsTextAnnotations(bool records) { state_->graphics.recordsText = records; }

void CGContext::addTextAnnotation(const CGRect& rect, std::string string) {
    if (rect.isNull() || !finite(rect) || !finite(state_->graphics.ctm)) return;
    // A negative width or height is turned round first, so that the box and its centre are
    // computed from ordinary edges.
    const CGRect r = rect.standardized();
    const QRectF device = painterTransform(state_->graphics.ctm, state_->pixels.height())
                              .mapRect(QRectF(r.minX(), r.minY(), r.size.width, r.size.height));
    state_->annotate(device, std::move(string));
}

std::optional<CGGradient> CGGradient::make(std::vector<CGColor> colors, std::vector<CGFloat> locations) {
    // Refusing an empty list here is what lets setStops read the first and last stop without
    // checking.
    if (colors.empty() || (!locations.empty() && locations.size() != colors.size())) return std::nullopt;
    std::vector<std::pair<CGFloat, CGColor>> stops;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Without locations the colours are spread evenly: three of them land at 0, 0.5 and 1. A
        // single colour goes to 0, which avoids dividing by zero.
        CGFloat at =
            locations.empty() ? (colors.size() == 1 ? 0 : static_cast<CGFloat>(i) / (colors.size() - 1)) : locations[i];
        at = std::isfinite(at) ? std::clamp<CGFloat>(at, 0, 1) : 0;
        stops.emplace_back(at, colors[i]);
    }
    // The sort is stable so that colours sharing a location keep the order given. Two stops at 0.5
    // make a hard edge, and swapping them would change which colour lies on which side.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return CGGradient(std::move(stops));
}

namespace {

QColor qColor(const CGColor& color) {
    const auto& rgb = color.rgbComponents();
    return QColor::fromRgbF(static_cast<float>(std::clamp<CGFloat>(rgb[0], 0, 1)),
                            static_cast<float>(std::clamp<CGFloat>(rgb[1], 0, 1)),
                            static_cast<float>(std::clamp<CGFloat>(rgb[2], 0, 1)),
                            static_cast<float>(std::clamp<CGFloat>(color.alpha(), 0, 1)));
}

void setStops(QGradient& q, const CGGradient& gradient) {
    QGradientStops stops;
    // Stops at 0.25 and 0.75 come out as 0, 0.25, 0.75 and 1, with the outer two repeating their
    // neighbours' colours.
    for (const auto& [at, color] : gradient.stops()) stops.append({at, qColor(color)});
    // Qt wants the axis covered from 0 to 1; the end colours hold beyond the outer stops.
    if (stops.front().first > 0) stops.prepend({0, stops.front().second});
    if (stops.back().first < 1) stops.append({1, stops.back().second});
    q.setStops(stops);
    q.setSpread(QGradient::PadSpread);
}

}  // namespace

void CGContext::drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, std::uint32_t options) {
    const CGAffineTransform& ctm = state_->graphics.ctm;
    if (!finite(ctm) || !std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(end.x) ||
        !std::isfinite(end.y)) {
        return;
    }
    const CGFloat dx = end.x - start.x, dy = end.y - start.y;
    const CGFloat length = std::hypot(dx, dy);
    // Without a length there is no direction, and the division below would fail.
    if (!(length > 0)) return;
    const QTransform toDevice = painterTransform(ctm, state_->pixels.height());
    bool invertible = false;
    const QTransform toUser = toDevice.inverted(&invertible);
    if (!invertible) return;
    // The band of the axis that is painted: the whole plane reaches at most the bitmap's extent.
    const QRectF reach = toUser.mapRect(QRectF(-1, -1, state_->pixels.width() + 2, state_->pixels.height() + 2));
    // Long enough to pass the visible area from start in any direction. For a 100 by 50 bitmap
    // without a transform, from (20, 0) to (80, 0), it is about 114.5 for the diagonal, 39.1 to
    // the centre and 60 for the length, 213.5 in all.
    const CGFloat far = std::hypot(reach.width(), reach.height()) +
                        std::hypot(start.x - reach.center().x(), start.y - reach.center().y()) + length;
    const CGFloat ux = dx / length, uy = dy / length;
    // Distances along the axis from start. Without options the band covers exactly 0 to length; an
    // option pushes its own side out past the bitmap, where the end colour continues.
    const CGFloat from = (options & drawsBeforeStartLocation) ? -far : 0;
    const CGFloat to = (options & drawsAfterEndLocation) ? far : length;
    const QPointF a(start.x + ux * from, start.y + uy * from), b(start.x + ux * to, start.y + uy * to);
    // The axis direction turned by a right angle. From (0, 0) to (3, 4) the unit vector is (0.6,
    // 0.8) and side is (-0.8, 0.6) times far, so the band spans the bitmap across the axis.
    const QPointF side(-uy * far, ux * far);
    QPolygonF band;
    band << a + side << b + side << b - side << a - side;

    QLinearGradient q(QPointF(start.x, start.y), QPointF(end.x, end.y));
    setStops(q, gradient);
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(toDevice);
    // The default pen would draw an outline round the band.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(q));
    painter.drawPolygon(band);
}

void CGContext::drawRadialGradient(const CGGradient& gradient, CGPoint startCenter, CGFloat startRadius,
                                   CGPoint endCenter, CGFloat endRadius, std::uint32_t options) {
    const CGAffineTransform& ctm = state_->graphics.ctm;
    if (!finite(ctm) || !std::isfinite(startCenter.x) || !std::isfinite(startCenter.y) || !std::isfinite(endCenter.x) ||
        !std::isfinite(endCenter.y) || !std::isfinite(startRadius) || !std::isfinite(endRadius) || startRadius < 0 ||
        endRadius < 0 || (startRadius == 0 && endRadius == 0)) {
        return;
    }
    const QTransform toDevice = painterTransform(ctm, state_->pixels.height());
    bool invertible = false;
    const QTransform toUser = toDevice.inverted(&invertible);
    if (!invertible) return;
    const QRectF reach = toUser.mapRect(QRectF(-1, -1, state_->pixels.width() + 2, state_->pixels.height() + 2));
    // Location 0 on the start circle (Qt's focal circle), 1 on the end circle.
    const QPointF c0(startCenter.x, startCenter.y), c1(endCenter.x, endCenter.y);
    QRadialGradient q(c1, endRadius, c0, startRadius);
    setStops(q, gradient);
    QPainterPath area;
    // Starts from everything visible, widened to hold both circles whole; each zero-size rectangle
    // at a centre grows by its radius into the circle's bounding square. The steps below cut away
    // what the options do not ask for.
    area.addRect(reach.united(QRectF(c0, c0).adjusted(-startRadius, -startRadius, startRadius, startRadius))
                     .united(QRectF(c1, c1).adjusted(-endRadius, -endRadius, endRadius, endRadius)));
    // With a shared centre and radii of 10 and 40, no options leave the ring between the circles.
    // drawsBeforeStartLocation alone leaves the whole disc of radius 40, and both options leave
    // the full area. A start radius of 0 has no inside to remove.
    if (!(options & drawsAfterEndLocation)) {
        QPainterPath outer;
        outer.addEllipse(c1, endRadius, endRadius);
        area = area.intersected(outer);
    }
    if (!(options & drawsBeforeStartLocation) && startRadius > 0) {
        QPainterPath inner;
        inner.addEllipse(c0, startRadius, startRadius);
        area = area.subtracted(inner);
    }
    QPainter painter;
    state_->begin(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(toDevice);
    painter.fillPath(area, QBrush(q));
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
            // Qt pads each row to a multiple of four bytes while the output is packed: a grey row
            // 5 pixels wide takes 8 bytes there and 5 here. One copy of the whole block would
            // shift the rows.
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
        // Blend modes such as clear can lower the alpha even in a context made without one, so the
        // fourth byte of each pixel is set back to 255.
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    }
    return withAnnotations(CGImage::make(width, height, rowBytes, std::move(out),
                                         opaque ? CGImageAlphaInfo::noneSkipLast : CGImageAlphaInfo::premultipliedLast,
                                         state_->colorSpace));
}

}  // namespace quillet
