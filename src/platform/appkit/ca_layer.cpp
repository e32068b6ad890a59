#include "platform/appkit/ca_layer.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/core_image.h"

namespace quillet {

namespace {

bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

void CALayer::setContentsScale(CGFloat scale) {
    if (std::isfinite(scale) && scale > 0) contentsScale_ = scale;
}

void CALayer::setTransform(const CGAffineTransform& t) {
    if (std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.tx) &&
        std::isfinite(t.ty)) {
        transform_ = t;
    }
}

void CALayer::setAnchorPoint(CGPoint point) {
    if (std::isfinite(point.x) && std::isfinite(point.y)) anchorPoint_ = point;
}

void CALayer::setShadowOpacity(float opacity) {
    shadowOpacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0F, 1.0F) : 0.0F;
}

void CALayer::setShadowOffset(CGSize offset) {
    if (std::isfinite(offset.width) && std::isfinite(offset.height)) shadowOffset_ = offset;
}

void CALayer::setShadowRadius(CGFloat radius) {
    shadowRadius_ = std::isfinite(radius) ? std::max<CGFloat>(radius, 0) : 0;
}

std::optional<CGRect> CALayer::contentsRect() const {
    if (!contents_ || contents_->width() == 0 || contents_->height() == 0) return std::nullopt;
    const CGRect b = bounds();
    const CGFloat w = static_cast<CGFloat>(contents_->width()), h = static_cast<CGFloat>(contents_->height());
    using G = CALayerContentsGravity;
    switch (contentsGravity_) {
        case G::resize:
            return b;
        case G::resizeAspect:
        case G::resizeAspectFill: {
            const CGFloat sx = b.width() / w, sy = b.height() / h;
            const CGFloat k = contentsGravity_ == G::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
            return CGRect(b.midX() - w * k / 2, b.midY() - h * k / 2, w * k, h * k);
        }
        default:
            break;
    }
    // The image keeps its size in points.
    const CGFloat pw = w / contentsScale_, ph = h / contentsScale_;
    CGFloat x = b.midX() - pw / 2, y = b.midY() - ph / 2;
    switch (contentsGravity_) {
        case G::left:
        case G::topLeft:
        case G::bottomLeft:
            x = b.minX();
            break;
        case G::right:
        case G::topRight:
        case G::bottomRight:
            x = b.maxX() - pw;
            break;
        default:
            break;
    }
    switch (contentsGravity_) {
        case G::top:
        case G::topLeft:
        case G::topRight:
            y = b.maxY() - ph;
            break;
        case G::bottom:
        case G::bottomLeft:
        case G::bottomRight:
            y = b.minY();
            break;
        default:
            break;
    }
    return CGRect(x, y, pw, ph);
}

CALayer::~CALayer() {
    for (const auto& layer : sublayers_) layer->superlayer_ = nullptr;
}

void CALayer::setFrame(const CGRect& frame) {
    if (finite(frame)) frame_ = frame.standardized();
}

void CALayer::setCornerRadius(CGFloat radius) {
    cornerRadius_ = std::isfinite(radius) ? std::max<CGFloat>(radius, 0) : 0;
}

void CALayer::setBorderWidth(CGFloat width) { borderWidth_ = std::isfinite(width) ? std::max<CGFloat>(width, 0) : 0; }

void CALayer::setOpacity(float opacity) { opacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0F, 1.0F) : 1.0F; }

void CALayer::addSublayer(std::shared_ptr<CALayer> layer) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
}

void CALayer::removeFromSuperlayer() {
    if (!superlayer_) return;
    const auto keep = shared_from_this();
    std::erase_if(superlayer_->sublayers_, [&](const std::shared_ptr<CALayer>& l) { return l.get() == this; });
    superlayer_ = nullptr;
}

CGPath CALayer::boundsPath() const { return CGPath::roundedRect(bounds(), cornerRadius_, cornerRadius_); }

void CALayer::clipToBounds(CGContext& context) const {
    if (!masksToBounds()) return;
    context.beginPath();
    context.addPath(boundsPath());
    context.clip(CGPathFillRule::winding);
}

void CALayer::clipToMask(CGContext& context) const {
    if (mask_) {
        context.beginPath();
        if (const auto* shape = dynamic_cast<const CAShapeLayer*>(mask_.get())) {
            context.addPath(
                shape->path().copy(CGAffineTransform::translation(mask_->frame().minX(), mask_->frame().minY())));
            context.clip(shape->fillRule());
        } else {
            context.addPath(
                mask_->boundsPath().copy(CGAffineTransform::translation(mask_->frame().minX(), mask_->frame().minY())));
            context.clip(CGPathFillRule::winding);
        }
    }
}

void CALayer::renderContents(CGContext& context, CGFloat alpha) const {
    if (bounds().isEmpty()) return;
    if (backgroundColor_) {
        context.setFillColor(backgroundColor_->copy(backgroundColor_->alpha() * alpha));
        context.beginPath();
        context.addPath(boundsPath());
        context.fillPath();
    }
    if (const auto rect = contentsRect()) {
        context.saveGState();
        context.setAlpha(alpha);
        // Upright in the bitmap whichever way this layer's y runs.
        if (context.ctm().d < 0) {
            context.translateBy(0, rect->minY() + rect->maxY());
            context.scaleBy(1, -1);
        }
        context.draw(*contents_, *rect);
        context.restoreGState();
    }
}

void CALayer::renderShadow(CGContext& context, CGFloat alpha) const {
    const CGFloat opacity = static_cast<CGFloat>(shadowOpacity_) * alpha * shadowColor_.alpha();
    if (!(opacity > 0) || bounds().isEmpty()) return;
    const CGAffineTransform ctm = context.ctm();
    CGRect shape = shadowPath_ ? shadowPath_->boundingBox() : bounds();
    if (!shadowPath_) {
        for (const auto& layer : sublayers_) shape = shape.unionWith(layer->frame());
    }
    if (shape.isNull() || shape.isEmpty()) return;
    const CGFloat deviceScale = std::sqrt(std::abs(ctm.a * ctm.d - ctm.b * ctm.c));
    const CGFloat sigma = shadowRadius_ / 2 * deviceScale;
    const CGFloat pad = std::ceil(3 * sigma) + 1;
    const CGRect device = ctm.apply(shape).integral().insetBy(-pad, -pad);
    // Nothing past what a bitmap holds.
    if (!finite(device) || device.width() > 8192 || device.height() > 8192) return;
    const auto w = static_cast<std::size_t>(device.width()), h = static_cast<std::size_t>(device.height());
    auto silhouette = CGContext::bitmap(w, h, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!silhouette) return;
    silhouette->translateBy(-device.minX(), -device.minY());
    silhouette->concatenate(ctm);
    if (shadowPath_) {
        silhouette->setFillColor(CGColor::srgb(0, 0, 0, 1));
        silhouette->beginPath();
        silhouette->addPath(*shadowPath_);
        silhouette->fillPath(CGPathFillRule::winding);
    } else {
        clipToBounds(*silhouette);
        renderContents(*silhouette, 1);
        for (const auto& layer : sublayers_) layer->render(*silhouette, 1);
    }
    const auto drawn = silhouette->makeImage();
    if (!drawn) return;
    // The silhouette's alpha, blurred, in the shadow's colour.
    auto shadow = CGContext::bitmap(w, h, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    const CGRect all(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h));
    shadow->draw(gaussianBlur(*drawn, sigma), all);
    shadow->setBlendMode(CGBlendMode::sourceIn);
    shadow->setFillColor(shadowColor_.copy(1));
    shadow->fill(all);
    const auto image = shadow->makeImage();
    if (!image) return;
    const CGPoint origin = ctm.apply(CGPoint{0, 0});
    const CGPoint moved = ctm.apply(CGPoint{shadowOffset_.width, shadowOffset_.height});
    context.saveGState();
    context.concatenate(ctm.inverted());
    context.setAlpha(opacity);
    context.draw(*image, device.offsetBy(moved.x - origin.x, moved.y - origin.y));
    context.restoreGState();
}

void CALayer::renderBorder(CGContext& context, CGFloat alpha) const {
    if (!borderColor_ || borderWidth_ <= 0 || bounds().isEmpty()) return;
    // The border lies inside the bounds.
    const CGFloat inset = borderWidth_ / 2;
    const CGRect inner = bounds().insetBy(inset, inset);
    if (inner.isNull()) return;
    context.setStrokeColor(borderColor_->copy(borderColor_->alpha() * alpha));
    context.setLineWidth(borderWidth_);
    context.beginPath();
    const CGFloat r = std::max<CGFloat>(cornerRadius_ - inset, 0);
    context.addPath(CGPath::roundedRect(inner, r, r));
    context.strokePath();
}

void CALayer::render(CGContext& context, CGFloat alpha) const {
    const CGFloat a = alpha * opacity_;
    if (hidden_ || !(a > 0) || !finite(frame_)) return;
    context.saveGState();
    context.translateBy(frame_.minX(), frame_.minY());
    if (!transform_.isIdentity()) {
        const CGFloat ax = anchorPoint_.x * frame_.width(), ay = anchorPoint_.y * frame_.height();
        context.translateBy(ax, ay);
        context.concatenate(transform_);
        context.translateBy(-ax, -ay);
    }
    clipToMask(context);
    renderShadow(context, a);
    clipToBounds(context);
    renderContents(context, a);
    for (const auto& layer : sublayers_) layer->render(context, a);
    renderBorder(context, a);
    context.restoreGState();
}

void CAShapeLayer::renderContents(CGContext& context, CGFloat alpha) const {
    CALayer::renderContents(context, alpha);
    if (path_.isEmpty()) return;
    if (fillColor_) {
        context.setFillColor(fillColor_->copy(fillColor_->alpha() * alpha));
        context.beginPath();
        context.addPath(path_);
        context.fillPath(fillRule_);
    }
    if (strokeColor_ && lineWidth_ > 0) {
        context.setStrokeColor(strokeColor_->copy(strokeColor_->alpha() * alpha));
        context.setLineWidth(lineWidth_);
        context.beginPath();
        context.addPath(path_);
        context.strokePath();
    }
}

}  // namespace quillet
