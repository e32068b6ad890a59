/*
 * Builds linear constraints between view attributes, checks them, and tells the views when they
 * change. The anchor and dimension helpers go through relate() into make(), which validates its
 * input and returns an inactive constraint at required priority. setActive() then hands it to its
 * first view and makes it known to a different second view. Later setter calls reach the first
 * view through changed() while the constraint is active. Views are held weakly, so each use locks
 * them first.
 */
#include "platform/appkit/layout/ns_layout_constraint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/appkit/ns_view.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

using Attribute = NSLayoutConstraint::Attribute;

bool isDimension(Attribute a) { return a == Attribute::width || a == Attribute::height; }

// Numbers start at 1, leaving 0 for a constraint that was never activated. The counter has no lock
// and relies on setActive() running on the main thread.
std::uint64_t nextActivation() {
    static std::uint64_t next = 0;
    return ++next;
}

}  // namespace

bool NSLayoutConstraint::isHorizontal(Attribute a) {
    switch (a) {
        case Attribute::left:
        case Attribute::right:
        case Attribute::leading:
        case Attribute::trailing:
        case Attribute::width:
        case Attribute::centerX:
            return true;
        // The vertical attributes land here, and so does notAnAttribute, so callers must test for
        // that one themselves.
        default:
            return false;
    }
}

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::make(const std::shared_ptr<NSView>& item, Attribute attribute,
                                                             Relation relation, const std::shared_ptr<NSView>& toItem,
                                                             Attribute toAttribute, CGFloat multiplier,
                                                             CGFloat constant) {
    if (!item || attribute == Attribute::notAnAttribute) {
        throw std::invalid_argument("a constraint needs a first item and attribute");
    }
    if (toItem) {
        // notAnAttribute needs its own test: against top, both would count as vertical positions
        // and pass the axis and size checks.
        if (toAttribute == Attribute::notAnAttribute || isHorizontal(attribute) != isHorizontal(toAttribute)) {
            throw std::invalid_argument("a constraint cannot relate attributes of different axes");
        }
        if (isDimension(attribute) != isDimension(toAttribute)) {
            throw std::invalid_argument("a constraint cannot relate a size to a position");
        }
    } else if (!isDimension(attribute)) {
        throw std::invalid_argument("a position needs a second item to be relative to");
    }
    // The multiplier is checked even without a second item, so callers with none must still pass a
    // finite number.
    if (!std::isfinite(multiplier) || !std::isfinite(constant)) {
        throw std::invalid_argument("a constraint's multiplier and constant must be finite");
    }
    // The constructor is private, so std::make_shared could not call it. Shared ownership from the
    // start is what lets setActive() use shared_from_this().
    std::shared_ptr<NSLayoutConstraint> c(new NSLayoutConstraint());
    c->first_ = item;
    c->firstAttribute_ = attribute;
    c->relation_ = relation;
    c->second_ = toItem;
    c->secondAttribute_ = toItem ? toAttribute : Attribute::notAnAttribute;
    // Without a second item the relation reduces to attribute against constant, whatever
    // multiplier was passed.
    c->multiplier_ = toItem ? multiplier : 0;
    c->constant_ = constant;
    return c;
}

// An inactive constraint is not held by its view, so its edits stay silent until activation.
void NSLayoutConstraint::changed() const {
    if (!active_) return;
    if (const auto view = first_.lock()) view->constraintsChanged();
}

void NSLayoutConstraint::setConstant(CGFloat constant) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Unlike make(), a non-finite value is ignored rather than thrown. An equal value returns
    // early, sparing the view a needless notice.
    if (!std::isfinite(constant) || constant == constant_) return;
    constant_ = constant;
    changed();
}

void NSLayoutConstraint::setPriority(float priority) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!std::isfinite(priority)) return;
    // For example, 1200 becomes 1000 and 0 becomes 1. NaN has to be rejected above, since clamping
    // would not remove it.
    priority_ = std::clamp<float>(priority, 1, Priority::required);
    changed();
}

void NSLayoutConstraint::setActive(bool active) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Repeated calls do nothing, so a constraint keeps its place in the order and is not handed to
    // its view twice.
    if (active == active_) return;
    const auto view = first_.lock();
    if (!view) return;
    active_ = active;
    const auto second = second_.lock();
    if (active) {
        // Numbered before the view receives it. Turning a constraint off and on again takes a
        // fresh number, moving it behind those activated meanwhile.
        activationOrder_ = nextActivation();
        view->holdConstraint(shared_from_this());
        // When both attributes belong to one view, holdConstraint() has already told it, so no
        // second notice is sent.
        if (second && second != view) second->noteNamedBy(shared_from_this());
    } else {
        view->releaseConstraint(this);
        if (second && second != view) second->forgetNamedBy(this);
    }
}

// List order becomes activation order: if the last number given was 4, three inactive constraints
// with live first views get 5, 6 and 7. Null entries are skipped.
void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(true);
    }
}

void NSLayoutConstraint::deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(false);
    }
}

// Locks both anchors' views for the call. If this anchor's view is gone, make() gets a null item
// and throws.
std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::relate(NSLayoutConstraint::Relation relation,
                                                           const NSLayoutAnchor* other, CGFloat multiplier,
                                                           CGFloat constant) const {
    return NSLayoutConstraint::make(item(), attribute_, relation, other ? other->item() : nullptr,
                                    other ? other->attribute_ : Attribute::notAnAttribute, multiplier, constant);
}

// Passes no second anchor, so the 0 is just a finite placeholder for the multiplier.
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintEqualToConstant(CGFloat constant) const {
    return relate(NSLayoutConstraint::Relation::equal, nullptr, 0, constant);
}

std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintGreaterThanOrEqualToConstant(CGFloat constant) const {
    return relate(NSLayoutConstraint::Relation::greaterThanOrEqual, nullptr, 0, constant);
}

std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintLessThanOrEqualToConstant(CGFloat constant) const {
    return relate(NSLayoutConstraint::Relation::lessThanOrEqual, nullptr, 0, constant);
}

// With multiplier 2 and constant 8, another width of 50 asks for 108 here.
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintEqualTo(const NSLayoutDimension& other,
                                                                         CGFloat multiplier, CGFloat constant) const {
    return relate(NSLayoutConstraint::Relation::equal, &other, multiplier, constant);
}

std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintGreaterThanOrEqualTo(const NSLayoutDimension& other,
                                                                                      CGFloat multiplier,
                                                                                      CGFloat constant) const {
    return relate(NSLayoutConstraint::Relation::greaterThanOrEqual, &other, multiplier, constant);
}

// This dimension is the left side: it may be at most multiplier × other + constant.
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintLessThanOrEqualTo(const NSLayoutDimension& other,
                                                                                   CGFloat multiplier,
                                                                                   CGFloat constant) const {
    return relate(NSLayoutConstraint::Relation::lessThanOrEqual, &other, multiplier, constant);
}

}  // namespace quillet
