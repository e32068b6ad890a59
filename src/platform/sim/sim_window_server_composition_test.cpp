// This program's windows on the simulated screen: stacked by level over other applications'
// windows, captured below one of them, and blurring what lies below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/appkit/cg_window_list.h"
#include "platform/appkit/cgs_window.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_server.h"
#include "support/test_env.h"

namespace quillet::sim {
namespace {

const std::uint8_t* pixel(const CGImage& image, std::size_t x, std::size_t y) {
    return image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
}

bool isColour(const CGImage& image, std::size_t x, std::size_t y, int r, int g, int b) {
    const std::uint8_t* p = pixel(image, x, y);
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}

class SimWindowServerCompositionTest : public SimTest {
protected:
    SimWindowServerCompositionTest() {
        // One 800 x 600 screen at scale 1: top-left points are pixels, y = 600 - AppKit y.
        sim.desktop().setScreens({{.frame = {0, 0, 800, 600}, .backingScaleFactor = 1}});
        red.setBackgroundColor(NSColor::srgbRed(1, 0, 0, 1));
        green.setBackgroundColor(NSColor::srgbRed(0, 1, 0, 1));
        green.setLevel(NSWindow::Level{200});
    }
    ~SimWindowServerCompositionTest() override {
        red.orderOut(nullptr);
        green.orderOut(nullptr);
    }
    SimWindowServer& server() { return sim.desktop().windowServer(); }

    SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    SimWindow& other = app.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    // Top-left (200, 300) to (300, 350), and (250, 290) to (350, 340).
    NSWindow red{CGRect(200, 250, 100, 50), NSWindow::borderless};
    NSWindow green{CGRect(250, 260, 100, 50), NSWindow::borderless};
};

TEST_F(SimWindowServerCompositionTest, OurWindowsStackByLevelOverOtherApplications) {
    green.orderFrontRegardless();
    red.orderFront(nullptr);
    const auto screen = server().renderScreen(0);
    ASSERT_TRUE(screen);
    // The overlay level stays in front although red was ordered in later.
    EXPECT_TRUE(isColour(*screen, 275, 320, 0, 255, 0));
    EXPECT_TRUE(isColour(*screen, 210, 345, 255, 0, 0));
    EXPECT_FALSE(isColour(*screen, 150, 150, 255, 0, 0));
    red.orderOut(nullptr);
    EXPECT_FALSE(isColour(*server().renderScreen(0), 210, 345, 255, 0, 0));

    // A half-transparent window shows what is below it.
    red.orderFront(nullptr);
    green.setAlphaValue(0.5);
    const auto mixed = server().renderScreen(0);
    EXPECT_NEAR(pixel(*mixed, 275, 320)[0], 128, 2);
    EXPECT_NEAR(pixel(*mixed, 275, 320)[1], 128, 2);
    EXPECT_TRUE(mixed->writePNG(testing::renderPath("platform_sim_tests", "our_windows")));

    // One of ours alone, at its screen's scale.
    const auto alone = server().renderWindow(red);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->width(), 100u);
    EXPECT_TRUE(isColour(*alone, 50, 25, 255, 0, 0));
}

TEST_F(SimWindowServerCompositionTest, CaptureBelowOneOfOurWindows) {
    red.orderFront(nullptr);
    green.orderFrontRegardless();
    // The green window's own rectangle, without it: red at its left, the other window beyond.
    const auto below = CGWindowListCreateImage(CGRect(250, 290, 100, 50), kCGWindowListOptionOnScreenBelowWindow,
                                               green.windowNumber(), kCGWindowImageBestResolution);
    ASSERT_TRUE(below);
    EXPECT_TRUE(isColour(*below, 5, 20, 255, 0, 0));
    EXPECT_FALSE(isColour(*below, 60, 20, 0, 255, 0));
    EXPECT_FALSE(isColour(*below, 60, 20, 255, 0, 0));
    // The region below the green window answers the same pixels, the desktop behind included.
    const auto region = server().renderRegionBelow(green, green.frame());
    ASSERT_TRUE(region);
    EXPECT_TRUE(isColour(*region, 5, 20, 255, 0, 0));
    EXPECT_FALSE(isColour(*region, 60, 20, 0, 255, 0));
    EXPECT_FALSE(server().renderRegionBelow(green, CGRect(0, 0, 0, 10)));
    EXPECT_FALSE(server().renderRegionBelow(green, CGRect(0, 0, HUGE_VAL, 10)));
}

TEST_F(SimWindowServerCompositionTest, BlursWhatLiesBelowInsideTheWindowOnly) {
    red.orderFront(nullptr);
    // A clear window across red's right edge (x 300).
    NSWindow glass(CGRect(280, 260, 40, 30), NSWindow::borderless);
    glass.setBackgroundColor(std::nullopt);
    glass.orderFront(nullptr);
    const auto sharp = server().renderScreen(0);
    EXPECT_EQ(CGSSetWindowBackgroundBlurRadius(CGSMainConnectionID(), glass.windowNumber(), -1), 1001);
    ASSERT_EQ(CGSSetWindowBackgroundBlurRadius(CGSMainConnectionID(), glass.windowNumber(), 4), 0);
    const auto blurred = server().renderScreen(0);
    // Just left of the edge, inside the glass, red mixes with what is beside it.
    EXPECT_EQ(pixel(*sharp, 298, 320)[1], 0);
    EXPECT_GT(pixel(*blurred, 298, 320)[1], 30);
    EXPECT_LT(pixel(*blurred, 298, 320)[1], 200);
    // Outside the glass nothing changes.
    EXPECT_EQ(pixel(*blurred, 270, 320)[1], pixel(*sharp, 270, 320)[1]);
    EXPECT_EQ(pixel(*blurred, 298, 345)[1], pixel(*sharp, 298, 345)[1]);
    CGSSetWindowBackgroundBlurRadius(CGSMainConnectionID(), glass.windowNumber(), 0);
    glass.orderOut(nullptr);
}

}  // namespace
}  // namespace quillet::sim
