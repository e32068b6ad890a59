/*
 * Turns an ordered list of views into layout constraints that line them up in a row or a column.
 * Setters and list edits place nothing themselves: they change state and mark the constraints as
 * out of date, and updateConstraints later replaces the whole set with one built from the current
 * state. The order lives in arranged_, while gravities and custom spacings sit in maps keyed by
 * view address, so a view's entries have to go when it leaves the arrangement. makeConstraints
 * handles both orientations with the same code, first along the stack's axis, then across it. The
 * stack must be owned by a shared_ptr by then.
 */
#include "platform/appkit/ns_stack_view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

using Attribute = NSLayoutConstraint::Attribute;
using Relation = NSLayoutConstraint::Relation;

// The attributes and insets of one axis of the stack.
struct Axis {
    Attribute start, end, center, size;
    // Both insets are measured inward from their edge, so uses of endInset against the end edge
    // negate it.
    CGFloat startInset, endInset;
};

Axis horizontalAxis(const NSEdgeInsets& insets) {
    return {Attribute::leading, Attribute::trailing, Attribute::centerX, Attribute::width, insets.left, insets.right};
}

Axis verticalAxis(const NSEdgeInsets& insets) {
    return {Attribute::top, Attribute::bottom, Attribute::centerY, Attribute::height, insets.top, insets.bottom};
}

// The baseline placements stand apart from the rest because they tie the views to one another,
// with the stack's edges as mere bounds.
enum class Placement { start, end, center, fill, firstBaseline, lastBaseline };

// An alignment of either axis as a placement across a stack of the orientation.
Placement placementOf(NSStackView::Alignment alignment, bool horizontalStack) {
    // Attributes of either axis are accepted, so an alignment keeps a meaning when the orientation
    // changes: leading on a horizontal stack places the views at the top, just as top does.
    switch (alignment) {
        case Attribute::top:
        case Attribute::leading:
        case Attribute::left:
            return Placement::start;
        case Attribute::bottom:
        case Attribute::trailing:
        case Attribute::right:
            return Placement::end;
        // A size attribute asks for stretching: the view is pinned to both edges across the stack.
        case Attribute::width:
        case Attribute::height:
            return Placement::fill;
        case Attribute::firstBaseline:
            // Text baselines can line up only among views standing side by side; in a vertical
            // stack the alignment falls back to the start edge.
            return horizontalStack ? Placement::firstBaseline : Placement::start;
        case Attribute::lastBaseline:
            return horizontalStack ? Placement::lastBaseline : Placement::start;
        // Either centre, and no attribute at all, leave the switch for the centre placement below.
        case Attribute::centerX:
        case Attribute::centerY:
        case Attribute::notAnAttribute:
            break;
    }
    return Placement::center;
}

// Index into the two-element priority stores, hugging_ and clippingResistance_: 0 is horizontal, 1
// vertical.
std::size_t axisIndex(NSView::Orientation orientation) { return orientation == NSView::Orientation::vertical ? 1 : 0; }

}  // namespace

NSStackView::NSStackView(CGRect frame) : NSView(frame) {
    // Even an empty stack has constraints: it shrinks to its insets.
    setNeedsUpdateConstraints(true);
}

std::shared_ptr<NSStackView> NSStackView::stackViewWithViews(const std::vector<std::shared_ptr<NSView>>& views) {
    auto stack = std::make_shared<NSStackView>();
    // Null entries are skipped by the insertion, and a repeated view ends up once, at its last
    // position: a, b, a gives b, a.
    for (const auto& view : views) stack->addArrangedSubview(view);
    return stack;
}

// Only marks the work; updateConstraints does it. Whatever makeConstraints reads has to come
// through here when it changes, or the old constraints stay in force.
void NSStackView::arrangementChanged() { setNeedsUpdateConstraints(true); }

void NSStackView::setOrientation(Orientation orientation) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (orientation_ == orientation) return;
    orientation_ = orientation;
    arrangementChanged();
}

void NSStackView::setAlignment(Alignment alignment) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    arrangementChanged();
}

void NSStackView::setDistribution(Distribution distribution) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (distribution_ == distribution) return;
    distribution_ = distribution;
    arrangementChanged();
}

void NSStackView::setSpacing(CGFloat spacing) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // NaN and infinities are ignored, as the value would become a constraint constant. NaN also
    // never equals itself, so the equality test alone would let it through.
    if (!std::isfinite(spacing) || spacing_ == spacing) return;
    spacing_ = spacing;
    arrangementChanged();
}

void NSStackView::setCustomSpacing(CGFloat spacing, const NSView& afterView) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Unlike setSpacing, a non-finite value is not ignored here: it clears the view's own spacing,
    // as useDefaultSpacing does.
    if (spacing == useDefaultSpacing || !std::isfinite(spacing)) {
        customSpacing_.erase(&afterView);
    } else {
        customSpacing_[&afterView] = spacing;
    }
    arrangementChanged();
}

CGFloat NSStackView::customSpacing(const NSView& afterView) const {
    const auto it = customSpacing_.find(&afterView);
    // The sentinel tells "no spacing of its own" apart from a custom spacing of 0, which is a real
    // value.
    return it == customSpacing_.end() ? useDefaultSpacing : it->second;
}

void NSStackView::setEdgeInsets(NSEdgeInsets insets) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // One non-finite side rejects all four, so the insets never end up half updated.
    const bool finite = std::isfinite(insets.top) && std::isfinite(insets.left) && std::isfinite(insets.bottom) &&
                        std::isfinite(insets.right);
    if (!finite || edgeInsets_ == insets) return;
    edgeInsets_ = insets;
    arrangementChanged();
}

void NSStackView::setDetachesHiddenViews(bool detaches) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (detachesHiddenViews_ == detaches) return;
    detachesHiddenViews_ = detaches;
    arrangementChanged();
}

void NSStackView::addArrangedSubview(const std::shared_ptr<NSView>& view) {
    insertArrangedSubview(view, arranged_.size());
}

void NSStackView::insertArrangedSubview(const std::shared_ptr<NSView>& view, std::size_t index) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Besides null and the stack itself, a view that contains this stack is refused: adding it
    // would make the view hierarchy a cycle.
    if (!view || view.get() == this || isDescendant(*view)) return;
    // A view that is already a subview is not added again; only its place in arranged_ changes.
    if (view->superview() != this) addSubview(view);
    // Erasing first makes this a move for a view already arranged. The index counts the list
    // without it, and is clamped after the erase: moving a to 2 in a, b, c gives b, c, a, and any
    // larger index appends.
    std::erase(arranged_, view);
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), view);
    // Constraints derived from the view's frame would conflict with those the stack makes for it.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    arrangementChanged();
}

void NSStackView::addView(const std::shared_ptr<NSView>& view, Gravity gravity) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The same test as in insertArrangedSubview, needed here too because the list and the gravity
    // change before that call; a refused view must leave both untouched.
    if (!view || view.get() == this || isDescendant(*view)) return;
    std::erase(arranged_, view);
    // After the last view of this area or an earlier one.
    std::size_t index = 0;
    for (std::size_t i = 0; i < arranged_.size(); ++i) {
        // The loop keeps the last match, so with areas leading, leading, trailing a centre view
        // gets index 2, between the second and third. With no match it goes to the front.
        if (static_cast<int>(gravityOf(*arranged_[i])) <= static_cast<int>(gravity)) index = i + 1;
    }
    gravity_[view.get()] = gravity;
    insertArrangedSubview(view, index);
}

std::vector<std::shared_ptr<NSView>> NSStackView::views(Gravity gravity) const {
    std::vector<std::shared_ptr<NSView>> out;
    for (const auto& view : arranged_) {
        if (gravityOf(*view) == gravity) out.push_back(view);
    }
    return out;
}

NSStackView::Gravity NSStackView::gravityOf(const NSView& view) const {
    const auto it = gravity_.find(&view);
    // Views arranged without a gravity, as through addArrangedSubview, count as leading.
    return it == gravity_.end() ? Gravity::leading : it->second;
}

void NSStackView::removeArrangedSubview(const NSView& view) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The view leaves the arrangement but stays a subview.
    const auto erased =
        std::erase_if(arranged_, [&](const std::shared_ptr<NSView>& arranged) { return arranged.get() == &view; });
    // Also reached for subviews that were never arranged, such as the spacers. Returning here
    // keeps their removal during a constraint update from asking for another update.
    if (erased == 0) return;
    // The maps hold bare addresses; an entry left behind could pass to a later view allocated at
    // the same address.
    customSpacing_.erase(&view);
    gravity_.erase(&view);
    arrangementChanged();
}

std::vector<std::shared_ptr<NSView>> NSStackView::attachedArrangedSubviews() const {
    std::vector<std::shared_ptr<NSView>> attached;
    for (const auto& view : arranged_) {
        // A detached view keeps its place in arranged_ and gets no constraints from the stack, so
        // it takes up neither length nor gap and returns to the same position when shown.
        if (!detachesHiddenViews_ || !view->isHidden()) attached.push_back(view);
    }
    return attached;
}

void NSStackView::willRemoveSubview(NSView& subview) {
    NSView::willRemoveSubview(subview);
    // Keeps arranged_ a subset of the subviews when a view is taken out of the hierarchy directly.
    removeArrangedSubview(subview);
}

void NSStackView::didChangeHiddenOfSubview(NSView& subview) {
    NSView::didChangeHiddenOfSubview(subview);
    const bool arranged = std::any_of(arranged_.begin(), arranged_.end(),
                                      [&](const std::shared_ptr<NSView>& view) { return view.get() == &subview; });
    // When hidden views are not detached they keep their room, so the constraints stay as they
    // are.
    if (arranged && detachesHiddenViews_) arrangementChanged();
}

float NSStackView::huggingPriority(Orientation orientation) const { return hugging_[axisIndex(orientation)]; }

void NSStackView::setHuggingPriority(float priority, Orientation orientation) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Values below 1 become 1 and values above required become required.
    hugging_[axisIndex(orientation)] = std::clamp<float>(priority, 1, NSLayoutConstraint::Priority::required);
    arrangementChanged();
}

float NSStackView::clippingResistancePriority(Orientation orientation) const {
    return clippingResistance_[axisIndex(orientation)];
}

void NSStackView::setClippingResistancePriority(float priority, Orientation orientation) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    clippingResistance_[axisIndex(orientation)] =
        std::clamp<float>(priority, 1, NSLayoutConstraint::Priority::required);
    arrangementChanged();
}

std::vector<std::shared_ptr<NSView>> NSStackView::equalSpacers(std::size_t count) {
    std::vector<std::shared_ptr<NSView>> spacers;
    // Walks a copy, since removeFromSuperview changes the subview list during the loop.
    for (const auto& view : std::vector<std::shared_ptr<NSView>>(subviews())) {
        // Spacers are recognised by identifier and reused across updates. Going from four views to
        // two needs one spacer instead of three: the first is kept, the other two are removed. A
        // count of 0 removes them all.
        if (view->identifier() != kEqualSpacerIdentifier) continue;
        if (spacers.size() < count) {
            spacers.push_back(view);
        } else {
            view->removeFromSuperview();
        }
    }
    while (spacers.size() < count) {
        auto spacer = std::make_shared<NSView>();
        spacer->setIdentifier(std::string(kEqualSpacerIdentifier));
        // Spacers exist for layout alone and draw nothing. They never enter arranged_, so the
        // stack does not space them as views.
        spacer->setHidden(true);
        spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(spacer);
        spacers.push_back(std::move(spacer));
    }
    return spacers;
}

void NSStackView::updateConstraints() {
    NSView::updateConstraints();
    // The old set goes first: it may contradict the new one, and makeConstraints may remove
    // spacers that it refers to.
    NSLayoutConstraint::deactivate(made_);
    made_ = makeConstraints();
    NSLayoutConstraint::activate(made_);
}

std::vector<std::shared_ptr<NSLayoutConstraint>> NSStackView::makeConstraints() {
    // Needs a shared_ptr that already owns the stack, so this cannot run from the constructor,
    // which only sets the flag.
    const auto self = std::static_pointer_cast<NSView>(shared_from_this());
    std::vector<std::shared_ptr<NSLayoutConstraint>> out;
    const auto relate = [&](const std::shared_ptr<NSView>& item, Attribute attribute, Relation relation,
                            const std::shared_ptr<NSView>& toItem, Attribute toAttribute, CGFloat constant,
                            float priority) {
        // Reads as item.attribute = toItem.toAttribute + constant, with the relation in place of
        // the equals sign. The priority is set while the constraint is still inactive.
        auto constraint = NSLayoutConstraint::make(item, attribute, relation, toItem, toAttribute, 1, constant);
        constraint->setPriority(priority);
        constraint->setIdentifier("NSStackView");
        out.push_back(std::move(constraint));
    };
    const float required = NSLayoutConstraint::Priority::required;
    const bool horizontal = orientation_ == Orientation::horizontal;
    const Orientation across = horizontal ? Orientation::vertical : Orientation::horizontal;
    const Axis main = horizontal ? horizontalAxis(edgeInsets_) : verticalAxis(edgeInsets_);
    const Axis cross = horizontal ? verticalAxis(edgeInsets_) : horizontalAxis(edgeInsets_);
    const float mainClip = clippingResistance_[axisIndex(orientation_)];
    const float crossClip = clippingResistance_[axisIndex(across)];

    // The stack shrinks around its views (to its insets when it has none).
    relate(self, main.size, Relation::equal, nullptr, Attribute::notAnAttribute, main.startInset + main.endInset,
           hugging_[axisIndex(orientation_)]);
    relate(self, cross.size, Relation::equal, nullptr, Attribute::notAnAttribute, cross.startInset + cross.endInset,
           hugging_[axisIndex(across)]);

    const std::vector<std::shared_ptr<NSView>> views = attachedArrangedSubviews();
    // Has to come before the return for an empty stack, or spacers of an earlier layout would stay
    // behind.
    if (distribution_ != Distribution::equalSpacing || views.size() < 2) equalSpacers(0);
    if (views.empty()) return out;

    // Along the axis.
    const auto gapAfter = [&](const NSView& view) {
        // The gap belongs to the view before it, so the custom spacing of the last view has no
        // effect.
        const CGFloat custom = customSpacing(view);
        return custom == useDefaultSpacing ? spacing_ : custom;
    };
    if (distribution_ == Distribution::gravityAreas) {
        std::vector<std::shared_ptr<NSView>> byArea = views;
        // insertArrangedSubview can leave the areas interleaved. The stable sort groups them and
        // keeps the arranged order within each: leading a, trailing b, leading c becomes a, c, b.
        std::stable_sort(byArea.begin(), byArea.end(), [&](const auto& a, const auto& b) {
            return static_cast<int>(gravityOf(*a)) < static_cast<int>(gravityOf(*b));
        });
        const Gravity first = gravityOf(*byArea.front()), last = gravityOf(*byArea.back());
        // Without a leading area, the first view may float away from the start but never cross the
        // inset.
        relate(byArea.front(), main.start, first == Gravity::leading ? Relation::equal : Relation::greaterThanOrEqual,
               self, main.start, main.startInset, required);
        for (std::size_t i = 1; i < byArea.size(); ++i) {
            const bool sameArea = gravityOf(*byArea[i]) == gravityOf(*byArea[i - 1]);
            // Within an area the gap is exact; between areas it is a minimum, and the spare length
            // collects there.
            relate(byArea[i], main.start, sameArea ? Relation::equal : Relation::greaterThanOrEqual, byArea[i - 1],
                   main.end, gapAfter(*byArea[i - 1]), required);
        }
        if (last == Gravity::trailing) {
            relate(byArea.back(), main.end, Relation::equal, self, main.end, -main.endInset, required);
        } else {
            // With a clipping resistance below required, views that do not fit run past the end of
            // the stack instead of breaking required constraints.
            relate(byArea.back(), main.end, Relation::lessThanOrEqual, self, main.end, -main.endInset, mainClip);
        }
        // The centre area wishes its middle on the stack's middle.
        std::vector<std::shared_ptr<NSView>> centre;
        for (const auto& view : byArea) {
            if (gravityOf(*view) == Gravity::center) centre.push_back(view);
        }
        if (!centre.empty()) {
            // The middle of the space between the insets, as an offset from the stack's centre. In
            // a stack 100 long with insets 20 and 10, that space runs from 20 to 90: its middle is
            // 55, which is 50 + 5.
            const CGFloat middle = (main.startInset - main.endInset) / 2;
            const std::size_t n = centre.size();
            if (n % 2 == 1) {
                // The middle view is centred whatever the sizes of its neighbours. Being below
                // required, the wish gives way when the other areas need the room.
                relate(centre[n / 2], main.center, Relation::equal, self, main.center, middle, 490);
            } else {
                // With an even count the middle gap is centred: for two views 8 apart, the second
                // starts 4 past the middle, so the first ends 4 before it.
                relate(centre[n / 2], main.start, Relation::equal, self, main.center,
                       middle + gapAfter(*centre[n / 2 - 1]) / 2, 490);
            }
        }
    } else if (distribution_ == Distribution::equalSpacing && views.size() > 1) {
        // The gaps are hidden spacer views of one length, at least the spacing each; the views
        // keep their own lengths.
        const std::vector<std::shared_ptr<NSView>> spacers = equalSpacers(views.size() - 1);
        relate(views.front(), main.start, Relation::equal, self, main.start, main.startInset, required);
        for (std::size_t i = 0; i < spacers.size(); ++i) {
            // Spacer i touches the end of view i and the start of view i + 1, so its length is the
            // gap.
            relate(spacers[i], main.start, Relation::equal, views[i], main.end, 0, required);
            relate(views[i + 1], main.start, Relation::equal, spacers[i], main.end, 0, required);
            // Since the spacers are also equal, the largest minimum rules them all: gaps of 8 and
            // 20 make both at least 20.
            relate(spacers[i], main.size, Relation::greaterThanOrEqual, nullptr, Attribute::notAnAttribute,
                   gapAfter(*views[i]), required);
            if (i > 0) relate(spacers[i], main.size, Relation::equal, spacers[0], main.size, 0, required);
            // A fixed position and zero size across the stack leave the spacer's frame fully
            // determined without adding to the stack's thickness.
            relate(spacers[i], cross.start, Relation::equal, self, cross.start, cross.startInset, required);
            relate(spacers[i], cross.size, Relation::equal, nullptr, Attribute::notAnAttribute, 0, required);
        }
        relate(views.back(), main.end, Relation::equal, self, main.end, -main.endInset, required);
    } else {
        // Also the path of an equalSpacing stack with a single view. Both ends are pinned and the
        // gaps are exact, so any spare length has to go into the views.
        relate(views.front(), main.start, Relation::equal, self, main.start, main.startInset, required);
        for (std::size_t i = 1; i < views.size(); ++i) {
            relate(views[i], main.start, Relation::equal, views[i - 1], main.end, gapAfter(*views[i - 1]), required);
            if (distribution_ == Distribution::fillEqually) {
                // All follow the first view: three views in a stack 320 long, with gaps of 10 and
                // no insets, get (320 - 20) / 3 = 100 each.
                relate(views[i], main.size, Relation::equal, views.front(), main.size, 0, required);
            }
        }
        relate(views.back(), main.end, Relation::equal, self, main.end, -main.endInset, required);
    }

    // Across it.
    const Placement placement = placementOf(alignment_, horizontal);
    for (std::size_t i = 0; i < views.size(); ++i) {
        const auto& view = views[i];
        const auto startWithin = [&](Relation relation, float priority) {
            relate(view, cross.start, relation, self, cross.start, cross.startInset, priority);
        };
        const auto endWithin = [&](Relation relation, float priority) {
            relate(view, cross.end, relation, self, cross.end, -cross.endInset, priority);
        };
        switch (placement) {
            case Placement::start:
                startWithin(Relation::equal, required);
                // The far edge is held at the clipping resistance, so below required a view too
                // large for the stack sticks out there while its start stays in place.
                endWithin(Relation::lessThanOrEqual, crossClip);
                break;
            case Placement::end:
                endWithin(Relation::equal, required);
                startWithin(Relation::greaterThanOrEqual, crossClip);
                break;
            case Placement::fill:
                startWithin(Relation::equal, required);
                endWithin(Relation::equal, required);
                break;
            case Placement::center:
                // Centres between the insets, not the edges: insets of 10 and 4 move the view 3
                // away from the start edge.
                relate(view, cross.center, Relation::equal, self, cross.center, (cross.startInset - cross.endInset) / 2,
                       required);
                startWithin(Relation::greaterThanOrEqual, crossClip);
                endWithin(Relation::lessThanOrEqual, crossClip);
                break;
            case Placement::firstBaseline:
            case Placement::lastBaseline: {
                const Attribute baseline =
                    placement == Placement::firstBaseline ? Attribute::firstBaseline : Attribute::lastBaseline;
                // The first view is the reference for the rest, so it has no baseline constraint
                // of its own.
                if (i > 0) relate(view, baseline, Relation::equal, views.front(), baseline, 0, required);
                startWithin(Relation::greaterThanOrEqual, crossClip);
                endWithin(Relation::lessThanOrEqual, crossClip);
                // The lined-up views rise until the tallest reaches the top, below every other wish.
                startWithin(Relation::equal, 1);
                break;
            }
        }
    }
    return out;
}

}  // namespace quillet
