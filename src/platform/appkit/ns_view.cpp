/*
 * Implements a node of the view tree: its geometry, child list, drawing, constraint bookkeeping,
 * and hit and key routing. A parent owns its children through shared pointers while a child points
 * back with a raw pointer, so the code that edits the tree has to keep both sides in step. Changes
 * that affect layout go through setNeedsLayout, which flags the view and tells the window found at
 * the root. The frame and alpha fields jump to their new values at once; a separate record of the
 * running change lets the drawing path blend from the old ones. Drawing runs from display through
 * displayInPlace and displayContents to drawInto, then recurses into the subviews.
 */
#include "platform/appkit/ns_view.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/layout/layout_engine.h"
#include "platform/appkit/ns_animation_context.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// One NaN or infinite coordinate would spread through the transforms and autoresizing of a whole
// subtree, so setters use this to drop such input.
bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// One axis of an autoresizing: the margins and size before, the flexible ones and the change
// of the superview's length. The change is shared by the flexible parts in proportion to
// them (evenly when they are all zero).
void resizeAxis(CGFloat& origin, CGFloat& length, CGFloat superLength, CGFloat delta, bool minFlexible,
                bool sizeFlexible, bool maxFlexible) {
    // Example: origin 20, length 60 in a superview of 100 leaves 20 after it. With size and far
    // margin flexible and the superview growing by 40, the parts are 0, 60 and 20, so the length
    // takes 40 * 60 / 80 = 30 and becomes 90. The far margin takes the other 10 without being
    // written, since it is whatever the superview has left.
    const CGFloat before = origin, after = superLength - origin - length;
    // Negative margins count as zero, otherwise a view that sticks out of its superview would turn
    // a share negative or make the total vanish.
    const CGFloat parts[3] = {minFlexible ? std::max<CGFloat>(before, 0) : 0, sizeFlexible ? length : 0,
                              maxFlexible ? std::max<CGFloat>(after, 0) : 0};
    const int flexible = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
    if (flexible == 0) return;
    const CGFloat total = parts[0] + parts[1] + parts[2];
    const auto share = [&](int i, bool on) {
        if (!on) return CGFloat(0);
        return total > 0 ? delta * parts[i] / total : delta / flexible;
    };
    origin += share(0, minFlexible);
    // Shrinking stops at zero length. The origin has been moved by its own share already and is
    // not corrected for what the clamp cut off.
    length = std::max<CGFloat>(length + share(1, sizeFlexible), 0);
}

// Counts up from 1, so 0 is not handed out, and a number is not reused when its view dies, as a
// memory address could be.
std::uint64_t nextLayoutIdentity() {
    static std::uint64_t next = 0;
    return ++next;
}

}  // namespace

// A frame with a non-finite part becomes the zero rectangle instead of being refused, and a
// negative width or height is normalised, so frame_ starts out finite and standardized. setFrame
// keeps it that way.
NSView::NSView(CGRect frame)
    : frame_(finite(frame) ? frame.standardized() : CGRect::zero()), layoutIdentity_(nextLayoutIdentity()) {}

// The layer and the subviews may have other owners and outlive this view. The layer's snapshot
// callback captures this view's raw pointer, and each subview's superview_ is one too, so both are
// cleared here to keep them from dangling.
NSView::~NSView() {
    if (layer_) layer_->setSnapshotProvider(nullptr);
    for (const auto& view : subviews_) view->superview_ = nullptr;
}

CGRect NSView::frame() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return frame_;
}

// Non-finite input leaves the view as it was. Otherwise the new frame is stored first, then the
// layer, the subviews and the layout flags follow from it. A pure move tells the window but
// neither resizes subviews nor marks the view for display.
void NSView::setFrame(const CGRect& frame) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!finite(frame)) return;
    const CGSize oldSize = frame_.size;
    const CGRect oldFrame = frame_;
    if (frame.standardized() != oldFrame) {
        // The shown frame has to be read before frame_ and frameChange_ are replaced, so a change
        // made in mid-animation starts where the view appears now. If x is running linearly from 0
        // to 100 and is halfway, a new target of 200 starts at 50, not at 100. Outside an
        // animation group the record is cleared and the view jumps.
        const CGRect shown = presentedFrame();
        const auto change = startImplicitChange();
        frameChange_ = change ? std::optional{std::pair{*change, shown}} : std::nullopt;
    }
    frame_ = frame.standardized();
    // A moved view's constraints (its mask's, when it translates them) and cursor rectangles
    // are due again.
    if (frame_ != oldFrame) {
        if (NSWindow* w = window()) w->viewNeedsLayout();
    }
    // The layer gets the bounds and not the frame, because it is drawn after transformToSuperview
    // has already placed the view; the frame's origin would otherwise count twice.
    if (layer_) layer_->setFrame(bounds());
    if ((oldSize.width != frame_.size.width || oldSize.height != frame_.size.height)) {
        // This must come after frame_ is stored, since resizeSubviews takes the old size as an
        // argument but reads the new one from frame_. Each subview that changes goes through
        // setFrame itself, which carries the resize further down.
        if (autoresizesSubviews_) resizeSubviews(oldSize);
        needsDisplay_ = true;
        setNeedsLayout(true);
    }
}

void NSView::setFrameOrigin(CGPoint origin) {
    setFrame(CGRect(origin.x, origin.y, frame_.size.width, frame_.size.height));
}

void NSView::setFrameSize(CGSize size) { setFrame(CGRect(frame_.origin.x, frame_.origin.y, size.width, size.height)); }

CGRect NSView::bounds() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return CGRect(0, 0, frame_.size.width, frame_.size.height);
}

// Maps this view's coordinates to its superview's. When the two differ in flippedness the y axis
// is mirrored about the frame: for a frame at (10, 20) sized 100 by 50, local (5, 0) maps to (15,
// 70) and local (5, 50) to (15, 20). A view with no superview is treated as sitting in an
// unflipped space.
CGAffineTransform NSView::transformToSuperview() const {
    const bool superFlipped = superview_ && superview_->isFlipped();
    if (superFlipped != isFlipped()) {
        return CGAffineTransform{1, 0, 0, -1, frame_.origin.x, frame_.origin.y + frame_.size.height};
    }
    return CGAffineTransform::translation(frame_.origin.x, frame_.origin.y);
}

// Applies the view's own step first and then each ancestor's, the root's included, so a flipped
// root still ends in unflipped window coordinates. The result uses model frames, not the animated
// ones.
CGAffineTransform NSView::transformToWindow() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    CGAffineTransform t = transformToSuperview();
    for (const NSView* v = superview_; v; v = v->superview_) t = t.concatenating(v->transformToSuperview());
    return t;
}

// Conversions go through window coordinates, so neither view needs to be an ancestor of the other,
// but both must hang under the same root for the result to mean anything. A null view stands for
// the window's own coordinates.
CGPoint NSView::convertFrom(CGPoint point, const NSView* view) const {
    const CGPoint inWindow = view ? view->transformToWindow().apply(point) : point;
    return transformToWindow().inverted().apply(inWindow);
}

CGPoint NSView::convertTo(CGPoint point, const NSView* view) const {
    const CGPoint inWindow = transformToWindow().apply(point);
    return view ? view->transformToWindow().inverted().apply(inWindow) : inWindow;
}

CGRect NSView::convertFrom(const CGRect& rect, const NSView* view) const {
    const CGRect inWindow = view ? view->transformToWindow().apply(rect) : rect;
    return transformToWindow().inverted().apply(inWindow);
}

CGRect NSView::convertTo(const CGRect& rect, const NSView* view) const {
    const CGRect inWindow = transformToWindow().apply(rect);
    return view ? view->transformToWindow().inverted().apply(inWindow) : inWindow;
}

const std::vector<std::shared_ptr<NSView>>& NSView::subviews() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return subviews_;
}

void NSView::addSubview(std::shared_ptr<NSView> view) {
    addSubview(std::move(view), WindowOrderingMode::above, nullptr);
}

// Inserts the view next to relativeTo, or at the top or bottom of the order when relativeTo is
// null or is not a subview here. The end of the list is the top, because later subviews are drawn
// last.
void NSView::addSubview(std::shared_ptr<NSView> view, WindowOrderingMode place, const NSView* relativeTo) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A view cannot hold itself or one of its ancestors.
    if (!view || view.get() == this || isDescendant(*view)) return;
    // Removal comes before the insertion point is looked up: if the view is already a child here,
    // the erase would invalidate the iterator. This also makes adding an existing child a way to
    // reorder it.
    view->removeFromSuperview();
    auto at = subviews_.end();
    if (place == WindowOrderingMode::below) at = subviews_.begin();
    if (relativeTo) {
        const auto found = std::find_if(subviews_.begin(), subviews_.end(),
                                        [&](const std::shared_ptr<NSView>& v) { return v.get() == relativeTo; });
        if (found != subviews_.end()) at = place == WindowOrderingMode::below ? found : found + 1;
    }
    view->superview_ = this;
    subviews_.insert(at, std::move(view));
    needsDisplay_ = true;
    setNeedsLayout(true);
}

// Detaches the view, marks the old superview for display and layout, and then drops the
// constraints that crossed the cut. The view must be owned by a shared_ptr, since shared_from_this
// throws otherwise.
void NSView::removeFromSuperview() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!superview_) return;
    // The superview may hold the last reference.
    const auto keep = shared_from_this();
    // The hook runs while the view is still attached, so an override can still see it in its place
    // in the tree.
    superview_->willRemoveSubview(*this);
    if (!superview_) return;  // the superview's hook removed it already
    NSView* from = superview_;
    std::erase_if(from->subviews_, [&](const std::shared_ptr<NSView>& v) { return v.get() == this; });
    from->needsDisplay_ = true;
    superview_ = nullptr;
    from->setNeedsLayout(true);
    // Constraints between the removed subtree and the tree it left go with it, as on the
    // platform; those inside the subtree stay. Each crossing constraint is held or named by a
    // view of the subtree, so the walk is the subtree's, not the window's.
    NSView* root = from;
    while (root->superview_) root = root->superview_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> crossing;
    const auto inSubtree = [&](const std::shared_ptr<NSView>& v) { return v && v->isDescendant(*this); };
    // A constraint in constraints_ crosses when its second item lies outside the subtree; one
    // without a second item, such as a fixed width, stays. One in namedBy_ crosses when its first
    // item lies outside. So a child's top tied to its old parent's top goes, while a tie between
    // two of the child's own subviews stays.
    const std::function<void(NSView&)> collect = [&](NSView& v) {
        for (const auto& c : v.constraints_) {
            if (const auto second = c->secondItem(); second && !inSubtree(second)) crossing.push_back(c);
        }
        for (const auto& named : v.namedBy_) {
            const auto c = named.lock();
            if (!c) continue;
            const auto first = c->firstItem();
            if (first && !inSubtree(first) && first->isDescendant(*root)) crossing.push_back(c);
        }
        for (const auto& s : v.subviews_) collect(*s);
    };
    collect(*this);
    // The crossing constraints are gathered first and switched off after the walk, so the lists
    // being iterated are not edited by the deactivation.
    NSLayoutConstraint::deactivate(crossing);
}

// Replaces the child list in one step, with a single layout request at the end besides those from
// removals. With children A, B, C and a request of C, D, A, C, view B is removed, D is brought in,
// and the result is C, D, A.
void NSView::setSubviews(const std::vector<std::shared_ptr<NSView>>& views) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (views == subviews_) return;
    std::unordered_set<const NSView*> kept;
    for (const auto& v : views) {
        if (v && v->superview_ == this) kept.insert(v.get());
    }
    // Those that leave go as by removeFromSuperview; a copy, since each removal edits the list.
    const auto before = subviews_;
    for (const auto& v : before) {
        if (!kept.count(v.get())) v->removeFromSuperview();
    }
    // The ones that stay are reordered without leaving; the new ones come in as by addSubview.
    std::vector<std::shared_ptr<NSView>> order;
    order.reserve(views.size());
    std::unordered_set<const NSView*> placed;
    for (const auto& v : views) {
        // Null entries are skipped, and for a repeated view the first position counts. Listing a
        // view twice would draw it twice and break the one-place-per-parent rule.
        if (!v || !placed.insert(v.get()).second) continue;
        if (v->superview_ == this) {
            order.push_back(v);
            continue;
        }
        // The same cycle check as in addSubview: taking in an ancestor would make the upward walks
        // over superview_ loop forever.
        if (v.get() == this || isDescendant(*v)) continue;
        v->removeFromSuperview();
        v->superview_ = this;
        order.push_back(v);
    }
    subviews_ = std::move(order);
    needsDisplay_ = true;
    setNeedsLayout(true);
}

NSView* NSView::superview() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return superview_;
}

// The window pointer is kept on the root alone, so moving a subtree between windows needs no
// update below it. The price is a walk up the tree on each call.
NSWindow* NSView::window() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const NSView* root = this;
    while (root->superview_) root = root->superview_;
    return root->window_;
}

// A view counts as its own descendant here. The subtree test in removeFromSuperview depends on
// that, since constraints on the removed view itself must count as inside.
bool NSView::isDescendant(const NSView& view) const {
    for (const NSView* v = this; v; v = v->superview_) {
        if (v == &view) return true;
    }
    return false;
}

bool NSView::isHidden() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return hidden_;
}

// The superview's hook runs after the flag has changed, so an override reads the new state, and it
// does not run when the value is the same.
void NSView::setHidden(bool hidden) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    if (superview_) superview_->didChangeHiddenOfSubview(*this);
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    for (const NSView* v = this; v; v = v->superview_) {
        if (v->hidden_) return true;
    }
    return false;
}

CGFloat NSView::alphaValue() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return alpha_;
}

// Values are clamped to 0 through 1, so 1.5 is stored as 1; a non-finite value is ignored. As in
// setFrame, the shown alpha is read before the running change is replaced, so a new fade carries
// on from what is on screen.
void NSView::setAlphaValue(CGFloat alpha) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!std::isfinite(alpha)) return;
    const CGFloat value = std::clamp<CGFloat>(alpha, 0, 1);
    if (value != alpha_) {
        const CGFloat shown = presentedAlphaValue();
        const auto change = startImplicitChange();
        alphaChange_ = change ? std::optional{std::pair{*change, shown}} : std::nullopt;
    }
    alpha_ = value;
}

// A duration of zero or less counts as finished, which also avoids dividing by zero.
double NSView::ImplicitChange::progressAt(double now) const {
    return curve.evaluate(duration > 0 ? (now - begin) / duration : 1);
}

// Returns nothing when no animation group is collecting implicit changes, and the setters take
// that to mean the new value applies at once. Otherwise the group is told when this change ends,
// and its duration and curve are copied, so later edits to the group do not alter a change already
// running.
std::optional<NSView::ImplicitChange> NSView::startImplicitChange() {
    NSAnimationContext* group = NSAnimationContext::implicitlyAnimating();
    if (!group) return std::nullopt;
    const double now = CACurrentMediaTime();
    group->noteAnimation(now + group->duration);
    return ImplicitChange{now, group->duration, group->timingFunction};
}

// Blends from the recorded start to the model value: from 0.2 to 1 at progress 0.5 gives 0.6. A
// finished record is not erased; it simply yields the model value from then on.
CGFloat NSView::presentedAlphaValue() const {
    if (!alphaChange_) return alpha_;
    const double p = alphaChange_->first.progressAt(CACurrentMediaTime());
    if (p >= 1) return alpha_;
    return alphaChange_->second + (alpha_ - alphaChange_->second) * p;
}

// Blends origin and size separately, by the same rule as presentedAlphaValue. Layout, hit-testing
// and conversions use frame_ instead, so they already see the end position while the drawing is
// still moving.
CGRect NSView::presentedFrame() const {
    if (!frameChange_) return frame_;
    const double p = frameChange_->first.progressAt(CACurrentMediaTime());
    if (p >= 1) return frame_;
    const CGRect& from = frameChange_->second;
    const auto mix = [p](CGFloat a, CGFloat b) { return a + (b - a) * p; };
    return CGRect(mix(from.minX(), frame_.minX()), mix(from.minY(), frame_.minY()), mix(from.width(), frame_.width()),
                  mix(from.height(), frame_.height()));
}

std::uint32_t NSView::autoresizingMask() const { return autoresizingMask_; }
void NSView::setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }
bool NSView::autoresizesSubviews() const { return autoresizesSubviews_; }
void NSView::setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }

void NSView::resizeSubviews(CGSize oldSize) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    for (const auto& view : subviews_) view->autoresize(oldSize, frame_.size);
}

// Both axes are worked out on a copy and stored with one setFrame call, so the subviews are
// resized once and a surrounding animation group records one change.
void NSView::autoresize(CGSize oldSuperSize, CGSize newSuperSize) {
    const std::uint32_t m = autoresizingMask_;
    if (m == notSizable) return;
    CGRect f = frame_;
    resizeAxis(f.origin.x, f.size.width, oldSuperSize.width, newSuperSize.width - oldSuperSize.width, m & minXMargin,
               m & widthSizable, m & maxXMargin);
    resizeAxis(f.origin.y, f.size.height, oldSuperSize.height, newSuperSize.height - oldSuperSize.height,
               m & minYMargin, m & heightSizable, m & maxYMargin);
    setFrame(f);
}

bool NSView::needsDisplay() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return needsDisplay_;
}

void NSView::setNeedsDisplay(bool needsDisplay) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    needsDisplay_ = needsDisplay;
}

std::uint64_t NSView::displayCount() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return displayCount_;
}

void NSView::draw(const CGRect&) {}

void NSView::displayHierarchy(CGContext& context) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    display(context, 1);
}

// The alpha passed in is the product of the ancestors' alphas. A hidden, fully transparent or
// empty view returns before the state is saved, and its subtree is skipped with it. The test is
// written as not greater than zero so that NaN is rejected too.
void NSView::display(CGContext& context, CGFloat alpha) {
    const CGFloat viewAlpha = alpha * presentedAlphaValue();
    if (hidden_ || !(viewAlpha > 0) || frame_.isEmpty()) return;
    context.saveGState();
    context.concatenate(transformToSuperview());
    // An animated frame moves the drawing by its offset from the model frame (the view keeps
    // drawing at its model size).
    if (frameChange_) {
        const CGRect shown = presentedFrame();
        const bool flippedToSuper = (superview_ && superview_->isFlipped()) != isFlipped();
        // When flippedness differs, the local origin sits on the frame's maxY edge, so that edge
        // is compared and the sign is reversed for the mirrored axis. For a model frame with y
        // from 100 to 150 shown at 60 to 110, dy is -40 and the local shift is +40, which moves
        // the drawing down to the lower y in the superview.
        const CGFloat dy = flippedToSuper ? (shown.maxY() - frame_.maxY()) : (shown.minY() - frame_.minY());
        if (shown.minX() != frame_.minX() || dy != 0) {
            context.translateBy(shown.minX() - frame_.minX(), flippedToSuper ? -dy : dy);
        }
    }
    // The backing layer's (presented) transform scales the view with its subtree.
    if (layer_) layer_->applyPresentedTransform(context, layer_->frame());
    displayInPlace(context, viewAlpha);
    context.restoreGState();
}

// Draws the view in its own coordinates, with the layer's opacity, transition and mask, but
// without the view's alpha or its place in the superview, which display handles. That split lets
// layerSnapshot reuse it.
void NSView::displayInPlace(CGContext& context, CGFloat alpha) {
    // A backing layer's (presented) opacity fades the view with its subtree.
    CGFloat a = alpha * (layer_ ? layer_->presentation().opacity : 1);
    if (const auto fade = layer_ ? layer_->runningTransition() : std::nullopt) {
        // The old image fades out as the new content fades in: at progress 0.25 it is drawn at
        // 0.75 and the content at 0.25. It takes the plain alpha, since an image made by
        // layerSnapshot already went through this method and includes the layer's opacity.
        if (fade->before) CALayer::drawSnapshot(context, *fade->before, bounds(), alpha * (1 - fade->progress));
        a *= fade->progress;
    }
    if (!(a > 0)) return;
    const CALayer* mask = layer_ ? layer_->mask().get() : nullptr;
    // A shape mask can be applied as a clip while drawing in displayContents. Other masks have
    // varying alpha and need the offscreen route.
    if (mask && !dynamic_cast<const CAShapeLayer*>(mask)) {
        displayFaded(context, a);
    } else {
        displayContents(context, a);
    }
}

// Renders the view and its subtree into a fresh bitmap, or returns nothing for a hidden or empty
// view or when no bitmap can be made.
std::optional<CGImage> NSView::layerSnapshot() {
    const CGRect b = bounds();
    if (hidden_ || b.isEmpty()) return std::nullopt;
    const CGFloat scale = CALayer::kSnapshotScale;
    // Rounding up keeps the last partial pixel: at a scale of 2, a width of 10.3 needs 20.6 pixels
    // and gets 21.
    auto bitmap = CGContext::bitmap(static_cast<std::size_t>(std::ceil(b.width() * scale)),
                                    static_cast<std::size_t>(std::ceil(b.height() * scale)), 8, CGColorSpace::sRGB(),
                                    CGImageAlphaInfo::premultipliedLast);
    if (!bitmap) return std::nullopt;
    bitmap->scaleBy(scale, scale);
    // Bitmap space has y pointing up. For a flipped view, local y is mapped to height minus y, so
    // its top edge lands at the top of the image.
    if (isFlipped()) {
        bitmap->translateBy(0, b.height());
        bitmap->scaleBy(1, -1);
    }
    bitmap->translateBy(-b.minX(), -b.minY());
    displayInPlace(*bitmap, 1);
    return bitmap->makeImage();
}

void NSView::displayFaded(CGContext& context, CGFloat a) {
    // Drawn offscreen at the destination's pixels, faded by the mask, then drawn in one piece.
    const CGAffineTransform ctm = context.ctm();
    const CGRect device = ctm.apply(bounds()).integral();
    // Bounds the memory a large or strongly scaled view can ask for, and keeps the casts to size_t
    // below in range. Beyond the limit, or if a bitmap cannot be made, the view is drawn directly,
    // without this fade.
    const bool fits = std::isfinite(device.origin.x) && std::isfinite(device.origin.y) && device.width() > 0 &&
                      device.height() > 0 && device.width() <= 8192 && device.height() <= 8192;
    auto offscreen =
        fits ? CGContext::bitmap(static_cast<std::size_t>(device.width()), static_cast<std::size_t>(device.height()), 8,
                                 CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast)
             : std::nullopt;
    if (!offscreen) {
        displayContents(context, a);
        return;
    }
    auto maskContext =
        CGContext::bitmap(static_cast<std::size_t>(device.width()), static_cast<std::size_t>(device.height()), 8,
                          CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!maskContext) {
        displayContents(context, a);
        return;
    }
    for (CGContext* c : {&*offscreen, &*maskContext}) {
        // Shifts the destination's pixels so that the covered area starts at zero, then applies
        // the same transform. With the area starting at (300, 200), destination pixel (310, 205)
        // becomes (10, 5). Both bitmaps must share this mapping or the mask would not line up with
        // the content.
        c->translateBy(-device.minX(), -device.minY());
        c->concatenate(ctm);
    }
    // The alpha is applied here, while the content is drawn offscreen, so it is not passed again
    // when the finished image is put into the destination.
    displayContents(*offscreen, a);
    if (const auto* gradient = dynamic_cast<const CAGradientLayer*>(layer_->mask().get())) {
        gradient->drawAlphaMask(*maskContext, bounds());
    } else {
        // What the mask layer draws (its background and contents image) is the alpha to keep.
        layer_->mask()->render(*maskContext, 1);
    }
    const auto mask = maskContext->makeImage();
    if (!mask) return;
    // One pass keeps each pixel at the mask's alpha.
    offscreen->saveGState();
    // Undoing the transform leaves just the pixel shift, so the rectangle in device pixels covers
    // the bitmap exactly and the mask is not scaled.
    offscreen->concatenate(ctm.inverted());
    // This blend mode keeps what is already drawn, multiplied by the alpha of what is drawn over
    // it: content at 0.8 under a mask at 0.5 ends at 0.4.
    offscreen->setBlendMode(CGBlendMode::destinationIn);
    offscreen->draw(*mask, device);
    offscreen->restoreGState();
    const auto image = offscreen->makeImage();
    if (!image) return;
    context.saveGState();
    // Back in device pixels, the image lands one to one on the area it was made for, with no
    // second scaling.
    context.concatenate(ctm.inverted());
    context.draw(*image, device);
    context.restoreGState();
}

// Draws from back to front: shadow, layer contents, the view's own drawing, sublayers, subviews,
// border. The clips set here stay in force for the subviews and the border, so the caller must
// save and restore the context or discard it afterwards.
void NSView::displayContents(CGContext& context, CGFloat a) {
    // Runs before any part of the layer is drawn, so what it changes on the layer shows in this
    // same pass.
    if (layer_ && wantsUpdateLayer()) updateLayer();
    if (layer_) {
        // The layer's parts take the alpha in their colours: the context's stays whole, or
        // they would be faded twice.
        context.setAlpha(1);
        layer_->clipToMask(context);
        // The view's own drawing casts the shadow too, as the layer's contents would.
        layer_->renderShadow(context, a, [this](CGContext& silhouette) { drawInto(silhouette); });
        // The bounds clip comes after the shadow, which falls outside the bounds and would be cut
        // away by it.
        layer_->clipToBounds(context);
        layer_->renderContents(context, a);
    }
    context.setAlpha(a);
    drawInto(context);
    // Counted here and not in drawInto, because drawInto also runs for the shadow's silhouette,
    // which is not a display of its own.
    ++displayCount_;
    // Cleared before the subviews are drawn, so if one of them marks this view again during the
    // walk, the mark survives.
    needsDisplay_ = false;
    // Sublayers, subviews and the border receive the alpha as an argument. With the context still
    // at 0.5, a layer part drawn at 0.5 would come out at 0.25.
    context.setAlpha(1);
    if (layer_) {
        for (const auto& sublayer : layer_->sublayers()) sublayer->render(context, a);
    }
    // A subview may remove views while drawing; the copy keeps the walk valid.
    const auto subviews = subviews_;
    for (const auto& view : subviews) view->display(context, a);
    if (layer_) layer_->renderBorder(context, a);
}

// Shared by the normal pass and the shadow's silhouette, so draw may run more than once per
// display and should give the same result each time. The previous graphics context is put back
// afterwards, which keeps nested drawing, such as a snapshot taken in the middle of a draw, from
// leaving the wrong one current.
void NSView::drawInto(CGContext& context) {
    // The view draws through the current graphics context, which is this bitmap context.
    const auto previous = NSGraphicsContext::current();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(context, isFlipped()));
    context.saveGState();
    // Dynamic colours resolve under the view's appearance while it draws, as on the platform.
    effectiveAppearance()->performAsCurrentDrawingAppearance([&] { draw(bounds()); });
    context.restoreGState();
    NSGraphicsContext::setCurrent(previous);
}

bool NSView::wantsLayer() const { return wantsLayer_; }

// Makes a layer the first time one is wanted and keeps a layer that is already set. Passing false
// changes the flag alone; the layer stays and still takes part in drawing.
void NSView::setWantsLayer(bool wants) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    wantsLayer_ = wants;
    if (wants && !layer_) setLayer(makeBackingLayer());
}

std::shared_ptr<CALayer> NSView::layer() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return layer_;
}

void NSView::setLayer(std::shared_ptr<CALayer> layer) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The old layer may live on with another owner, so it is detached first; its callback would
    // otherwise keep calling into this view. Setting the same layer again is fine, as it is
    // detached and then attached anew.
    if (layer_) {
        layer_->setBackingLayer(false);
        layer_->setSnapshotProvider(nullptr);
    }
    layer_ = std::move(layer);
    if (layer_) {
        layer_->setBackingLayer(true);
        layer_->setFrame(bounds());
        // The layer draws as part of this view; the view forgets it before it goes.
        layer_->setSnapshotProvider([this] { return layerSnapshot(); });
    }
}

std::shared_ptr<CALayer> NSView::makeBackingLayer() { return std::make_shared<CALayer>(); }

std::shared_ptr<const NSAppearance> NSView::appearance() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return appearance_;
}

void NSView::setAppearance(std::shared_ptr<const NSAppearance> appearance) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    appearance_ = std::move(appearance);
    needsDisplay_ = true;
    noteEffectiveAppearanceChange();
}

// Tells the view first and then its subtree, including descendants that have an appearance of
// their own.
void NSView::noteEffectiveAppearanceChange() {
    // A copy: a handler may change the tree.
    const auto keep = weak_from_this().lock();
    viewDidChangeEffectiveAppearance();
    const auto children = subviews();
    for (const auto& child : children) child->noteEffectiveAppearanceChange();
}

// The nearest appearance set on the view or an ancestor wins, then the window's, then the
// application's.
std::shared_ptr<const NSAppearance> NSView::effectiveAppearance() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    for (const NSView* v = this; v; v = v->superview_) {
        if (v->appearance_) return v->appearance_;
    }
    if (const NSWindow* w = window()) return w->effectiveAppearance();
    return NSApplication::shared().effectiveAppearance();
}

const std::string& NSView::identifier() const { return identifier_; }
void NSView::setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

void NSView::setWindowForContentView(NSWindow* window) { window_ = window; }

// ---- Constraint layout ----

bool NSView::translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }

void NSView::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (translates == translatesAutoresizingMask_) return;
    translatesAutoresizingMask_ = translates;
    setNeedsLayout(true);
}

CGSize NSView::intrinsicContentSize() const { return CGSize{noIntrinsicMetric, noIntrinsicMetric}; }

// The default ignores the width. A view whose height depends on it, such as wrapped text,
// overrides this one.
CGFloat NSView::intrinsicHeight(CGFloat) const { return intrinsicContentSize().height; }

// Both caches are filled lazily and have no other way to expire, so a view must call this when its
// content changes or layout will go on using the old sizes.
void NSView::invalidateIntrinsicContentSize() {
    intrinsicCache_.reset();
    heightCache_.reset();
    setNeedsLayout(true);
}

CGSize NSView::cachedIntrinsicContentSize() {
    if (!intrinsicCache_) intrinsicCache_ = intrinsicContentSize();
    return *intrinsicCache_;
}

// Remembers a single width, compared exactly: asking for 200 twice computes once, but 200, 180,
// 200 computes three times.
CGFloat NSView::cachedIntrinsicHeight(CGFloat forWidth) {
    if (!heightCache_ || heightCache_->first != forWidth) heightCache_.emplace(forWidth, intrinsicHeight(forWidth));
    return heightCache_->second;
}

float NSView::contentHuggingPriority(Orientation orientation) const { return hugging_[int(orientation) & 1]; }

void NSView::setContentHuggingPriority(float priority, Orientation orientation) {
    // The mask keeps the index to 0 or 1, one slot per orientation, and the clamp raises a
    // priority of 0 to 1 and lowers one above required to required.
    hugging_[int(orientation) & 1] = std::clamp<float>(priority, 1, NSLayoutConstraint::Priority::required);
    setNeedsLayout(true);
}

float NSView::contentCompressionResistancePriority(Orientation orientation) const {
    return compressionResistance_[int(orientation) & 1];
}

void NSView::setContentCompressionResistancePriority(float priority, Orientation orientation) {
    compressionResistance_[int(orientation) & 1] =
        std::clamp<float>(priority, 1, NSLayoutConstraint::Priority::required);
    setNeedsLayout(true);
}

// Anchors are handed a weak pointer, so building one does not add an owner to the view. The view
// must already be owned by a shared_ptr, or the pointer is empty.
NSLayoutXAxisAnchor NSView::leadingAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::leading}; }
NSLayoutXAxisAnchor NSView::trailingAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::trailing}; }
NSLayoutXAxisAnchor NSView::leftAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::left}; }
NSLayoutXAxisAnchor NSView::rightAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::right}; }
NSLayoutXAxisAnchor NSView::centerXAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::centerX}; }
NSLayoutYAxisAnchor NSView::topAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::top}; }
NSLayoutYAxisAnchor NSView::bottomAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::bottom}; }
NSLayoutYAxisAnchor NSView::centerYAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::centerY}; }
NSLayoutYAxisAnchor NSView::firstBaselineAnchor() {
    return {weak_from_this(), NSLayoutConstraint::Attribute::firstBaseline};
}
NSLayoutYAxisAnchor NSView::lastBaselineAnchor() {
    return {weak_from_this(), NSLayoutConstraint::Attribute::lastBaseline};
}
NSLayoutDimension NSView::widthAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::width}; }
NSLayoutDimension NSView::heightAnchor() { return {weak_from_this(), NSLayoutConstraint::Attribute::height}; }

const std::vector<std::shared_ptr<NSLayoutConstraint>>& NSView::constraints() const { return constraints_; }

// Adding means activating: which view it is called on makes no difference, and constraints_ is not
// touched here. That list is edited by holdConstraint and releaseConstraint.
void NSView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    if (constraint) constraint->setActive(true);
}

void NSView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    NSLayoutConstraint::activate(constraints);
}

void NSView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    if (constraint) constraint->setActive(false);
}

// Takes shared ownership and does not check for duplicates; releaseConstraint removes every entry
// for the same constraint.
void NSView::holdConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    constraints_.push_back(constraint);
    constraintsChanged();
}

void NSView::releaseConstraint(const NSLayoutConstraint* constraint) {
    std::erase_if(constraints_, [&](const std::shared_ptr<NSLayoutConstraint>& c) { return c.get() == constraint; });
    constraintsChanged();
}

// Records a constraint that refers to this view but may be held by another one. The reference is
// weak, so being named does not keep a constraint alive; removeFromSuperview uses the list to find
// ties that come in from outside.
void NSView::noteNamedBy(const std::shared_ptr<NSLayoutConstraint>& constraint) { namedBy_.push_back(constraint); }

void NSView::forgetNamedBy(const NSLayoutConstraint* constraint) {
    std::erase_if(namedBy_, [&](const std::weak_ptr<NSLayoutConstraint>& c) {
        const auto held = c.lock();
        // Expired entries are swept out on the same pass, which keeps the list from growing with
        // dead constraints.
        return !held || held.get() == constraint;
    });
}

void NSView::constraintsChanged() { setNeedsLayout(true); }

bool NSView::needsLayout() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return needsLayout_;
}

// Passing true also notifies the window, even if the flag was already set; without a window just
// the flag is kept. Passing false clears this view's own flag and tells nobody.
void NSView::setNeedsLayout(bool needsLayout) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    needsLayout_ = needsLayout;
    if (!needsLayout) return;
    if (NSWindow* w = window()) w->viewNeedsLayout();
}

void NSView::layout() {}

std::uint64_t NSView::layoutCount() const { return layoutCount_; }

// Inside a window this runs the window's layout, not just this subtree's. A tree without a window
// is laid out by an engine made for this one call.
void NSView::layoutSubtreeIfNeeded() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (NSWindow* w = window()) {
        w->layoutIfNeeded();
        return;
    }
    layout::LayoutEngine engine;
    engine.layout(*this);
}

CGSize NSView::fittingSize() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return layout::LayoutEngine::fittingSize(*this);
}

// ---- Constraint updates ----

bool NSView::needsUpdateConstraints() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return needsUpdateConstraints_;
}

void NSView::setNeedsUpdateConstraints(bool needs) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    needsUpdateConstraints_ = needs;
    if (needs) setNeedsLayout(true);
}

// Works from the leaves up, so a parent's update sees subviews that have already adjusted their
// constraints.
void NSView::updateConstraintsForSubtreeIfNeeded() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A copy: an update may move views.
    const std::vector<std::shared_ptr<NSView>> children = subviews_;
    for (const auto& child : children) child->updateConstraintsForSubtreeIfNeeded();
    if (!needsUpdateConstraints_) return;
    // Cleared before the call, so an update that asks for another one is not lost.
    needsUpdateConstraints_ = false;
    updateConstraints();
}

void NSView::willRemoveSubview(NSView&) {}

void NSView::didChangeHiddenOfSubview(NSView&) {}

// ---- Mouse events ----

NSView* NSView::hitTest(CGPoint pointInSuperview) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (hidden_) return nullptr;
    // The platform's mouse-in-rect rule: the edge that is on top on screen is inside, the
    // bottom one is not, in flipped and unflipped superviews alike.
    const CGRect f = frame_;
    const bool superFlipped = superview_ && superview_->isFlipped();
    // For a frame with y from 10 to 30, an unflipped superview accepts 30 and refuses 10, and a
    // flipped one does the reverse. Two views that share an edge therefore do not both claim a
    // point on it.
    const bool inside = pointInSuperview.x >= f.minX() && pointInSuperview.x < f.maxX() &&
                        (superFlipped ? pointInSuperview.y >= f.minY() && pointInSuperview.y < f.maxY()
                                      : pointInSuperview.y > f.minY() && pointInSuperview.y <= f.maxY());
    if (!inside) return nullptr;
    const CGPoint local = transformToSuperview().inverted().apply(pointInSuperview);
    // A subview may remove views while hit-testing; the copy keeps the walk valid.
    const auto subviews = subviews_;
    // Goes backwards because the last subview is drawn on top and should be asked first.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (NSView* hit = (*it)->hitTest(local)) return hit;
    }
    return this;
}

void NSView::mouseDown(const NSEvent&) {}
void NSView::mouseUp(const NSEvent&) {}

// Offers the key to the subviews in list order, depth first, and stops at the first that takes it.
// This base version handles no key itself, and a hidden view shuts out its whole subtree.
bool NSView::performKeyEquivalent(const NSEvent& event) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (hidden_) return false;
    // A view the key removes stays alive for the rest of the walk.
    const auto subviews = subviews_;
    for (const auto& view : subviews) {
        if (view->performKeyEquivalent(event)) return true;
    }
    return false;
}

// ---- Cursor rectangles ----

void NSView::addCursorRect(const CGRect& rect, const NSCursor& cursor) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!finite(rect) || rect.isEmpty()) return;
    cursorRects_.emplace_back(rect.standardized(), cursor);
}

void NSView::discardCursorRects() { cursorRects_.clear(); }

const std::vector<std::pair<CGRect, NSCursor>>& NSView::cursorRects() const { return cursorRects_; }

}  // namespace quillet
