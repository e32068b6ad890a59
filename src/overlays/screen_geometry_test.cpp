/*
 * Tests the clamping and the screen lookup with tables of named cases, each name printed when its
 * case fails. The clamping and the lookup over a list need no platform and run as plain tests;
 * only the last test sets up simulated screens, to cover the overload that asks the system.
 */
#include "overlays/screen_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

TEST(ClampRectIntoFrameTest, MovesOnlyAlongAxesWhereTheRectangleFits) {
    const CGRect frame(0, 0, 800, 600);
    struct Case {
        std::string name;
        CGRect rect;
        CGPoint origin;
    };
    // The limits follow from the 800 by 600 frame: a width of 50 allows x up to 750, and a height
    // of 20 allows y up to 580. A width of exactly 800 still fits, leaving 0 as its only x,
    // whereas 900 does not and keeps -30.
    const Case cases[] = {
        {"inside stays", {100, 100, 50, 20}, {100, 100}},
        {"wider than the frame keeps its x", {-30, 100, 900, 20}, {-30, 100}},
        {"as wide as the frame goes to minX", {-30, 100, 800, 20}, {0, 100}},
        {"past the right edge comes back", {790, 100, 50, 20}, {750, 100}},
        {"above the top is moved down to maxY", {100, 590, 50, 20}, {100, 580}},
        {"below the bottom is moved up to minY", {100, -15, 50, 20}, {100, 0}},
        {"taller than the frame keeps its y", {100, -15, 50, 700}, {100, -15}},
        {"outside on both axes", {-100, 1000, 50, 20}, {0, 580}},
    };
    for (const Case& c : cases) {
        const CGRect clamped = clampRectIntoFrame(c.rect, frame);
        EXPECT_EQ(clamped.origin, c.origin) << c.name;
        // Checked in every case, as clamping may move a rectangle but never shrink it.
        EXPECT_EQ(clamped.size, c.rect.size) << c.name;
    }
    // A frame away from the origin.
    EXPECT_EQ(clampRectIntoFrame({0, 0, 10, 10}, {800, -200, 100, 100}).origin, (CGPoint{800, -110}));
}

TEST(ScreenFramesContainingPointTest, TheFirstScreenWhoseFrameHoldsThePoint) {
    // The visible frame is 24 points shorter than the frame, so an answer with the two mixed up
    // would not compare equal.
    const ScreenFrames left{{0, 0, 800, 600}, {0, 0, 800, 576}};
    const ScreenFrames right{{800, 0, 1024, 768}, {800, 0, 1024, 768}};
    // Lies wholly within the left screen, so (10, 10) is in both and only the list's order
    // decides.
    const ScreenFrames overlapping{{0, 0, 400, 300}, {0, 0, 400, 300}};
    struct Case {
        std::string name;
        std::vector<ScreenFrames> screens;
        CGPoint point;
        std::optional<ScreenFrames> expected;
    };
    const Case cases[] = {
        {"inside the left screen", {left, right}, {10, 10}, left},
        {"inside the right screen", {left, right}, {900, 700}, right},
        // The shared edge is the left screen's maximum x: the point is on the right one.
        {"on the shared edge", {left, right}, {800, 100}, right},
        {"on the top edge of the only screen", {left}, {100, 600}, std::nullopt},
        {"on the origin", {left}, {0, 0}, left},
        {"outside every screen", {left, right}, {-1, 10}, std::nullopt},
        {"no screens", {}, {10, 10}, std::nullopt},
        {"overlapping screens answer in list order", {left, overlapping}, {10, 10}, left},
    };
    for (const Case& c : cases) EXPECT_EQ(screenFramesContainingPoint(c.point, c.screens), c.expected) << c.name;
}

// The fixture supplies the simulated desktop whose screens the one-argument overload reads.
class ScreenFramesOfTheSystemTest : public sim::SimTest {};

TEST_F(ScreenFramesOfTheSystemTest, WalksTheSystemsScreens) {
    sim.desktop().setScreens({{.frame = {0, 0, 800, 600}}, {.frame = {800, 0, 1024, 768}}});
    // The point sits on the edge the screens share, so finding the second one shows that the walk
    // goes past the first.
    const auto found = screenFramesContainingPoint({800, 10});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame, CGRect(800, 0, 1024, 768));
    EXPECT_FALSE(screenFramesContainingPoint({-5, -5}));
}

}  // namespace
}  // namespace quillet
