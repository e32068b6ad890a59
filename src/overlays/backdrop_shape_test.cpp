#include "overlays/backdrop_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

constexpr CGFloat kWidth = 200;

// A line of the container's width, its text from `from` to `to`.
BackdropLine line(CGFloat y, CGFloat from, CGFloat to, CGFloat height = 18) {
    return {CGRect(0, y, kWidth, height), CGRect(from, y, to - from, height)};
}

BackdropPlacement placement(bool firstLineOnly, bool coversAllLines, bool rtl = false) {
    BackdropPlacement p;
    p.firstLineOnly = firstLineOnly;
    p.coversAllLines = coversAllLines;
    p.isRightToLeft = rtl;
    return p;
}

TEST(BackdropShapeTest, OneLineBoxesAndTheClearZone) {
    struct Case {
        std::string name;
        BackdropPlacement placement;
        BackdropLine line;
        std::optional<CGRect> box;
    };
    BackdropPlacement clearLeft = placement(true, false);
    clearLeft.clearZoneTrailingX = 5;
    BackdropPlacement clearAtEnd = placement(true, false);
    clearAtEnd.clearZoneTrailingX = 60;
    BackdropPlacement clearInside = placement(true, false);
    clearInside.clearZoneTrailingX = 30;
    BackdropPlacement rtlClearInside = placement(true, false, true);
    rtlClearInside.clearZoneTrailingX = 30;
    BackdropPlacement rtlClearAtStart = placement(true, false, true);
    rtlClearAtStart.clearZoneTrailingX = 10;
    BackdropPlacement tall = placement(false, true);
    tall.minimumLineHeight = 22;
    const Case cases[] = {
        // Glyphs plus 3 points on the trailing side.
        {"all lines, one line", placement(false, true), line(0, 10, 60), CGRect(10, 0, 53, 18)},
        {"first line covered", placement(true, true), line(0, 10, 60), CGRect(10, 0, 53, 18)},
        {"right to left pads the left", placement(false, true, true), line(0, 10, 60), CGRect(7, 0, 53, 18)},
        {"no line lower than the minimum", tall, line(0, 10, 60), CGRect(10, 0, 53, 22)},
        // A clear zone left of the text backs all of it, 3 points both sides.
        {"clear zone left of the text", clearLeft, line(0, 10, 60), CGRect(7, 0, 56, 18)},
        {"clear zone inside the text", clearInside, line(0, 10, 60), CGRect(27, 0, 36, 18)},
        {"clear zone at the text's end", clearAtEnd, line(0, 10, 60), std::nullopt},
        {"right to left, clear zone inside", rtlClearInside, line(0, 10, 60), CGRect(7, 0, 26, 18)},
        {"right to left, clear zone at the start", rtlClearAtStart, line(0, 10, 60), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto shape = backdropShape({c.line}, c.placement, kWidth, 0);
        ASSERT_EQ(shape.has_value(), c.box.has_value()) << c.name;
        if (!shape) continue;
        EXPECT_EQ(shape->box, *c.box) << c.name;
        EXPECT_FALSE(shape->outline) << c.name;
        EXPECT_FALSE(shape->lastBand) << c.name;
        if (c.placement.coversAllLines) {
            EXPECT_EQ(shape->firstBand, (BackdropBand{0, c.box->size.height, c.placement.isRightToLeft})) << c.name;
        } else {
            EXPECT_FALSE(shape->firstBand) << c.name;
        }
        EXPECT_EQ(shape->firstLineHeight, c.box->size.height) << c.name;
    }
}

TEST(BackdropShapeTest, OverflowLinesReachBelowTheClearZoneWithTwoPointsOfSlack) {
    const std::vector<BackdropLine> lines = {line(0, 10, 190), line(18, 0, 80)};
    struct Case {
        CGFloat clearZoneBottomY;
        CGFloat textY;
        bool backed;
    };
    // The second line's bottom is at 36 (plus the text's offset).
    const Case cases[] = {{37, 0, true}, {39, 0, false}, {41, 4, true}, {43, 4, false}};
    for (const Case& c : cases) {
        BackdropPlacement p = placement(false, false);
        p.clearZoneBottomY = c.clearZoneBottomY;
        const auto shape = backdropShape(lines, p, kWidth, c.textY);
        ASSERT_EQ(shape.has_value(), c.backed) << c.clearZoneBottomY;
        if (!shape) continue;
        EXPECT_EQ(shape->box, CGRect(-3, 18, 86, 18));
        EXPECT_FALSE(shape->firstBand);
        EXPECT_FALSE(shape->firstLineHeight);
    }
    // Several overflow lines: the full width, never a top notch.
    BackdropPlacement p = placement(false, false);
    p.clearZoneBottomY = 20;
    const auto shape = backdropShape({line(0, 10, 190), line(18, 40, 190), line(36, 0, 100)}, p, kWidth, 0);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->box, CGRect(0, 18, kWidth, 36));
    EXPECT_FALSE(shape->firstBand);
    ASSERT_TRUE(shape->lastBand);
    EXPECT_EQ(shape->lastBand->inset, 97);
    ASSERT_TRUE(shape->outline);
    EXPECT_TRUE(shape->outline->contains({50, 5}));  // no notch where the first overflow line starts late
}

TEST(BackdropShapeTest, NotchesNeedMoreThanEightPoints) {
    struct Case {
        CGFloat firstStart;  // where the first line's text starts
        CGFloat lastEnd;     // where the last line's text ends
        bool topNotch;
        bool bottomNotch;
    };
    const Case cases[] = {
        {8, kWidth - 3, false, false}, {8.5, kWidth - 3, true, false}, {0, kWidth - 11, false, false},
        {0, kWidth - 12, false, true}, {20, kWidth - 40, true, true},
    };
    for (const Case& c : cases) {
        const auto shape =
            backdropShape({line(0, c.firstStart, kWidth), line(18, 0, c.lastEnd)}, placement(false, true), kWidth, 0);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->box, CGRect(0, 0, kWidth, 36));
        // The first band always carries the first line's start; the last only with a notch.
        EXPECT_EQ(shape->firstBand, (BackdropBand{c.firstStart, 18, false})) << c.firstStart;
        EXPECT_EQ(shape->lastBand.has_value(), c.bottomNotch) << c.lastEnd;
        EXPECT_EQ(shape->outline.has_value(), c.topNotch || c.bottomNotch) << c.firstStart << " " << c.lastEnd;
        EXPECT_EQ(shape->firstLineHeight, 18);
        if (shape->outline) {
            EXPECT_EQ(shape->outline->contains({c.firstStart / 2, 9}), !c.topNotch);
            EXPECT_EQ(shape->outline->contains({kWidth - 1.5, 30}), !c.bottomNotch);
        }
    }
}

TEST(BackdropShapeTest, TheOutlineRoundsOnlyWhereThereIsRoom) {
    // Three lines of 18 points: the middle one leaves 18 points, so the radius is 4.
    const CGPath three = notchedOutline(kWidth, 54, BackdropNotch{20, 18}, BackdropNotch{30, 18}, false);
    EXPECT_FALSE(three.contains({kWidth - 0.4, 0.4}));  // rounded top trailing corner
    EXPECT_FALSE(three.contains({0.4, 53.6}));          // rounded bottom leading corner
    EXPECT_TRUE(three.contains({kWidth - 0.4, 35.6}));  // square where the last band starts
    EXPECT_TRUE(three.contains({19.6, 18.4}));          // square inner corners
    EXPECT_TRUE(three.contains({20.4, 17.6}));
    EXPECT_FALSE(three.contains({10, 9}));  // the notches themselves
    EXPECT_FALSE(three.contains({185, 45}));
    EXPECT_TRUE(three.contains({100, 27}));
    // Two lines fill the box exactly: square corners.
    const CGPath two = notchedOutline(kWidth, 36, BackdropNotch{20, 18}, BackdropNotch{30, 18}, false);
    EXPECT_TRUE(two.contains({kWidth - 0.4, 0.4}));
    EXPECT_TRUE(two.contains({0.4, 35.6}));
    // Bands taller than the box are scaled down to share it.
    const CGPath squeezed = notchedOutline(kWidth, 30, BackdropNotch{20, 20}, BackdropNotch{30, 20}, false);
    EXPECT_FALSE(squeezed.contains({10, 14}));
    EXPECT_TRUE(squeezed.contains({10, 16}));
}

TEST(BackdropShapeTest, RightToLeftMirrorsTheNotches) {
    // Right to left the first line starts at the right edge and the last ends at the left.
    const auto shape = backdropShape({line(0, 0, 170), line(18, 0, kWidth), line(36, 50, kWidth)},
                                     placement(false, true, true), kWidth, 0);
    ASSERT_TRUE(shape);
    ASSERT_TRUE(shape->outline);
    EXPECT_EQ(shape->firstBand, (BackdropBand{30, 18, true}));
    EXPECT_EQ(shape->lastBand, (BackdropBand{47, 18, true}));
    EXPECT_FALSE(shape->outline->contains({185, 9}));  // top right
    EXPECT_TRUE(shape->outline->contains({15, 9}));
    EXPECT_FALSE(shape->outline->contains({20, 45}));  // bottom left
    EXPECT_TRUE(shape->outline->contains({180, 45}));
}

}  // namespace
}  // namespace quillet
