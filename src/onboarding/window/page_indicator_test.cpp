/*
 * Runs a PageIndicator on simulated time and compares the frames its dots show with worked-out
 * numbers. The shownDots helper reads the presentation state, so a running animation is visible in
 * it, and rects builds the expected frames at the default height of 8. Time moves when a test
 * advances the runtime, and runUntilIdle then lets the queued rebuild happen. The cases cover dots
 * at rest, a move caught halfway and a view released before its rebuild.
 */
#include "onboarding/window/page_indicator.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class PageIndicatorTest : public sim::SimTest {
protected:
    // The frame of each dot's path as the layer shows it now.
    static std::vector<CGRect> shownDots(const PageIndicator& indicator) {
        std::vector<CGRect> frames;
        for (const auto& dot : indicator.dotLayers()) frames.push_back(dot->presentation().path.boundingBox());
        return frames;
    }
    static std::vector<CGRect> rects(std::initializer_list<std::pair<CGFloat, CGFloat>> xAndWidth) {
        std::vector<CGRect> out;
        for (const auto& [x, width] : xAndWidth) out.push_back(CGRect(x, 0, width, 8));
        return out;
    }
};

TEST_F(PageIndicatorTest, TheSelectedDotIsAPillAndTheOthersCirclesOfTheDefaultSizes) {
    struct Row {
        int count;
        int selected;
        CGSize size;
        std::vector<CGRect> dots;
    };
    // Each x is the sum of the widths and 8-point gaps before it. With three dots and index 2
    // selected the dots start at 0, 16 and 32, and the pill is 8 × 2.5 = 20 wide, so the whole is
    // 52.
    const std::vector<Row> rows = {
        {5, 0, {84, 8}, rects({{0, 20}, {28, 8}, {44, 8}, {60, 8}, {76, 8}})},
        {3, 2, {52, 8}, rects({{0, 8}, {16, 8}, {32, 20}})},
        {1, 0, {20, 8}, rects({{0, 20}})},
        {0, 0, {0, 8}, {}},
        // An index without a dot draws no dot as selected.
        {2, 7, {24, 8}, rects({{0, 8}, {16, 8}})},
    };
    for (const Row& row : rows) {
        const auto shared = std::make_shared<PageIndicator>();  // views live in shared pointers
        PageIndicator& indicator = *shared;
        indicator.setDotCount(row.count);
        indicator.setSelectedDotIndex(row.selected);
        runtime.advance(fromSeconds(PageIndicator::kAnimationDuration));  // past a move's animation
        runtime.runUntilIdle();
        EXPECT_EQ(indicator.intrinsicContentSize(), row.size) << row.count;
        EXPECT_EQ(shownDots(indicator), row.dots) << row.count << " " << row.selected;
        // Layers left behind by an earlier rebuild would make this count larger than the row's.
        EXPECT_EQ(indicator.layer()->sublayers().size(), static_cast<std::size_t>(row.count));
    }
    PageIndicator indicator;
    indicator.setDotCount(3);
    ASSERT_EQ(indicator.dotLayers().size(), 3u);
    EXPECT_GT(indicator.dotLayers()[0]->path().elements().size(), 5u) << "rounded";
    EXPECT_TRUE(indicator.dotColor) << "the bundle ships the dot colour";
    EXPECT_TRUE(indicator.dotLayers()[1]->fillColor());
    EXPECT_NE(indicator.dotLayers()[0]->fillColor(), indicator.dotLayers()[1]->fillColor())
        << "the selected dot in the accent colour";
}

TEST_F(PageIndicatorTest, AMoveAnimatesTheTwoDotsThenRebuildsThemInPlace) {
    const auto shared = std::make_shared<PageIndicator>();
    PageIndicator& indicator = *shared;
    indicator.setDotCount(3);
    // A copy of the shared pointers: it keeps the old layers alive, and comparing with it later
    // tells the same layers from new ones of equal looks.
    const auto before = indicator.dotLayers();
    const auto accent = before[0]->fillColor();
    const auto plain = before[1]->fillColor();
    indicator.setSelectedDotIndex(1);
    EXPECT_EQ(indicator.dotLayers(), before) << "the same layers animate";
    EXPECT_TRUE(before[1]->animationForKey("pathAnimation"));
    EXPECT_TRUE(before[1]->animationForKey("colorAnimation"));

    // 0.1 s lies inside the 0.25 s, so both widths must be strictly between 8 and 20, whatever the
    // timing curve.
    runtime.advance(fromSeconds(0.1));
    const auto halfway = shownDots(indicator);
    EXPECT_GT(halfway[0].width(), 8);
    EXPECT_LT(halfway[0].width(), 20);
    EXPECT_GT(halfway[1].width(), 8);
    EXPECT_LT(halfway[1].width(), 20);
    EXPECT_GT(halfway[1].minX(), 16) << "dot 1 moves from 28 towards 16";
    EXPECT_LT(halfway[1].minX(), 28);
    EXPECT_NE(before[1]->presentation().fillColor, plain);
    EXPECT_NE(before[1]->presentation().fillColor, accent);

    // 0.1 + 0.16 = 0.26 s, just past the end of the animation.
    runtime.advance(fromSeconds(0.16));
    runtime.runUntilIdle();
    EXPECT_NE(indicator.dotLayers(), before) << "rebuilt after 0.25 s";
    EXPECT_EQ(shownDots(indicator), rects({{0, 8}, {16, 20}, {44, 8}}));
    EXPECT_EQ(indicator.dotLayers()[1]->fillColor(), accent);
    EXPECT_TRUE(indicator.dotLayers()[1]->animationKeys().empty());
}

TEST_F(PageIndicatorTest, ARebuildAfterTheViewIsGoneDoesNothing) {
    auto indicator = std::make_shared<PageIndicator>();
    indicator->setDotCount(2);
    indicator->setSelectedDotIndex(1);
    // Drops the test's reference while the move is still under way; the test passes if the work
    // left over runs without touching the destroyed view.
    indicator.reset();
    runtime.advance(fromSeconds(0.3));
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet
