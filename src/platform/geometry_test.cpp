/*
 * Pins down the edge rules of the geometry types: half-open containment, null and negative-sized
 * rectangles, the order in which transforms combine, and ranges that only adjoin. Comparisons are
 * exact where the arithmetic is exact in doubles and tolerant where division or trigonometry may
 * round.
 */
#include "platform/geometry.h"

#include <gtest/gtest.h>

#include <numbers>

namespace quillet {
namespace {

TEST(CGRect, ContainsIsHalfOpen) {
    const CGRect r{10, 20, 30, 40};
    EXPECT_TRUE(r.contains(CGPoint{10, 20}));
    EXPECT_TRUE(r.contains(CGPoint{39.999, 59.999}));
    EXPECT_FALSE(r.contains(CGPoint{40, 30}));
    EXPECT_FALSE(r.contains(CGPoint{20, 60}));
    EXPECT_FALSE(CGRect::null().contains(CGPoint{}));
    EXPECT_TRUE(CGRect(10, 60, -10, -40).contains(CGPoint{0, 20}));  // negative sizes are standardized
}

TEST(CGRect, IntersectionAndUnion) {
    struct Case {
        CGRect a, b, intersection;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, CGRect::null()},  // touching edges only
        {{0, 0, 10, 10}, {20, 20, 1, 1}, CGRect::null()},
        {{0, 0, 10, 10}, {2, 3, 0, 0}, {2, 3, 0, 0}},  // a point inside
        {{0, 0, 10, 10}, CGRect::null(), CGRect::null()},
        {{10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
    };
    // Each pair runs both ways round, so the result may not depend on operand order. intersects()
    // must agree with a non-null result, also for {2, 3, 0, 0}, which is empty but not null.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.intersection);
        EXPECT_EQ(c.b.intersection(c.a), c.intersection);
        EXPECT_EQ(c.a.intersects(c.b), !c.intersection.isNull());
    }
    EXPECT_EQ(CGRect(0, 0, 1, 1).unionWith(CGRect(5, 5, 1, 2)), CGRect(0, 0, 6, 7));
    EXPECT_EQ(CGRect::null().unionWith(CGRect(1, 2, 3, 4)), CGRect(1, 2, 3, 4));
}

TEST(CGRect, InsetIntegralAndEmptiness) {
    EXPECT_EQ(CGRect(0, 0, 10, 10).insetBy(2, 3), CGRect(2, 3, 6, 4));
    // The width becomes 10 - 2·6 = -2, which gives null and not a flipped rectangle.
    EXPECT_TRUE(CGRect(0, 0, 10, 10).insetBy(6, 0).isNull());
    EXPECT_EQ(CGRect(0, 0, 10, 10).insetBy(-1, -1), CGRect(-1, -1, 12, 12));
    // Edges 0.5 and 1.7 round outwards to 0 and 2, edges -0.5 and 0.5 to -1 and 1.
    EXPECT_EQ(CGRect(0.5, -0.5, 1.2, 1).integral(), CGRect(0, -1, 2, 2));
    EXPECT_TRUE(CGRect(1, 1, 0, 5).isEmpty());
    EXPECT_TRUE(CGRect::null().isEmpty());
    EXPECT_FALSE(CGRect::infinite().isEmpty());
    EXPECT_TRUE(CGRect::infinite().isInfinite());
    EXPECT_EQ(CGRect(0, 0, 4, 2).midX(), 2);
}

TEST(CGAffineTransform, ConcatenatesAppliesAndInverts) {
    const auto t = CGAffineTransform::translation(10, 0).concatenating(CGAffineTransform::scale(2, 3));
    EXPECT_EQ(t.apply(CGPoint{1, 1}), (CGPoint{22, 3}));  // translate first, then scale
    EXPECT_EQ(CGAffineTransform::scale(2, 3).translatedBy(10, 0).apply(CGPoint{1, 1}), (CGPoint{22, 3}));
    const CGPoint back = t.inverted().apply(CGPoint{22, 3});
    EXPECT_DOUBLE_EQ(back.x, 1);
    EXPECT_DOUBLE_EQ(back.y, 1);
    EXPECT_EQ(CGAffineTransform::scale(0, 1).inverted(), CGAffineTransform::scale(0, 1));  // singular: unchanged

    // A quarter turn sends (2, 1) to about (-1, 2), so the box spans x from -1 to 0 and y from 0
    // to 2: width and height swap.
    const CGRect r = CGAffineTransform::rotation(std::numbers::pi / 2).apply(CGRect(0, 0, 2, 1));
    EXPECT_NEAR(r.minX(), -1, 1e-12);
    EXPECT_NEAR(r.width(), 1, 1e-12);
    EXPECT_NEAR(r.height(), 2, 1e-12);
}

TEST(NSRange, IntersectionAndMembership) {
    EXPECT_EQ(NSIntersectionRange({0, 5}, {3, 5}), (NSRange{3, 2}));
    EXPECT_EQ(NSIntersectionRange({0, 5}, {5, 5}), (NSRange{0, 0}));
    // The union also covers the gap, units 2 to 4, that belongs to neither range.
    EXPECT_EQ(NSUnionRange({0, 2}, {5, 1}), (NSRange{0, 6}));
    EXPECT_TRUE(NSLocationInRange(4, {0, 5}));
    EXPECT_FALSE(NSLocationInRange(5, {0, 5}));
    EXPECT_EQ(NSMaxRange({3, 4}), 7);
}

}  // namespace
}  // namespace quillet
