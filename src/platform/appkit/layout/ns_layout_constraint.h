// NSLayoutConstraint and the layout anchors: one linear relation between two attributes of
// views, `first.attribute relation multiplier × second.attribute + constant`, at a priority.
// An active constraint is held by its first view and takes part in its window's layout pass
// (layout_engine.h). Constraints hold their views weakly; one whose view is gone does nothing.
// Leading and trailing are left and right (left-to-right interfaces only); the two axes never
// mix. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace quillet {

class NSView;

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    enum class Attribute {
        notAnAttribute = 0,
        left = 1,
        right = 2,
        top = 3,
        bottom = 4,
        leading = 5,
        trailing = 6,
        width = 7,
        height = 8,
        centerX = 9,
        centerY = 10,
        lastBaseline = 11,
        firstBaseline = 12,
    };
    enum class Relation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };
    enum class Orientation { horizontal = 0, vertical = 1 };

    // Priorities run from 1 to 1000; 1000 must hold.
    struct Priority {
        static constexpr float required = 1000;
        static constexpr float defaultHigh = 750;
        static constexpr float dragThatCanResizeWindow = 510;
        static constexpr float windowSizeStayPut = 500;
        static constexpr float dragThatCannotResizeWindow = 490;
        static constexpr float defaultLow = 250;
        static constexpr float fittingSizeCompression = 50;
    };

    // Throws std::invalid_argument when the attributes are of different axes, or when a
    // position is set against no second item.
    static std::shared_ptr<NSLayoutConstraint> make(const std::shared_ptr<NSView>& item, Attribute attribute,
                                                    Relation relation, const std::shared_ptr<NSView>& toItem,
                                                    Attribute toAttribute, CGFloat multiplier, CGFloat constant);

    std::shared_ptr<NSView> firstItem() const { return first_.lock(); }
    Attribute firstAttribute() const { return firstAttribute_; }
    Relation relation() const { return relation_; }
    std::shared_ptr<NSView> secondItem() const { return second_.lock(); }
    Attribute secondAttribute() const { return secondAttribute_; }
    CGFloat multiplier() const { return multiplier_; }

    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat constant);
    // Kept within 1…1000.
    float priority() const { return priority_; }
    void setPriority(float priority);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    bool isActive() const { return active_; }
    // Held by the first view while active; a constraint whose first view is gone stays off.
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    // Whether the attribute is horizontal (left, right, leading, trailing, width, centerX).
    static bool isHorizontal(Attribute attribute);
    // In activation order: the layout adds constraints in this order, so of two required ones
    // that conflict the later gives way.
    std::uint64_t activationOrder() const { return activationOrder_; }

    NSLayoutConstraint(const NSLayoutConstraint&) = delete;
    NSLayoutConstraint& operator=(const NSLayoutConstraint&) = delete;

private:
    NSLayoutConstraint() = default;
    void changed() const;

    std::weak_ptr<NSView> first_;
    Attribute firstAttribute_ = Attribute::notAnAttribute;
    Relation relation_ = Relation::equal;
    std::weak_ptr<NSView> second_;
    Attribute secondAttribute_ = Attribute::notAnAttribute;
    CGFloat multiplier_ = 1;
    CGFloat constant_ = 0;
    float priority_ = Priority::required;
    std::string identifier_;
    bool active_ = false;
    std::uint64_t activationOrder_ = 0;
};

// The anchors of one view, as its xxxAnchor() members give them. A constraint made from an
// anchor is not active until activated.
class NSLayoutAnchor {
public:
    NSLayoutAnchor(std::weak_ptr<NSView> item, NSLayoutConstraint::Attribute attribute)
        : item_(std::move(item)), attribute_(attribute) {}
    std::shared_ptr<NSView> item() const { return item_.lock(); }
    NSLayoutConstraint::Attribute attribute() const { return attribute_; }

protected:
    std::shared_ptr<NSLayoutConstraint> relate(NSLayoutConstraint::Relation relation, const NSLayoutAnchor* other,
                                               CGFloat multiplier, CGFloat constant) const;

private:
    std::weak_ptr<NSView> item_;
    NSLayoutConstraint::Attribute attribute_;
};

// Positions relate only to positions of the same axis.
template <class Self>
class NSLayoutPositionAnchor : public NSLayoutAnchor {
public:
    using NSLayoutAnchor::NSLayoutAnchor;
    std::shared_ptr<NSLayoutConstraint> constraintEqualTo(const Self& other, CGFloat constant = 0) const {
        return relate(NSLayoutConstraint::Relation::equal, &other, 1, constant);
    }
    std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualTo(const Self& other, CGFloat constant = 0) const {
        return relate(NSLayoutConstraint::Relation::greaterThanOrEqual, &other, 1, constant);
    }
    std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualTo(const Self& other, CGFloat constant = 0) const {
        return relate(NSLayoutConstraint::Relation::lessThanOrEqual, &other, 1, constant);
    }
};

class NSLayoutXAxisAnchor : public NSLayoutPositionAnchor<NSLayoutXAxisAnchor> {
public:
    using NSLayoutPositionAnchor::NSLayoutPositionAnchor;
};

class NSLayoutYAxisAnchor : public NSLayoutPositionAnchor<NSLayoutYAxisAnchor> {
public:
    using NSLayoutPositionAnchor::NSLayoutPositionAnchor;
};

class NSLayoutDimension : public NSLayoutAnchor {
public:
    using NSLayoutAnchor::NSLayoutAnchor;
    std::shared_ptr<NSLayoutConstraint> constraintEqualToConstant(CGFloat constant) const;
    std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToConstant(CGFloat constant) const;
    std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToConstant(CGFloat constant) const;
    // Widths relate to widths and heights to heights: the axes never mix.
    std::shared_ptr<NSLayoutConstraint> constraintEqualTo(const NSLayoutDimension& other, CGFloat multiplier = 1,
                                                          CGFloat constant = 0) const;
    std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualTo(const NSLayoutDimension& other,
                                                                       CGFloat multiplier = 1,
                                                                       CGFloat constant = 0) const;
    std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualTo(const NSLayoutDimension& other,
                                                                    CGFloat multiplier = 1, CGFloat constant = 0) const;
};

}  // namespace quillet
