/*
 * Checks the size arithmetic of the suggestions list against numbers worked out by hand, without
 * making a view or a window. The first two tests go from content to outer size and from bounds to
 * the visible panel with its corner radius; the last one finds where the caret belongs in a row.
 * In the classic look the expected values carry a margin of 6 points on each side of the panel,
 * which the glass look lacks.
 */
#include "overlays/inline_suggestions_list_geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/appkit/ns_view.h"

namespace quillet {
namespace {

using Geometry = InlineSuggestionsListGeometry;

TEST(InlineSuggestionsListGeometryTest, IntrinsicSizes) {
    struct Case {
        std::string name;
        Geometry::SizeInput input;
        CGSize expected;
    };
    // Rows of 16.2 points, the widest text 80.4.
    const Case cases[] = {
        {"nothing to show", {false, 0, 0, false, 16.2, false}, {NSView::noIntrinsicMetric, 0}},
        // ceil(80.4 + 19 + 18) by ceil(3 × 16.2 + 2 + 7).
        {"three rows with badges, glass", {true, 3, 80.4, false, 16.2, false}, {118, 58}},
        {"three rows with badges, classic", {true, 3, 80.4, false, 16.2, true}, {130, 70}},
        {"without badges", {true, 3, 80.4, true, 16.2, false}, {99, 58}},
        {"one row", {true, 1, 80.4, false, 16.2, false}, {118, 24}},
        {"one row, classic", {true, 1, 80.4, false, 16.2, true}, {130, 36}},
    };
    for (const Case& c : cases) EXPECT_EQ(Geometry::intrinsicSize(c.input), c.expected) << c.name;
    // A small font still makes rows as high as the badge.
    EXPECT_EQ(Geometry::rowLineHeight(6, -2, 0), 14);
    // The descender comes in negative and is subtracted: 12.1 + 3.05 + 0.2 is 15.35, rounded up to
    // 16.
    EXPECT_EQ(Geometry::rowLineHeight(12.1, -3.05, 0.2), 16);
}

TEST(InlineSuggestionsListGeometryTest, PanelAndCornerRadius) {
    struct Case {
        std::string name;
        CGRect bounds;
        bool classic;
        CGRect panel;
        CGFloat radius;
    };
    // The glass radius is half the height up to a cap of 11. Classic takes half of the inset
    // panel, so a view 20 high leaves 8 and a radius of 4.
    const Case cases[] = {
        {"20 high, glass", {0, 0, 100, 20}, false, {0, 0, 100, 20}, 10},
        {"40 high, glass", {0, 0, 100, 40}, false, {0, 0, 100, 40}, 11},
        {"20 high, classic", {0, 0, 100, 20}, true, {6, 6, 88, 8}, 4},
        {"lower than the insets, classic", {0, 0, 10, 10}, true, {6, 6, 0, 0}, 0},
        {"empty", {0, 0, 0, 0}, false, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::panelRect(c.bounds, c.classic), c.panel) << c.name;
        EXPECT_EQ(Geometry::cornerRadius(c.bounds, c.classic), c.radius) << c.name;
    }
}

TEST(InlineSuggestionsListGeometryTest, TheXThatGoesAtTheCaret) {
    struct Case {
        std::string name;
        bool leadingBadges;
        bool classic;
        CGFloat maxSeam;
        CGFloat leading;
    };
    // Text starts 9 points in; a leading badge with its gap adds 19 and the classic margin 6,
    // which gives 34.
    const Case cases[] = {
        {"leading badges, glass", true, false, 0, 28},
        {"leading badges, classic", true, true, 0, 34},
        {"trailing or hidden badges, glass", false, false, 0, 9},
        {"a typed prefix, glass", false, false, 21.5, 30.5},
        {"a typed prefix, classic", false, true, 21.5, 36.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::textLeadingInset(c.leadingBadges, c.classic, c.maxSeam), c.leading) << c.name;
    }
    // Right to left with a prefix: the seam; otherwise the text's end.
    EXPECT_EQ(Geometry::caretAnchorOffset(true, false, 21.5, 30.5, 60), 30.5);
    EXPECT_EQ(Geometry::caretAnchorOffset(true, true, 21.5, 36.5, 60), 36.5);
    // Here the text's width is added to the inset: 30.5 + 60.
    EXPECT_EQ(Geometry::caretAnchorOffset(false, false, 21.5, 30.5, 60), 90.5);
}

}  // namespace
}  // namespace quillet
