#include "platform/appkit/ca_layer.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/cg_context.h"

namespace quillet {

namespace {

bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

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

void CALayer::clipToMask(CGContext& context) const {
    if (masksToBounds_) {
        context.beginPath();
        context.addPath(boundsPath());
        context.clip(CGPathFillRule::winding);
    }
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
    if (!backgroundColor_ || bounds().isEmpty()) return;
    context.setFillColor(backgroundColor_->copy(backgroundColor_->alpha() * alpha));
    context.beginPath();
    context.addPath(boundsPath());
    context.fillPath();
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
    clipToMask(context);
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
