#include "platform/appkit/cg_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillet {
namespace {

TEST(CGPathTest, RoundedRectanglesKeepTheirCornersInside) {
    struct Case {
        CGFloat radius;
        CGPoint inside, outside;
    };
    const CGRect rect(0, 0, 40, 20);
    const Case cases[] = {
        {4, {1.5, 1.5}, {0.3, 0.3}},
        // Radii past half the shorter side are held to it (a capsule).
        {50, {10, 10}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const CGPath path = CGPath::roundedRect(rect, c.radius, c.radius);
        EXPECT_EQ(path.boundingBox(), rect);
        EXPECT_TRUE(path.contains(c.inside));
        EXPECT_FALSE(path.contains(c.outside));
        EXPECT_TRUE(path.contains(CGPoint{20, 10}));
    }
    // Zero and negative radii are plain rectangles.
    EXPECT_EQ(CGPath::roundedRect(rect, 0, 0), CGPath::rect(rect));
    EXPECT_EQ(CGPath::roundedRect(rect, -3, 5), CGPath::rect(rect));
    EXPECT_TRUE(CGPath::roundedRect(rect, 0, 0).contains(CGPoint{0.1, 0.1}));
}

TEST(CGPathTest, ArcsFollowTheirCircle) {
    CGMutablePath path;
    path.addArc(CGPoint{10, 10}, 5, 0, std::numbers::pi, false);
    // From (15, 10) anticlockwise (y up) over the top to (5, 10).
    EXPECT_NEAR(path.currentPoint().x, 5, 1e-9);
    EXPECT_NEAR(path.currentPoint().y, 10, 1e-9);
    EXPECT_NEAR(path.boundingBox().maxY(), 15.5, 0.6);
    EXPECT_GT(path.boundingBox().minY(), 9.99);
    // The same angles clockwise go under.
    CGMutablePath under;
    under.addArc(CGPoint{10, 10}, 5, 0, std::numbers::pi, true);
    EXPECT_LT(under.boundingBox().minY(), 5.1);
    EXPECT_LT(under.boundingBox().maxY(), 10.01);
    // Every curve point lies on the circle (cubic error under 0.03 %).
    for (const CGPathElement& e : path.elements()) {
        if (e.type != CGPathElement::Type::addCurveToPoint) continue;
        EXPECT_NEAR(std::hypot(e.points[2].x - 10, e.points[2].y - 10), 5, 1e-9);
    }
}

TEST(CGPathTest, TangentArcsRoundACorner) {
    // A corner at (10, 0) between the line from (0, 0) and the line up to (10, 10).
    CGMutablePath path;
    path.move(CGPoint{0, 0});
    path.addArc(CGPoint{10, 0}, CGPoint{10, 10}, 3);
    ASSERT_GE(path.elements().size(), 3u);
    EXPECT_EQ(path.elements()[1].type, CGPathElement::Type::addLineToPoint);
    EXPECT_NEAR(path.elements()[1].points[0].x, 7, 1e-9);
    EXPECT_NEAR(path.currentPoint().x, 10, 1e-9);
    EXPECT_NEAR(path.currentPoint().y, 3, 1e-9);
    // In line, or with no radius: a line to the corner.
    for (const CGFloat radius : {0.0, 3.0}) {
        CGMutablePath straight;
        straight.move(CGPoint{0, 0});
        straight.addArc(CGPoint{10, 0}, radius == 0 ? CGPoint{10, 10} : CGPoint{20, 0}, radius);
        EXPECT_EQ(straight.elements().size(), 2u);
        EXPECT_EQ(straight.currentPoint().x, 10);
    }
}

TEST(CGPathTest, FillRulesAndTransforms) {
    CGMutablePath rings;
    rings.addRect(CGRect(0, 0, 10, 10));
    rings.addRect(CGRect(3, 3, 4, 4));
    EXPECT_TRUE(rings.contains(CGPoint{5, 5}, CGPathFillRule::winding));
    EXPECT_FALSE(rings.contains(CGPoint{5, 5}, CGPathFillRule::evenOdd));
    const CGPath moved = rings.copy(CGAffineTransform::translation(100, 0).scaledBy(2, 2));
    EXPECT_EQ(moved.boundingBox(), CGRect(100, 0, 20, 20));
    EXPECT_FALSE(CGPath().contains(CGPoint{0, 0}));
    EXPECT_TRUE(CGPath().boundingBox().isNull());
    // Points that are not finite are refused.
    CGMutablePath refused;
    refused.move(CGPoint{std::nan(""), 0});
    refused.addLine(CGPoint{HUGE_VAL, 0});
    EXPECT_TRUE(refused.isEmpty());
}

}  // namespace
}  // namespace quillet
