// NSView: a rectangle of one of this program's windows, in a tree of views. Frames are in the
// superview's coordinates; a flipped view's y grows down. Drawing happens only when an image
// of the window is asked for: needsDisplay is a flag, displayCount counts the draws. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/ca_animation.h"
#include "platform/appkit/layout/ns_layout_constraint.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_cursor.h"
#include "platform/appkit/ns_responder.h"
#include "platform/geometry.h"

namespace quillet {

class CALayer;
class CGContext;
class CGImage;
struct NSEvent;
class NSViewController;
class NSWindow;
namespace layout {
class LayoutEngine;
}

class NSView : public NSResponder, public std::enable_shared_from_this<NSView> {
public:
    // Which edges and sizes follow a superview's resize, the platform's raw values.
    enum AutoresizingMask : std::uint32_t {
        notSizable = 0,
        minXMargin = 1,
        widthSizable = 2,
        maxXMargin = 4,
        minYMargin = 8,
        heightSizable = 16,
        maxYMargin = 32,
    };
    enum class WindowOrderingMode { below = -1, out = 0, above = 1 };

    explicit NSView(CGRect frame = CGRect::zero());
    NSView(const NSView&) = delete;
    NSView& operator=(const NSView&) = delete;
    virtual ~NSView();

    CGRect frame() const;
    // A new size resizes the subviews by their masks (when autoresizesSubviews). A frame that
    // is not finite is refused.
    void setFrame(const CGRect& frame);
    void setFrameOrigin(CGPoint origin);
    void setFrameSize(CGSize size);
    // Origin zero, the frame's size.
    CGRect bounds() const;
    virtual bool isFlipped() const { return false; }

    // Between this view's coordinates and another view's of the same window; a null view
    // stands for the window's own coordinates (origin bottom left, y up).
    CGPoint convertFrom(CGPoint point, const NSView* view) const;
    CGPoint convertTo(CGPoint point, const NSView* view) const;
    CGRect convertFrom(const CGRect& rect, const NSView* view) const;
    CGRect convertTo(const CGRect& rect, const NSView* view) const;
    // From this view's coordinates to its window's (the content view's superview).
    CGAffineTransform transformToWindow() const;

    const std::vector<std::shared_ptr<NSView>>& subviews() const;
    // Adds on top of the others; a view that has a superview is moved.
    void addSubview(std::shared_ptr<NSView> view);
    void addSubview(std::shared_ptr<NSView> view, WindowOrderingMode place, const NSView* relativeTo);
    void removeFromSuperview();
    // The subviews become these, in this order: those that stay are reordered without leaving
    // (their constraints stay), the others leave as by removeFromSuperview and the new ones
    // come in as by addSubview.
    void setSubviews(const std::vector<std::shared_ptr<NSView>>& views);
    NSView* superview() const;
    NSWindow* window() const;
    bool isDescendant(const NSView& view) const;

    bool isHidden() const;
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    // 1 is opaque, 0 invisible; kept between 0 and 1. Inside an animation group that animates
    // implicit changes, a new value (and a new frame) animates from what is shown over the
    // group's duration and curve; the model value changes at once.
    CGFloat alphaValue() const;
    void setAlphaValue(CGFloat alpha);
    // What is drawn at the media clock's time: the model values with their implicit animations.
    CGFloat presentedAlphaValue() const;
    CGRect presentedFrame() const;

    std::uint32_t autoresizingMask() const;
    void setAutoresizingMask(std::uint32_t mask);
    bool autoresizesSubviews() const;
    void setAutoresizesSubviews(bool autoresizes);
    // Applies each subview's mask to the change from the old size to the current one.
    void resizeSubviews(CGSize oldSize);

    bool needsDisplay() const;
    void setNeedsDisplay(bool needsDisplay);
    // How many times draw ran.
    std::uint64_t displayCount() const;
    // Draws the view into the current graphics context, whose transform maps the view's own
    // coordinates to the window's backing pixels. Nothing by default.
    virtual void draw(const CGRect& dirtyRect);
    // Draws this view, its layer and its subviews (back to front) into the context, whose
    // current transform maps the window's coordinates to its pixels; hidden views and views
    // with a geometry that is not finite draw nothing.
    void displayHierarchy(CGContext& context);

    bool wantsLayer() const;
    // A view that wants a layer gets its backing layer (makeBackingLayer) at once.
    void setWantsLayer(bool wants);
    std::shared_ptr<CALayer> layer() const;
    void setLayer(std::shared_ptr<CALayer> layer);
    virtual std::shared_ptr<CALayer> makeBackingLayer();
    // A layer-backed view that wants layer updates gets updateLayer at each display, before
    // its layer is drawn, and sets its layer's looks there.
    virtual bool wantsUpdateLayer() const { return false; }
    virtual void updateLayer() {}
    // Kept for the views that ask: the renderer never clips subviews to their superview.
    virtual bool wantsDefaultClipping() const { return true; }

    // The view's own appearance (none: inherited).
    std::shared_ptr<const NSAppearance> appearance() const;
    void setAppearance(std::shared_ptr<const NSAppearance> appearance);
    // Its own, else its superview's, else its window's, else the application's.
    std::shared_ptr<const NSAppearance> effectiveAppearance() const;
    // Heard after the effective appearance may have changed: the view's or an ancestor's
    // appearance was set, its window's, or the system's (dark mode switched).
    virtual void viewDidChangeEffectiveAppearance() {}
    // Tells the view and its subtree.
    void noteEffectiveAppearanceChange();

    const std::string& identifier() const;
    void setIdentifier(std::string identifier);

    // What a pointer resting on the view shows, and what accessibility announces: recorded
    // for the views that set them.
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string tip) { toolTip_ = std::move(tip); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    // False hides the view (and what it shows) from accessibility.
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setAccessibilityElement(bool element) { accessibilityElement_ = element; }

    // Set by the window for its content view.
    void setWindowForContentView(NSWindow* window);

    // ---- Constraint layout (layout/layout_engine.h) ----
    static constexpr CGFloat noIntrinsicMetric = -1;
    using Orientation = NSLayoutConstraint::Orientation;

    // True for views made in code: the frame (after its autoresizing mask) is kept as
    // required constraints. Off, the constraints place the view.
    bool translatesAutoresizingMaskIntoConstraints() const;
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    // noIntrinsicMetric on an axis without a natural size (the default on both).
    virtual CGSize intrinsicContentSize() const;
    // The height wanted at a width, asked once the layout has solved the widths (a wrapping
    // label's lines); the intrinsic height by default.
    virtual CGFloat intrinsicHeight(CGFloat forWidth) const;
    void invalidateIntrinsicContentSize();
    // Hugging 250 and compression resistance 750 unless set.
    float contentHuggingPriority(Orientation orientation) const;
    void setContentHuggingPriority(float priority, Orientation orientation);
    float contentCompressionResistancePriority(Orientation orientation) const;
    void setContentCompressionResistancePriority(float priority, Orientation orientation);
    virtual CGFloat firstBaselineOffsetFromTop() const { return 0; }
    virtual CGFloat lastBaselineOffsetFromBottom() const { return 0; }

    // Anchors of a view held by a shared pointer (constraints hold views weakly).
    NSLayoutXAxisAnchor leadingAnchor();
    NSLayoutXAxisAnchor trailingAnchor();
    NSLayoutXAxisAnchor leftAnchor();
    NSLayoutXAxisAnchor rightAnchor();
    NSLayoutXAxisAnchor centerXAnchor();
    NSLayoutYAxisAnchor topAnchor();
    NSLayoutYAxisAnchor bottomAnchor();
    NSLayoutYAxisAnchor centerYAnchor();
    NSLayoutYAxisAnchor firstBaselineAnchor();
    NSLayoutYAxisAnchor lastBaselineAnchor();
    NSLayoutDimension widthAnchor();
    NSLayoutDimension heightAnchor();

    // The active constraints this view holds (those whose first item it is).
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const;
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);

    // A view that needs layout gets its window laid out at the end of the main queue's turn.
    bool needsLayout() const;
    void setNeedsLayout(bool needsLayout);
    // Runs after the layout pass has placed this view, for views that needed layout; nothing
    // by default. Counted by layoutCount.
    virtual void layout();
    std::uint64_t layoutCount() const;
    // Lays out the window now (or this subtree alone, its own frame kept, outside a window).
    void layoutSubtreeIfNeeded();
    // The smallest size the subtree's constraints allow: solved alone with weak wishes for a
    // zero size at priority 50.
    CGSize fittingSize();
    // A number of this view that no other view ever has.
    std::uint64_t layoutIdentity() const { return layoutIdentity_; }

    // The controller whose view this is (it hears viewDidLayout after this view's layout()).
    NSViewController* viewController() const { return viewController_; }
    void setViewController(NSViewController* controller) { viewController_ = controller; }

    // ---- Constraint updates and layout direction ----
    // A view whose constraints follow its state (a stack view's follow its arranged views)
    // marks them stale; each layout pass first runs updateConstraints on the marked views of
    // its tree, subviews before their superviews. Marking asks for a layout pass.
    bool needsUpdateConstraints() const;
    void setNeedsUpdateConstraints(bool needs);
    virtual void updateConstraints() {}
    // Runs the marked views' updateConstraints below and at this view, subviews first.
    void updateConstraintsForSubtreeIfNeeded();
    // Told before a subview leaves (removeFromSuperview, or a move to another superview), and
    // after a subview's isHidden changed.
    virtual void willRemoveSubview(NSView& subview);
    virtual void didChangeHiddenOfSubview(NSView& subview);
    // Looks a view reports for the window server's compositing; neither changes drawing here.
    virtual bool isOpaque() const { return false; }
    virtual bool allowsVibrancy() const { return false; }
    // Recorded for the views that set it: leading and trailing stay left and right.
    enum class UserInterfaceLayoutDirection { leftToRight = 0, rightToLeft = 1 };
    UserInterfaceLayoutDirection userInterfaceLayoutDirection() const { return layoutDirection_; }
    void setUserInterfaceLayoutDirection(UserInterfaceLayoutDirection direction) { layoutDirection_ = direction; }

    // ---- Mouse events ----
    // The deepest visible view under a point of the superview's coordinates (this view's
    // window coordinates for a content view), front to back; null when the point is outside.
    // A view answering null lets the click through to what lies behind it.
    virtual NSView* hitTest(CGPoint pointInSuperview);
    // A click delivers mouseDown, then mouseUp, to the view it hit; nothing by default.
    virtual void mouseDown(const NSEvent& event);
    virtual void mouseUp(const NSEvent& event);
    virtual bool acceptsFirstResponder() const { return false; }

    // ---- Key equivalents ----
    // Offers a key down to the subtree, depth first in subview order (this view first); true
    // when a view took it. Nothing takes it by default; a button whose key equivalent matches
    // does. Hidden views take nothing.
    virtual bool performKeyEquivalent(const NSEvent& event);

    // ---- Cursor rectangles ----
    // Records a rectangle in this view's coordinates; meant to be called from resetCursorRects,
    // which the window runs after each layout pass (having discarded the earlier ones).
    void addCursorRect(const CGRect& rect, const NSCursor& cursor);
    void discardCursorRects();
    virtual void resetCursorRects() {}
    const std::vector<std::pair<CGRect, NSCursor>>& cursorRects() const;

private:
    // The view and its subtree, in the view's coordinates, at its layer's opacity and through
    // its layer's running transition; the alpha leaves that opacity out.
    void displayInPlace(CGContext& context, CGFloat alpha);
    // What a transition of the backing layer fades from: the view drawn as it shows now.
    std::optional<CGImage> layerSnapshot();
    // The view and its subtree, in the view's coordinates; faded through a gradient mask.
    void displayContents(CGContext& context, CGFloat alpha);
    void displayFaded(CGContext& context, CGFloat alpha);
    // Runs draw with the context as the current graphics context.
    void drawInto(CGContext& context);
    friend class NSLayoutConstraint;
    friend class layout::LayoutEngine;
    // Constraint changes reach the window through the first item.
    void constraintsChanged();
    // The intrinsic size (and height for a width) as the layout reads them: kept until
    // invalidateIntrinsicContentSize, as the platform's engine keeps them.
    CGSize cachedIntrinsicContentSize();
    CGFloat cachedIntrinsicHeight(CGFloat forWidth);
    void holdConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void releaseConstraint(const NSLayoutConstraint* constraint);
    // The active constraints another view holds that name this one as their second item.
    void noteNamedBy(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void forgetNamedBy(const NSLayoutConstraint* constraint);

    void display(CGContext& context, CGFloat alpha);
    void autoresize(CGSize oldSuperSize, CGSize newSuperSize);
    CGAffineTransform transformToSuperview() const;

    // A change animated by an animation group: from the value shown then, on the group's curve.
    struct ImplicitChange {
        double begin = 0;
        double duration = 0;
        CAMediaTimingFunction curve;
        double progressAt(double now) const;
    };
    std::optional<ImplicitChange> startImplicitChange();

    CGRect frame_;
    std::optional<std::pair<ImplicitChange, CGRect>> frameChange_;
    std::optional<std::pair<ImplicitChange, CGFloat>> alphaChange_;
    std::vector<std::shared_ptr<NSView>> subviews_;
    NSView* superview_ = nullptr;
    NSWindow* window_ = nullptr;  // the content view's only
    bool hidden_ = false;
    CGFloat alpha_ = 1;
    std::uint32_t autoresizingMask_ = notSizable;
    bool autoresizesSubviews_ = true;
    bool needsDisplay_ = true;
    std::uint64_t displayCount_ = 0;
    bool wantsLayer_ = false;
    std::shared_ptr<CALayer> layer_;
    std::shared_ptr<const NSAppearance> appearance_;
    std::string identifier_;
    std::string toolTip_;
    std::string accessibilityLabel_;
    bool accessibilityElement_ = true;

    // Constraint layout.
    std::uint64_t layoutIdentity_;
    bool translatesAutoresizingMask_ = true;
    float hugging_[2] = {250, 250};
    float compressionResistance_[2] = {750, 750};
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    std::vector<std::weak_ptr<NSLayoutConstraint>> namedBy_;
    bool needsLayout_ = true;
    std::uint64_t layoutCount_ = 0;
    std::optional<CGSize> intrinsicCache_;
    std::optional<std::pair<CGFloat, CGFloat>> heightCache_;  // (width, height)
    NSViewController* viewController_ = nullptr;
    // Cursor rectangles.
    std::vector<std::pair<CGRect, NSCursor>> cursorRects_;
    // Constraint updates and layout direction.
    bool needsUpdateConstraints_ = false;
    UserInterfaceLayoutDirection layoutDirection_ = UserInterfaceLayoutDirection::leftToRight;
};

}  // namespace quillet
