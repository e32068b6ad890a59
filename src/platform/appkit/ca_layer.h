// CALayer and CAShapeLayer: the looks of a layer-backed view (background, contents, corner
// radius, border, mask, opacity, shadow) and shapes. Setting a property changes it at once;
// explicit animations (ca_animation.h) change what is drawn over time: opacity, a shape's
// path and fill colour. A layer's coordinates are its view's: origin bottom left, y up. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/ca_animation.h"

#include "platform/appkit/cg_color.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/cg_path.h"
#include "platform/geometry.h"

namespace quillet {

class CGContext;

// Where the contents image goes in the bounds, the platform's gravities ("top" is the
// bounds' upper edge).
// How a rounded corner is drawn; a continuous corner is drawn as the circular one.
enum class CALayerCornerCurve { circular, continuous };

enum class CALayerContentsGravity {
    resize,
    resizeAspect,
    resizeAspectFill,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight
};

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    CALayer() = default;
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;
    virtual ~CALayer();

    // In the superlayer's coordinates; a backing layer's follows its view. A standalone layer's
    // change inside an explicit transaction that does not disable actions slides from where
    // the layer is shown over the transaction's duration ("frame").
    CGRect frame() const { return frame_; }
    void setFrame(const CGRect& frame);
    // The frame's size at the origin; while the layer draws, its presented frame's.
    CGRect bounds() const {
        const CGSize size = drawnFrame_ ? drawnFrame_->size : frame_.size;
        return CGRect(0, 0, size.width, size.height);
    }

    const std::optional<CGColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<CGColor> color) { backgroundColor_ = std::move(color); }
    CGFloat cornerRadius() const { return cornerRadius_; }
    // Negative or non-finite radii count as zero; a radius is kept to half the shorter side
    // when drawn.
    void setCornerRadius(CGFloat radius);
    CALayerCornerCurve cornerCurve() const { return cornerCurve_; }
    void setCornerCurve(CALayerCornerCurve curve) { cornerCurve_ = curve; }
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat width);
    const std::optional<CGColor>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<CGColor> color) { borderColor_ = std::move(color); }
    virtual bool masksToBounds() const { return masksToBounds_; }
    virtual void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
    // Only what the mask covers is drawn: a shape layer by its path and fill rule, a gradient
    // layer by its colours' alpha, and as a view layer's mask any other layer by the alpha of
    // what it draws (background and contents image; nothing drawn hides everything) — a view so
    // masked is drawn offscreen first. Below a view, such a layer masks by its (rounded) frame.
    const std::shared_ptr<CALayer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<CALayer> mask) { mask_ = std::move(mask); }
    float opacity() const { return opacity_; }
    // Inside an animation group that allows implicit animation, and for a standalone layer
    // inside an explicit transaction that does not disable actions, the change animates from
    // what the layer shows over the group's or the transaction's duration.
    void setOpacity(float opacity);
    // A view's backing layer (the view sets it); any other layer is standalone.
    bool isBackingLayer() const { return backingLayer_; }
    void setBackingLayer(bool backing) { backingLayer_ = backing; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }

    // An image drawn over the background, upright whichever way the layer's y runs, placed
    // by the gravity; contentsScale is its pixels per point where the gravity keeps its size.
    const std::optional<CGImage>& contents() const { return contents_; }
    void setContents(std::optional<CGImage> image) { contents_ = std::move(image); }
    CALayerContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(CALayerContentsGravity gravity) { contentsGravity_ = gravity; }
    CGFloat contentsScale() const { return contentsScale_; }
    // Scales that are not positive and finite are refused.
    void setContentsScale(CGFloat scale);
    // Where the image of a gravity lands in the bounds; none without contents.
    std::optional<CGRect> contentsRect() const;

    // A two-dimensional transform about the anchor point (a fraction of the bounds, the
    // centre by default), applied when drawn; the frame stays the untransformed one. A
    // transform that is not finite is refused.
    const CGAffineTransform& transform() const { return transform_; }
    void setTransform(const CGAffineTransform& transform);
    CGPoint anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(CGPoint point);

    // The drop shadow below the layer, of its shadow path or else of what the layer draws
    // itself (background, contents, sublayers, within the bounds when it masks to them),
    // blurred with a Gaussian of half the radius, moved by the offset. A mask clips it as it
    // clips the rest; masking to bounds does not, so the shadow falls outside the bounds.
    const CGColor& shadowColor() const { return shadowColor_; }
    void setShadowColor(const CGColor& color) { shadowColor_ = color; }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float opacity);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);
    CGFloat shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(CGFloat radius);
    const std::optional<CGPath>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<CGPath> path) { shadowPath_ = std::move(path); }

    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<CALayer> layer);
    void removeFromSuperlayer();
    CALayer* superlayer() const { return superlayer_; }

    // The outline of the bounds with the corner radius.
    CGPath boundsPath() const;

    // ---- Animations ----
    // Adds a copy under the key; one already there is removed first (its delegate hears that it
    // did not finish). A begin time of 0 becomes the media clock's now; a missing from value is
    // the property's presented value at this moment.
    void addAnimation(const CABasicAnimation& animation, const std::string& key);
    // A group's children resolve their missing from values the same way; children of paths
    // this layer does not animate are dropped.
    void addAnimation(const CAAnimationGroup& group, const std::string& key);
    // None when no animation (or no basic one) is held under the key.
    std::shared_ptr<const CABasicAnimation> animationForKey(std::string_view key) const;
    std::shared_ptr<const CAAnimationGroup> animationGroupForKey(std::string_view key) const;
    // Adds a transition under the key (any animation or transition under it is removed first):
    // the layer's rendering at this moment cross-fades over the duration into what it shows.
    void addAnimation(const CATransition& transition, const std::string& key);
    std::shared_ptr<const CATransition> transitionForKey(std::string_view key) const;
    // While a transition runs: the rendering it fades from (the layer's bounds, at
    // kSnapshotScale pixels per point) and how far the fade has come on its curve, 0 to 1.
    // The one added last counts.
    struct RunningTransition {
        std::shared_ptr<const CGImage> before;
        double progress = 0;
    };
    std::optional<RunningTransition> runningTransition() const;
    static constexpr CGFloat kSnapshotScale = 2;
    // What a transition fades from: the layer drawn alone unless a provider is set (a view sets
    // one on its backing layer, which draws as part of the view).
    using SnapshotProvider = std::function<std::optional<CGImage>()>;
    void setSnapshotProvider(SnapshotProvider provider) { snapshotProvider_ = std::move(provider); }
    std::optional<CGImage> snapshot() const;
    // Draws a snapshot over a rectangle of the context, upright whichever way its y runs.
    static void drawSnapshot(CGContext& context, const CGImage& image, const CGRect& rect, CGFloat alpha);
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(std::string_view key);
    void removeAllAnimations();
    // What the layer shows at the media clock's time: its model values with its animations
    // applied (the one added last wins for a property).
    struct Presentation {
        float opacity = 1;
        float shadowOpacity = 0;
        CGFloat shadowRadius = 3;
        CGFloat scale = 1;  // the transform's x scale ("transform.scale")
        CGRect frame;
        CGPath path;                       // a shape layer's
        std::optional<CGColor> fillColor;  // a shape layer's
    };
    Presentation presentation() const;
    // The model value of an animatable key path ("opacity", "shadowOpacity", "shadowRadius",
    // "transform.scale" (the transform's x scale), and a shape's "path" and "fillColor"); none
    // for another.
    virtual std::optional<CALayerValue> modelValue(std::string_view keyPath) const;
    // The presented value of a key path at the media clock's time; none as modelValue.
    std::optional<CALayerValue> presentationValue(std::string_view keyPath) const;

    // Draws the layer and its sublayers; the context's transform maps this layer's
    // coordinates to pixels, and alpha multiplies the layer's opacity (groups are not
    // composited offscreen: each part takes the product).
    void render(CGContext& context, CGFloat alpha) const;
    // The layer's own look below its content: background and, for shapes, their path.
    virtual void renderContents(CGContext& context, CGFloat alpha) const;
    void renderBorder(CGContext& context, CGFloat alpha) const;
    // The shadow alone, under the layer's content: drawn first.
    // A view's own drawing joins the silhouette when given.
    void renderShadow(CGContext& context, CGFloat alpha,
                      const std::function<void(CGContext&)>& ownDrawing = nullptr) const;
    // The presented transform (its scale animated about the anchor point) applied to the
    // context, for a layer of the bounds' size drawn at the context's origin.
    void applyPresentedTransform(CGContext& context, const CGRect& frame) const;
    // Clips the context to the mask layer, when there is one.
    void clipToMask(CGContext& context) const;
    // Clips the context to the rounded bounds when the layer masks to them.
    void clipToBounds(CGContext& context) const;

private:
    struct HeldAnimation {
        std::string key;
        std::shared_ptr<CAAnimation> animation;  // begin time and from values resolved
        std::uint64_t id = 0;
        bool finished = false;
    };
    void animationEnded(std::uint64_t id);
    void stopAnimation(std::vector<HeldAnimation>::iterator it);
    std::optional<CALayerValue> animatedValue(const HeldAnimation& held, std::string_view keyPath, double now) const;
    void hold(std::shared_ptr<CAAnimation> animation, const std::string& key);

    struct HeldTransition {
        std::string key;
        std::shared_ptr<CATransition> transition;  // begin time resolved
        std::shared_ptr<const CGImage> before;     // none: faded in from nothing
        std::uint64_t id = 0;
    };
    void transitionEnded(std::uint64_t id);
    // Removes what is held under the key, animation or transition.
    void removeHeld(std::string_view key);
    // The layer with its transition's cross-fade, in its own coordinates (no frame offset).
    void renderInPlace(CGContext& context, CGFloat alpha) const;

    // Adds the implicit animation of a change and notes its end; false when none applies.
    bool animateImplicitly(const std::string& keyPath, CALayerValue from, CALayerValue to, bool inGroupToo);

    std::vector<HeldAnimation> animations_;
    std::vector<HeldTransition> transitions_;
    // The presented frame while render draws the layer.
    mutable std::optional<CGRect> drawnFrame_;
    SnapshotProvider snapshotProvider_;

    CGRect frame_{};
    std::optional<CGColor> backgroundColor_;
    CGFloat cornerRadius_ = 0;
    CALayerCornerCurve cornerCurve_ = CALayerCornerCurve::circular;
    CGFloat borderWidth_ = 0;
    std::optional<CGColor> borderColor_;
    bool masksToBounds_ = false;
    std::shared_ptr<CALayer> mask_;
    float opacity_ = 1;
    bool backingLayer_ = false;
    bool hidden_ = false;
    std::optional<CGImage> contents_;
    CALayerContentsGravity contentsGravity_ = CALayerContentsGravity::resize;
    CGFloat contentsScale_ = 1;
    CGAffineTransform transform_ = CGAffineTransform::identity();
    CGPoint anchorPoint_{0.5, 0.5};
    CGColor shadowColor_ = CGColor::srgb(0, 0, 0, 1);
    float shadowOpacity_ = 0;
    CGSize shadowOffset_{0, -3};
    CGFloat shadowRadius_ = 3;
    std::optional<CGPath> shadowPath_;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    CALayer* superlayer_ = nullptr;
};

class CAShapeLayer : public CALayer {
public:
    const CGPath& path() const { return path_; }
    void setPath(CGPath path) { path_ = std::move(path); }
    // Black by default; none fills nothing.
    const std::optional<CGColor>& fillColor() const { return fillColor_; }
    void setFillColor(std::optional<CGColor> color) { fillColor_ = std::move(color); }
    const std::optional<CGColor>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<CGColor> color) { strokeColor_ = std::move(color); }
    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat width) { lineWidth_ = width; }
    CGPathFillRule fillRule() const { return fillRule_; }
    void setFillRule(CGPathFillRule rule) { fillRule_ = rule; }

    void renderContents(CGContext& context, CGFloat alpha) const override;
    std::optional<CALayerValue> modelValue(std::string_view keyPath) const override;

private:
    CGPath path_;
    std::optional<CGColor> fillColor_ = CGColor::srgb(0, 0, 0, 1);
    std::optional<CGColor> strokeColor_;
    CGFloat lineWidth_ = 1;
    CGPathFillRule fillRule_ = CGPathFillRule::winding;
};

// An axial gradient between two points given as fractions of the bounds ((0, 0) is the
// bounds' origin corner, in the layer's own y direction). As a view layer's mask its colours'
// alpha fades what the view draws.
class CAGradientLayer : public CALayer {
public:
    std::vector<CGColor> colors;
    // One per colour, 0 to 1 along the axis; empty spreads the colours evenly.
    std::vector<CGFloat> locations;
    CGPoint startPoint{0.5, 0};
    CGPoint endPoint{0.5, 1};

    // The colours' alpha at a fraction t of the way from the start point to the end point (held
    // at the ends); 1 without colours.
    CGFloat alphaAt(CGFloat t) const;
    // Draws the gradient's alpha, in black, over this layer's frame into a clear context (in the
    // superlayer's coordinates): the mask to fade with.
    void drawAlphaMask(CGContext& context, const CGRect& bounds) const;
    void renderContents(CGContext& context, CGFloat alpha) const override;
};

}  // namespace quillet
