/*
 * Holds the model values of a layer tree, works out what running animations show at the present
 * time, and draws that. Animations never write to the model: they are kept in a list beside it,
 * and each read of a presented value evaluates them against the clock. Adding one resolves its
 * start value, stops whatever had the same key and queues a task on the main queue that reports
 * the end by id. Drawing goes from placing the layer, through its mask, shadow, contents and
 * sublayers, to its border, and a running transition blends in a picture taken before the change.
 */
#include "platform/appkit/ca_layer.h"

#include <algorithm>
#include <cmath>

#include "foundation/while_alive.h"
#include "platform/appkit/ca_transaction.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/core_image.h"
#include "platform/appkit/ns_animation_context.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// One infinite or NaN part is enough to fail, since it would spread through all the drawing
// arithmetic.
bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

// Zero is refused as well as negative values, because the size of the contents is found by
// dividing by this scale.
void CALayer::setContentsScale(CGFloat scale) {
    if (std::isfinite(scale) && scale > 0) contentsScale_ = scale;
}

// Takes the six numbers together or not at all; a bad one leaves the former transform in place.
void CALayer::setTransform(const CGAffineTransform& t) {
    if (std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.tx) &&
        std::isfinite(t.ty)) {
        transform_ = t;
    }
}

void CALayer::setAnchorPoint(CGPoint point) {
    if (std::isfinite(point.x) && std::isfinite(point.y)) anchorPoint_ = point;
}

// Clamping alone would let NaN through, since it compares false with both limits, so anything not
// finite becomes 0. That includes infinity, which gives 0 and not 1.
void CALayer::setShadowOpacity(float opacity) {
    shadowOpacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0F, 1.0F) : 0.0F;
}

void CALayer::setShadowOffset(CGSize offset) {
    if (std::isfinite(offset.width) && std::isfinite(offset.height)) shadowOffset_ = offset;
}

void CALayer::setShadowRadius(CGFloat radius) {
    shadowRadius_ = std::isfinite(radius) ? std::max<CGFloat>(radius, 0) : 0;
}

// Gives the rectangle the image fills in the layer's own coordinates, or nothing without an image.
// A zero width or height also counts as no image, since the aspect cases divide by them.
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
            // For bounds of 100 by 50 and an image of 20 by 20 the ratios are 5 and 2.5. Fitting
            // takes 2.5 and gives 50 by 50, centred with 25 free on each side. Filling takes 5 and
            // gives 100 by 100, reaching 25 past the bounds above and below.
            const CGFloat k = contentsGravity_ == G::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
            return CGRect(b.midX() - w * k / 2, b.midY() - h * k / 2, w * k, h * k);
        }
        default:
            break;
    }
    // The image keeps its size in points.
    const CGFloat pw = w / contentsScale_, ph = h / contentsScale_;
    // Starts centred on both axes. The two switches below each move one axis, so a corner is
    // matched in both and an edge in one, and the centre in neither.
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
    // y runs upwards here, so the top is the greatest y.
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

// The link to the parent is a plain pointer. A sublayer that someone else still holds outlives
// this layer and must not keep pointing at it.
CALayer::~CALayer() {
    for (const auto& layer : sublayers_) layer->superlayer_ = nullptr;
}

void CALayer::setFrame(const CGRect& frame) {
    if (!finite(frame)) return;
    const CGRect value = frame.standardized();
    // Views place their own layers; only a standalone layer's frame slides, and only in a
    // transaction, which is the main thread's (a layer drawn elsewhere just takes the frame).
    const CGRect shown = animations_.empty() ? frame_ : presentation().frame;
    // Written only after the shown frame was read, because without a frame animation that reading
    // comes from this very field.
    frame_ = value;
    // The thread is tested because adding an animation requires the main thread.
    if (!backingLayer_ && shown != value && isMainThread()) animateImplicitly("frame", shown, value, false);
}

// Adds an animation for a change just made to the model, and tells whether it did. An animation
// context that allows it comes before a transaction, and the caller can rule the context out, as
// the frame does. Both need a duration above zero.
bool CALayer::animateImplicitly(const std::string& keyPath, CALayerValue from, CALayerValue to, bool inGroupToo) {
    NSAnimationContext* group = inGroupToo ? NSAnimationContext::current() : nullptr;
    const bool inGroup = group && group->allowsImplicitAnimation && group->duration > 0;
    // A view's own layer never animates through a transaction; an animation context is its only
    // way here.
    const bool inTransaction = !inGroup && !backingLayer_ && CATransaction::depth() > 0 &&
                               !CATransaction::disableActions() && CATransaction::animationDuration() > 0;
    if (!inGroup && !inTransaction) return false;
    const double duration = inGroup ? group->duration : CATransaction::animationDuration();
    CABasicAnimation animation(keyPath);
    animation.fromValue = std::move(from);
    animation.toValue = std::move(to);
    animation.duration = duration;
    animation.timingFunction =
        inGroup ? group->timingFunction : CAMediaTimingFunction{CAMediaTimingFunction::Name::defaultTiming};
    // The key path serves as the key, so a second change of the same property replaces the slide
    // still running.
    addAnimation(animation, keyPath);
    // The end is handed to the group or the transaction that caused the animation, whose
    // completion has to wait for it.
    const double end = CACurrentMediaTime() + duration;
    if (inGroup) {
        group->noteAnimation(end);
    } else {
        CATransaction::noteAnimation(end);
    }
    return true;
}

void CALayer::setCornerRadius(CGFloat radius) {
    cornerRadius_ = std::isfinite(radius) ? std::max<CGFloat>(radius, 0) : 0;
}

void CALayer::setBorderWidth(CGFloat width) { borderWidth_ = std::isfinite(width) ? std::max<CGFloat>(width, 0) : 0; }

// A value that is not finite becomes fully opaque, unlike the shadow's, which becomes 0.
void CALayer::setOpacity(float opacity) {
    const float value = std::isfinite(opacity) ? std::clamp(opacity, 0.0F, 1.0F) : 1.0F;
    // The change runs from what the layer shows now.
    const float shown = presentation().opacity;
    // The shown value was read above; reading it after this line would find the new value and no
    // change to animate.
    opacity_ = value;
    // Passed as doubles, the type the model reports for opacity. An animated value of another type
    // would be ignored when read.
    if (shown != value) animateImplicitly("opacity", static_cast<double>(shown), static_cast<double>(value), true);
}

// Ignores null and the layer itself. A layer has one parent at a time, so it leaves the old one
// first; adding it again to the same parent moves it to the front of the drawing order.
void CALayer::addSublayer(std::shared_ptr<CALayer> layer) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
}

void CALayer::removeFromSuperlayer() {
    if (!superlayer_) return;
    // The parent's list may hold the last reference. Without this one the erase could destroy the
    // layer before its parent pointer is cleared below.
    const auto keep = shared_from_this();
    std::erase_if(superlayer_->sublayers_, [&](const std::shared_ptr<CALayer>& l) { return l.get() == this; });
    superlayer_ = nullptr;
}

CGPath CALayer::boundsPath() const { return CGPath::roundedRect(bounds(), cornerRadius_, cornerRadius_); }

// The clip stays in the context until the caller restores its graphics state, so calls belong
// between a save and a restore.
void CALayer::clipToBounds(CGContext& context) const {
    if (!masksToBounds()) return;
    context.beginPath();
    context.addPath(boundsPath());
    context.clip(CGPathFillRule::winding);
}

// Only the outline of the mask counts here: the shape's path with its fill rule, or the rounded
// bounds of a plain layer. The mask's opacity and colours are not read.
void CALayer::clipToMask(CGContext& context) const {
    if (mask_) {
        context.beginPath();
        if (dynamic_cast<const CAGradientLayer*>(mask_.get())) {
            // Faded offscreen by the view that owns the layer; here only its frame counts.
            context.clip(mask_->frame());
            return;
        }
        if (const auto* shape = dynamic_cast<const CAShapeLayer*>(mask_.get())) {
            // The path is in the mask's own coordinates, so it is moved by the mask's origin into
            // those of this layer.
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
        // The colour's own alpha is multiplied, not replaced: a half-transparent background in a
        // layer drawn at 0.5 comes out at 0.25.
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
            // Moving by the sum of both edges and then flipping maps each y to that sum minus y.
            // An image from 10 to 30 has its edge at 10 land on 30 and the reverse, so it turns
            // over in place.
            context.translateBy(0, rect->minY() + rect->maxY());
            context.scaleBy(1, -1);
        }
        context.draw(*contents_, *rect);
        context.restoreGState();
    }
}

// Draws the layer's silhouette into a bitmap of device pixels, blurs it, colours it and places it,
// shifted, under what is drawn next. The caller can pass drawing of its own that should cast a
// shadow too. A shadow path replaces all of this content with one filled shape.
void CALayer::renderShadow(CGContext& context, CGFloat alpha, const std::function<void(CGContext&)>& ownDrawing) const {
    const float shownOpacity = animations_.empty() ? shadowOpacity_ : presentation().shadowOpacity;
    const CGFloat shownRadius = animations_.empty() ? shadowRadius_ : presentation().shadowRadius;
    const CGFloat opacity = static_cast<CGFloat>(shownOpacity) * alpha * shadowColor_.alpha();
    // Written as a negation so that NaN also stops here.
    if (!(opacity > 0) || bounds().isEmpty()) return;
    const CGAffineTransform ctm = context.ctm();
    CGRect shape = shadowPath_ ? shadowPath_->boundingBox() : bounds();
    if (!shadowPath_) {
        // The area grows by the frames of the direct sublayers, which may lie outside the bounds.
        for (const auto& layer : sublayers_) shape = shape.unionWith(layer->frame());
    }
    if (shape.isNull() || shape.isEmpty()) return;
    // The root of the determinant is how much lengths grow under the transform, whatever its
    // rotation: 2 for a plain doubling.
    const CGFloat deviceScale = std::sqrt(std::abs(ctm.a * ctm.d - ctm.b * ctm.c));
    const CGFloat sigma = shownRadius / 2 * deviceScale;
    // The blur spreads past the shape, and what falls outside the bitmap would be cut off. A
    // radius of 6 on a doubled context gives a sigma of 6 pixels and a margin of 19.
    const CGFloat pad = std::ceil(3 * sigma) + 1;
    const CGRect device = ctm.apply(shape).integral().insetBy(-pad, -pad);
    // Nothing past what a bitmap holds.
    if (!finite(device) || device.width() > 8192 || device.height() > 8192) return;
    const auto w = static_cast<std::size_t>(device.width()), h = static_cast<std::size_t>(device.height());
    auto silhouette = CGContext::bitmap(w, h, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!silhouette) return;
    // Shifts the device rectangle's lower corner to the bitmap's origin. Then the same transform
    // as in the target applies, so the silhouette matches the layer pixel for pixel.
    silhouette->translateBy(-device.minX(), -device.minY());
    silhouette->concatenate(ctm);
    if (shadowPath_) {
        silhouette->setFillColor(CGColor::srgb(0, 0, 0, 1));
        silhouette->beginPath();
        silhouette->addPath(*shadowPath_);
        silhouette->fillPath(CGPathFillRule::winding);
    } else {
        clipToBounds(*silhouette);
        // Drawn at full strength, since the layer's alpha is applied once when the finished shadow
        // is placed.
        renderContents(*silhouette, 1);
        if (ownDrawing) ownDrawing(*silhouette);
        for (const auto& layer : sublayers_) layer->render(*silhouette, 1);
    }
    const auto drawn = silhouette->makeImage();
    if (!drawn) return;
    // The silhouette's alpha, blurred, in the shadow's colour.
    auto shadow = CGContext::bitmap(w, h, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    const CGRect all(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h));
    shadow->draw(gaussianBlur(*drawn, sigma), all);
    // This mode keeps the new colour only as far as the pixels beneath are covered, so the fill
    // takes the shape of the blurred silhouette.
    shadow->setBlendMode(CGBlendMode::sourceIn);
    // Opaque here, because the shadow colour's alpha is already part of the opacity computed at
    // the top.
    shadow->setFillColor(shadowColor_.copy(1));
    shadow->fill(all);
    const auto image = shadow->makeImage();
    if (!image) return;
    // The offset is the difference of two mapped points: that way it turns and scales with the
    // layer, while the translation of the transform cancels out.
    const CGPoint origin = ctm.apply(CGPoint{0, 0});
    const CGPoint moved = ctm.apply(CGPoint{shadowOffset_.width, shadowOffset_.height});
    context.saveGState();
    // The image is already in device pixels, so the transform has to be undone before it is drawn
    // or it would apply twice.
    context.concatenate(ctm.inverted());
    context.setAlpha(opacity);
    context.draw(*image, device.offsetBy(moved.x - origin.x, moved.y - origin.y));
    context.restoreGState();
}

void CALayer::renderBorder(CGContext& context, CGFloat alpha) const {
    if (!borderColor_ || borderWidth_ <= 0 || bounds().isEmpty()) return;
    // The border lies inside the bounds.
    const CGFloat inset = borderWidth_ / 2;
    // A stroke lies half on each side of its path. With a width of 4 the path runs 2 inside the
    // edge and the stroke covers 0 to 4.
    const CGRect inner = bounds().insetBy(inset, inset);
    if (inner.isNull()) return;
    context.setStrokeColor(borderColor_->copy(borderColor_->alpha() * alpha));
    context.setLineWidth(borderWidth_);
    context.beginPath();
    // The path's radius shrinks by the same inset, so the outer edge of the stroke keeps the
    // layer's corner: radius 10 and width 4 give a path of radius 8.
    const CGFloat r = std::max<CGFloat>(cornerRadius_ - inset, 0);
    context.addPath(CGPath::roundedRect(inner, r, r));
    context.strokePath();
}

// Draws the layer at its place in the parent's coordinates, with the frame and transform as
// animated. Without animations it reads the model directly and skips the evaluation.
void CALayer::render(CGContext& context, CGFloat alpha) const {
    const CGRect f = animations_.empty() ? frame_ : presentation().frame;
    if (hidden_ || !finite(f)) return;
    context.saveGState();
    context.translateBy(f.minX(), f.minY());
    applyPresentedTransform(context, f);
    // Drawn at the size it is shown at; sublayers set their own while they draw.
    const std::optional<CGRect> outer = drawnFrame_;
    drawnFrame_ = f;
    renderInPlace(context, alpha);
    // Puts the former value back instead of clearing it, so a rendering nested in another one of
    // this layer leaves the outer frame in force.
    drawnFrame_ = outer;
    context.restoreGState();
}

// Draws the layer with its own origin at the context's origin; placing it is up to the caller.
// Alpha is passed down as a product, so a child at 0.5 in a parent at 0.5 draws at 0.25.
void CALayer::renderInPlace(CGContext& context, CGFloat alpha) const {
    CGFloat a = alpha * (animations_.empty() ? opacity_ : presentation().opacity);
    if (const auto fade = runningTransition()) {
        // Uses the incoming alpha without this layer's opacity: the picture was taken with the
        // opacity of its time already in it.
        if (fade->before) drawSnapshot(context, *fade->before, bounds(), alpha * (1 - fade->progress));
        a *= fade->progress;
    }
    // Comes after the old picture, which must still fade out when the new look is fully
    // transparent.
    if (!(a > 0)) return;
    context.saveGState();
    clipToMask(context);
    // Drawn before the clip to the bounds, which would cut off the part of the shadow that falls
    // outside them.
    renderShadow(context, a);
    clipToBounds(context);
    renderContents(context, a);
    for (const auto& layer : sublayers_) layer->render(context, a);
    // Last, so it lies over the sublayers.
    renderBorder(context, a);
    context.restoreGState();
}

void CALayer::applyPresentedTransform(CGContext& context, const CGRect& frame) const {
    CGAffineTransform shown = transform_;
    if (!animations_.empty()) {
        // An animated scale replaces the model's, keeping its translation.
        const CGFloat scale = presentation().scale;
        // The model reports the first matrix entry as its scale. With no scale animation running,
        // a uniform scale therefore compares equal and the model transform is used as it is.
        if (scale != transform_.a || scale != transform_.d) {
            shown = CGAffineTransform{scale, 0, 0, scale, transform_.tx, transform_.ty};
        }
    }
    if (shown.isIdentity()) return;
    // The anchor is a fraction of the frame's size: (0.5, 0.5) in a frame of 100 by 40 is the
    // point (50, 20). Moving there, transforming and moving back leaves that point where it was.
    const CGFloat ax = anchorPoint_.x * frame.width(), ay = anchorPoint_.y * frame.height();
    context.translateBy(ax, ay);
    context.concatenate(shown);
    context.translateBy(-ax, -ay);
}

// Turns the picture over in a context whose y runs down, in the same way as the layer's contents,
// so that old and new renderings match during a fade.
void CALayer::drawSnapshot(CGContext& context, const CGImage& image, const CGRect& rect, CGFloat alpha) {
    if (!(alpha > 0)) return;
    context.saveGState();
    context.setAlpha(alpha);
    if (context.ctm().d < 0) {
        context.translateBy(0, rect.minY() + rect.maxY());
        context.scaleBy(1, -1);
    }
    context.draw(image, rect);
    context.restoreGState();
}

// Takes the picture a transition fades from. A provider, if set, decides alone. Otherwise the
// layer draws itself without its frame origin or transform, since the picture is later drawn
// inside both. During a fade this includes the half-faded state.
std::optional<CGImage> CALayer::snapshot() const {
    if (snapshotProvider_) return snapshotProvider_();
    const CGRect b = bounds();
    if (b.isEmpty()) return std::nullopt;
    // Rounded up, so a fractional size keeps its last partly covered pixel.
    auto bitmap = CGContext::bitmap(static_cast<std::size_t>(std::ceil(b.width() * kSnapshotScale)),
                                    static_cast<std::size_t>(std::ceil(b.height() * kSnapshotScale)), 8,
                                    CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!bitmap) return std::nullopt;
    bitmap->scaleBy(kSnapshotScale, kSnapshotScale);
    // A hidden layer gives a clear picture, not an absent one.
    if (!hidden_) renderInPlace(*bitmap, 1);
    return bitmap->makeImage();
}

// Draws the shape over the background and image of a plain layer. Path and fill colour are read as
// animated; stroke colour, line width and fill rule come from the model. Empty bounds stop only
// the plain part, so a shape without a frame still draws.
void CAShapeLayer::renderContents(CGContext& context, CGFloat alpha) const {
    CALayer::renderContents(context, alpha);
    const Presentation shown = presentation();
    if (shown.path.isEmpty()) return;
    if (shown.fillColor) {
        context.setFillColor(shown.fillColor->copy(shown.fillColor->alpha() * alpha));
        context.beginPath();
        context.addPath(shown.path);
        context.fillPath(fillRule_);
    }
    if (strokeColor_ && lineWidth_ > 0) {
        context.setStrokeColor(strokeColor_->copy(strokeColor_->alpha() * alpha));
        context.setLineWidth(lineWidth_);
        context.beginPath();
        context.addPath(shown.path);
        context.strokePath();
    }
}

// Adds the two properties that only shapes have. The base class looks values up through this
// method, which is how its animation code works for them too.
std::optional<CALayerValue> CAShapeLayer::modelValue(std::string_view keyPath) const {
    if (keyPath == "path") return CALayerValue{path_};
    if (keyPath == "fillColor") return CALayerValue{fillColor_};
    return CALayer::modelValue(keyPath);
}

// ---- Animations ----

std::optional<CALayerValue> CALayer::modelValue(std::string_view keyPath) const {
    // This list decides what can be animated: a path without a value here is turned away when
    // added. The type returned matters as well, since only animated values of the same type are
    // used. Numbers are all given as doubles.
    if (keyPath == "opacity") return CALayerValue{static_cast<double>(opacity_)};
    if (keyPath == "shadowOpacity") return CALayerValue{static_cast<double>(shadowOpacity_)};
    if (keyPath == "shadowRadius") return CALayerValue{static_cast<double>(shadowRadius_)};
    if (keyPath == "transform.scale") return CALayerValue{static_cast<double>(transform_.a)};
    if (keyPath == "frame") return CALayerValue{frame_};
    return std::nullopt;
}

// Gives what one held animation contributes to a key path at a time, or nothing if it is for
// another path or its fill mode leaves this time to the model. The start value must have been
// filled in when the animation was added.
std::optional<CALayerValue> CALayer::animatedValue(const HeldAnimation& held, std::string_view keyPath,
                                                   double now) const {
    const CAAnimation& a = *held.animation;
    using Fill = CAAnimation::FillMode;
    const double begin = a.beginTime;
    const bool before = now < begin;
    // The end task's mark counts as well as the clock, so an animation already reported as ended
    // is not shown as still running.
    const bool after = !before && (now - begin >= a.activeDuration() || held.finished);
    if (before && a.fillMode != Fill::backwards && a.fillMode != Fill::both) return std::nullopt;
    if (after && a.fillMode != Fill::forwards && a.fillMode != Fill::both) return std::nullopt;
    const double d = a.effectiveDuration();
    // Before the beginning this is the start, and past the end it is the last moment. In between,
    // repeats and reversal are folded away: 1.5 s into a reversing run of 1 s gives 0.5.
    const double local = before ? 0 : a.localTime(after ? a.activeDuration() : now - begin);
    const double progress = a.timingFunction.evaluate(local / d);
    const auto valueOf = [&](const CABasicAnimation& b, double p) {
        // A missing end value is read from the model at every call, so changing the model during
        // the run moves the target.
        const CALayerValue to = b.toValue ? *b.toValue : *modelValue(b.keyPath);
        return CABasicAnimation::interpolate(*b.fromValue, to, p);
    };
    if (const auto* basic = dynamic_cast<const CABasicAnimation*>(&a)) {
        if (basic->keyPath != keyPath) return std::nullopt;
        return valueOf(*basic, progress);
    }
    std::optional<CALayerValue> value;
    if (const auto* group = dynamic_cast<const CAAnimationGroup*>(&a)) {
        // The group's curve shapes its own time; each child runs its span of it on its own curve.
        const double groupTime = progress * d;
        for (const CABasicAnimation& child : group->animations) {
            if (child.keyPath != keyPath) continue;
            const double span = child.duration > 0 ? child.duration : d;
            // A child that begins at 0.5 and lasts 0.5 is half done at a group time of 0.75. The
            // clamp makes it show its start value before its span and its end value after it.
            const double f = std::clamp((groupTime - child.beginTime) / span, 0.0, 1.0);
            // No early exit: if several children animate the same path, the last in the list wins.
            value = valueOf(child, child.timingFunction.evaluate(f));
        }
    }
    return value;
}

// Starts from the model and lets each held animation that has a value replace it, so the one added
// last wins. A value of another type is passed over, since callers unpack the result by the
// model's type.
std::optional<CALayerValue> CALayer::presentationValue(std::string_view keyPath) const {
    std::optional<CALayerValue> value = modelValue(keyPath);
    if (!value || animations_.empty()) return value;
    const double now = CACurrentMediaTime();
    for (const HeldAnimation& held : animations_) {
        if (auto animated = animatedValue(held, keyPath, now); animated && animated->index() == value->index()) {
            value = std::move(animated);
        }
    }
    return value;
}

CALayer::Presentation CALayer::presentation() const {
    Presentation shown;
    // Unpacks without checks, which holds because every layer has a model value of type double for
    // the four paths asked for below.
    const auto number = [&](std::string_view keyPath) { return std::get<double>(*presentationValue(keyPath)); };
    // Animations may carry values outside the range their setters enforce, so the limits are
    // applied again to what is shown.
    shown.opacity = static_cast<float>(std::clamp(number("opacity"), 0.0, 1.0));
    shown.shadowOpacity = static_cast<float>(std::clamp(number("shadowOpacity"), 0.0, 1.0));
    shown.shadowRadius = std::max(0.0, number("shadowRadius"));
    shown.scale = number("transform.scale");
    shown.frame = std::get<CGRect>(*presentationValue("frame"));
    // A plain layer has no model value for these two, and they keep their defaults.
    if (auto path = presentationValue("path")) shown.path = std::get<CGPath>(*path);
    if (auto fill = presentationValue("fillColor")) shown.fillColor = std::get<std::optional<CGColor>>(*fill);
    return shown;
}

void CALayer::addAnimation(const CABasicAnimation& animation, const std::string& key) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!modelValue(animation.keyPath)) return;  // nothing of this layer animates under that path
    // The layer works on its own copy: the start value and begin time set on it do not reach the
    // caller's object.
    auto held = std::make_shared<CABasicAnimation>(animation);
    // Read before the one it replaces goes, so a replacement starts where the old one was.
    if (!held->fromValue) held->fromValue = presentationValue(held->keyPath);
    hold(std::move(held), key);
}

void CALayer::addAnimation(const CAAnimationGroup& group, const std::string& key) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto held = std::make_shared<CAAnimationGroup>(group);
    std::erase_if(held->animations, [&](const CABasicAnimation& child) { return !modelValue(child.keyPath); });
    if (held->animations.empty()) return;
    // Start values are read while an animation under the same key is still held, so children too
    // take over from where it was.
    for (CABasicAnimation& child : held->animations) {
        if (!child.fromValue) child.fromValue = presentationValue(child.keyPath);
    }
    hold(std::move(held), key);
}

// Takes over an animation whose start values are complete: fixes its begin time, frees the key and
// queues the end.
void CALayer::hold(std::shared_ptr<CAAnimation> held, const std::string& key) {
    const double now = CACurrentMediaTime();
    if (held->beginTime <= 0) held->beginTime = now;
    removeHeld(key);
    static std::uint64_t nextId = 0;
    // The end task goes by this id and not by the key, which may belong to a newer animation by
    // the time the task runs.
    const std::uint64_t id = ++nextId;
    const double end = held->beginTime + held->activeDuration();
    animations_.push_back(HeldAnimation{key, std::move(held), id, false});
    // An endless one never ends by itself. A layer not held by a shared pointer has nobody to
    // tell; its animations just run out.
    if (!std::isfinite(end)) return;
    if (const std::weak_ptr<CALayer> weak = weak_from_this(); !weak.expired()) {
        // For a begin 1 s ahead and a run of 1 s the delay is 2 s. An animation that began and
        // ended in the past is due at once. The queue holds only a weak reference, so a waiting
        // task does not keep the layer alive.
        mainQueue().enqueueAfter(fromSeconds(std::max(0.0, end - now)),
                                 whileAlive(weak, [id](CALayer& layer) { layer.animationEnded(id); }));
    }
}

void CALayer::addAnimation(const CATransition& transition, const std::string& key) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto held = std::make_shared<CATransition>(transition);
    const double now = CACurrentMediaTime();
    if (held->beginTime <= 0) held->beginTime = now;
    // Taken before the one it replaces goes, so a replacement fades from what was on screen.
    auto before = snapshot();
    removeHeld(key);
    static std::uint64_t nextId = 0;
    const std::uint64_t id = ++nextId;
    // Without a picture, as for empty bounds, the transition is still held and the new look simply
    // fades in. These ids count separately from those of animations, as each kind is looked up in
    // its own list.
    transitions_.push_back(
        HeldTransition{key, held, before ? std::make_shared<const CGImage>(std::move(*before)) : nullptr, id});
    const double end = held->beginTime + held->effectiveDuration();
    if (const std::weak_ptr<CALayer> weak = weak_from_this(); !weak.expired()) {
        mainQueue().enqueueAfter(fromSeconds(std::max(0.0, end - now)),
                                 whileAlive(weak, [id](CALayer& layer) { layer.transitionEnded(id); }));
    }
}

void CALayer::transitionEnded(std::uint64_t id) {
    const auto it = std::find_if(transitions_.begin(), transitions_.end(),
                                 [&](const HeldTransition& held) { return held.id == id; });
    if (it == transitions_.end()) return;
    // Keeps the transition alive past the erase for the call below. The delegate is told last,
    // when the layer is already in its final state and may be changed again.
    const std::shared_ptr<CATransition> transition = it->transition;
    transitions_.erase(it);
    if (transition->delegate) transition->delegate->animationDidStop(*transition, true);
}

std::shared_ptr<const CATransition> CALayer::transitionForKey(std::string_view key) const {
    for (const HeldTransition& held : transitions_) {
        if (held.key == key) return held.transition;
    }
    return nullptr;
}

// Only the transition added last affects the drawing; earlier ones under other keys are held until
// their own end.
std::optional<CALayer::RunningTransition> CALayer::runningTransition() const {
    if (transitions_.empty()) return std::nullopt;
    const HeldTransition& last = transitions_.back();
    const CATransition& t = *last.transition;
    // The clamp keeps the old picture in full before the begin time and the new look in full if
    // the end task is late.
    const double fraction = std::clamp((CACurrentMediaTime() - t.beginTime) / t.effectiveDuration(), 0.0, 1.0);
    return RunningTransition{last.before, t.timingFunction.evaluate(fraction)};
}

void CALayer::animationEnded(std::uint64_t id) {
    const auto it =
        std::find_if(animations_.begin(), animations_.end(), [&](const HeldAnimation& held) { return held.id == id; });
    if (it == animations_.end()) return;  // removed before its end
    const std::shared_ptr<CAAnimation> animation = it->animation;
    if (animation->isRemovedOnCompletion) {
        animations_.erase(it);
    } else {
        // Kept so that its fill can go on showing. The mark also records that the delegate has
        // heard of the end.
        it->finished = true;
    }
    if (animation->delegate) animation->delegate->animationDidStop(*animation, true);
}

// Ends an animation early. The entry is copied first because the erase destroys it, and a finished
// one is removed silently, since its delegate was already told.
void CALayer::stopAnimation(std::vector<HeldAnimation>::iterator it) {
    const HeldAnimation held = *it;
    animations_.erase(it);
    if (!held.finished && held.animation->delegate) held.animation->delegate->animationDidStop(*held.animation, false);
}

// A key names one entry at most, so the first match decides: a group under the key gives null
// here.
std::shared_ptr<const CABasicAnimation> CALayer::animationForKey(std::string_view key) const {
    for (const HeldAnimation& held : animations_) {
        if (held.key == key) return std::dynamic_pointer_cast<const CABasicAnimation>(held.animation);
    }
    return nullptr;
}

std::shared_ptr<const CAAnimationGroup> CALayer::animationGroupForKey(std::string_view key) const {
    for (const HeldAnimation& held : animations_) {
        if (held.key == key) return std::dynamic_pointer_cast<const CAAnimationGroup>(held.animation);
    }
    return nullptr;
}

// Lists animations before transitions, each in the order they were added, whatever the order
// between the two kinds.
std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const HeldAnimation& held : animations_) keys.push_back(held.key);
    for (const HeldTransition& held : transitions_) keys.push_back(held.key);
    return keys;
}

void CALayer::removeAnimationForKey(std::string_view key) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    removeHeld(key);
}

// Frees a key in both lists, because animations and transitions share their keys. Their delegates
// hear an early stop; an unknown key does nothing.
void CALayer::removeHeld(std::string_view key) {
    const auto it = std::find_if(animations_.begin(), animations_.end(),
                                 [&](const HeldAnimation& held) { return held.key == key; });
    if (it != animations_.end()) stopAnimation(it);
    const auto fade = std::find_if(transitions_.begin(), transitions_.end(),
                                   [&](const HeldTransition& held) { return held.key == key; });
    if (fade == transitions_.end()) return;
    const std::shared_ptr<CATransition> transition = fade->transition;
    transitions_.erase(fade);
    if (transition->delegate) transition->delegate->animationDidStop(*transition, false);
}

// Takes one entry at a time and looks at the list anew, because a delegate called in between may
// change it. Every animation goes before the first transition.
void CALayer::removeAllAnimations() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    while (!animations_.empty()) stopAnimation(animations_.begin());
    while (!transitions_.empty()) removeHeld(transitions_.front().key);
}

// Gives the gradient's alpha at a position along its axis, where 0 is the start and 1 the end.
// Without colours it is 1, so nothing is masked. Outside the stops the nearest end colour holds.
CGFloat CAGradientLayer::alphaAt(CGFloat t) const {
    if (colors.empty()) return 1;
    if (colors.size() == 1) return colors.front().alpha();
    std::vector<CGFloat> at = locations;
    // Locations count only if there is one for each colour; otherwise the stops are spread evenly,
    // for three colours at 0, 0.5 and 1.
    if (at.size() != colors.size()) {
        at.clear();
        for (std::size_t i = 0; i < colors.size(); ++i) at.push_back(static_cast<CGFloat>(i) / (colors.size() - 1));
    }
    if (!(t > at.front())) return colors.front().alpha();
    for (std::size_t i = 1; i < at.size(); ++i) {
        if (t <= at[i]) {
            const CGFloat span = at[i] - at[i - 1];
            // Between alpha 1 at 0.5 and alpha 0 at 1, the position 0.75 is half way and gives
            // 0.5. Two stops at one place would divide by zero; there the later colour applies.
            const CGFloat f = span > 0 ? (t - at[i - 1]) / span : 1;
            return colors[i - 1].alpha() + (colors[i].alpha() - colors[i - 1].alpha()) * f;
        }
    }
    return colors.back().alpha();
}

namespace {
// Bands across the axis, each at one alpha: fine enough that the steps do not show.
constexpr int kMaskBands = 96;
}  // namespace

void CAGradientLayer::drawAlphaMask(CGContext& context, const CGRect& bounds) const {
    const CGRect f = frame();
    // The axis points are fractions of the layer's frame, turned here into the context's
    // coordinates.
    const CGPoint s{f.minX() + startPoint.x * f.width(), f.minY() + startPoint.y * f.height()};
    const CGPoint e{f.minX() + endPoint.x * f.width(), f.minY() + endPoint.y * f.height()};
    const CGFloat dx = e.x - s.x, dy = e.y - s.y;
    const CGFloat length = std::hypot(dx, dy);
    context.saveGState();
    // Outside the mask layer the context stays clear: nothing is kept there.
    const CGRect reach = bounds.unionWith(f).insetBy(-1, -1);
    // Longer than the diagonal of everything that could be covered plus the axis, so strips of
    // this reach leave no uncovered corner whatever the angle.
    const CGFloat far = std::hypot(reach.width(), reach.height()) + length + 1;
    // Start and end coincide, so there is no direction to run along; the whole frame gets the
    // alpha of the start.
    if (!(length > 0)) {
        context.setFillColor(CGColor::srgb(0, 0, 0, alphaAt(0)));
        context.clip(f);
        context.fill(reach);
        context.restoreGState();
        return;
    }
    context.clip(f);
    const CGPoint u{dx / length, dy / length};  // along the axis
    const CGPoint n{-u.y, u.x};                 // across it
    // Fills the strip between two distances along the axis, reaching far to both sides across it.
    const auto band = [&](CGFloat from, CGFloat to, CGFloat alpha) {
        const CGPoint a{s.x + u.x * from, s.y + u.y * from}, b{s.x + u.x * to, s.y + u.y * to};
        context.setFillColor(CGColor::srgb(0, 0, 0, alpha));
        context.beginPath();
        context.move({a.x + n.x * far, a.y + n.y * far});
        context.addLine({b.x + n.x * far, b.y + n.y * far});
        context.addLine({b.x - n.x * far, b.y - n.y * far});
        context.addLine({a.x - n.x * far, a.y - n.y * far});
        context.closePath();
        context.fillPath();
    };
    // The bands tile the plane. Each reaches one band into the next, which replaces it there: so
    // no edge is drawn half by two bands, which would thin the mask along it.
    context.setBlendMode(CGBlendMode::copy);
    const CGFloat step = length / kMaskBands;
    // Everything before the start point has the first colour's alpha.
    band(-far, step, alphaAt(0));
    for (int i = 0; i < kMaskBands; ++i) {
        const CGFloat t0 = static_cast<CGFloat>(i) / kMaskBands, t1 = static_cast<CGFloat>(i + 1) / kMaskBands;
        // Each band takes the alpha of its middle: the first of the 96 spans 0 to 1/96 and is
        // sampled at 1/192.
        band(t0 * length, t1 * length + step, alphaAt((t0 + t1) / 2));
    }
    // Must come last: it replaces the part of the final band that reaches past the end point.
    band(length, far, alphaAt(1));
    context.restoreGState();
}

void CAGradientLayer::renderContents(CGContext& context, CGFloat alpha) const {
    CALayer::renderContents(context, alpha);
    if (colors.empty() || bounds().isEmpty()) return;
    // Drawn as the masking bands of its own colours: enough for a gradient seen on screen.
    const CGFloat steps = kMaskBands;
    for (int i = 0; i < kMaskBands; ++i) {
        const CGFloat t = (i + 0.5) / steps;
        // The colour is picked, not mixed: with two colours the first holds for positions below
        // 0.5 and the second from there on. Only the alpha runs gradually. The limit keeps the
        // index inside the list.
        const CGColor& near =
            colors[std::min<std::size_t>(static_cast<std::size_t>(t * colors.size()), colors.size() - 1)];
        const CGFloat y0 =
            bounds().minY() + bounds().height() * (startPoint.y + (endPoint.y - startPoint.y) * i / steps);
        const CGFloat y1 =
            bounds().minY() + bounds().height() * (startPoint.y + (endPoint.y - startPoint.y) * (i + 1) / steps);
        context.setFillColor(near.copy(alphaAt(t) * alpha));
        // The end point may lie below the start, so the lower edge and the height are taken
        // regardless of direction.
        context.fill(CGRect(bounds().minX(), std::min(y0, y1), bounds().width(), std::abs(y1 - y0)).standardized());
    }
}

}  // namespace quillet
