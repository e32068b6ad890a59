// This program's windows on the simulated screen: stacked by level over other applications'
// windows, captured below one of them, and blurring what lies below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "platform/appkit/ca_layer.h"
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

// Off the main thread our windows' pixels cannot be read, but their places can: a capture
// below one of them still takes the windows beneath it.
TEST_F(SimWindowServerCompositionTest, CaptureBelowOneOfOurWindowsFromAnotherThread) {
    red.orderFront(nullptr);
    green.orderFrontRegardless();
    const std::uint32_t number = green.windowNumber();
    std::optional<CGImage> below;
    std::thread capture([&] {
        below = CGWindowListCreateImage(CGRect(250, 290, 100, 50), kCGWindowListOptionOnScreenBelowWindow, number,
                                        kCGWindowImageBestResolution);
    });
    capture.join();
    ASSERT_TRUE(below);
    // The other application's window, not green; red is ours and leaves its place empty.
    EXPECT_FALSE(isColour(*below, 60, 20, 0, 255, 0));
    EXPECT_EQ(pixel(*below, 60, 20)[3], 255);
}

TEST_F(SimWindowServerCompositionTest, BlursWhatLiesBelowInsideTheWindowOnly) {
    red.orderFront(nullptr);
    // A clear window across red's right edge (x 300).
    NSWindow glass(CGRect(280, 260, 40, 30), NSWindow::borderless);
    // All but clear: the window server blurs only where a window draws something.
    glass.setBackgroundColor(NSColor::white(0, 0.005));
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

TEST_F(SimWindowServerCompositionTest, BlurStaysInsideTheWindowsShape) {
    red.orderFront(nullptr);
    // A clear window across red's right edge whose only drawing is a rounded, faint layer.
    NSWindow glass(CGRect(270, 240, 60, 60), NSWindow::borderless);
    glass.setBackgroundColor(std::nullopt);
    glass.setHasShadow(false);
    auto& content = glass.contentView();
    content->setWantsLayer(true);
    content->layer()->setBackgroundColor(CGColor::gray(0, 0.01));
    content->layer()->setCornerRadius(20);
    glass.orderFront(nullptr);
    const auto sharp = server().renderScreen(0);
    ASSERT_EQ(CGSSetWindowBackgroundBlurRadius(CGSMainConnectionID(), glass.windowNumber(), 4), 0);
    const auto blurred = server().renderScreen(0);
    // Top-left (270, 300) to (330, 360). Near red's edge at x 300, mid-height: blurred.
    EXPECT_GT(pixel(*blurred, 298, 330)[1], pixel(*sharp, 298, 330)[1] + 30);
    // In the top-left corner, outside the rounded shape though inside the frame: as it was.
    for (const int channel : {0, 1, 2}) {
        EXPECT_EQ(pixel(*blurred, 272, 302)[channel], pixel(*sharp, 272, 302)[channel]) << channel;
    }

    // A window that draws nothing has no shape: nothing is blurred.
    content->layer()->setBackgroundColor(std::nullopt);
    const auto clear = server().renderScreen(0);
    EXPECT_EQ(pixel(*clear, 298, 330)[1], pixel(*sharp, 298, 330)[1]);
    CGSSetWindowBackgroundBlurRadius(CGSMainConnectionID(), glass.windowNumber(), 0);
    glass.orderOut(nullptr);
}

TEST_F(SimWindowServerCompositionTest, WindowsWithAShadowDarkenWhatIsBelowTheirEdges) {
    // Top-left (200, 300) to (300, 350) over the other application's window.
    red.orderFront(nullptr);
    red.setHasShadow(false);
    const auto flat = server().renderScreen(0);
    red.setHasShadow(true);
    const auto shadowed = server().renderScreen(0);
    ASSERT_TRUE(flat && shadowed);
    // Just below the bottom edge: darker; at the sides a little; far away and inside: unchanged.
    EXPECT_LT(pixel(*shadowed, 250, 353)[0] + 20, pixel(*flat, 250, 353)[0]);
    EXPECT_LT(pixel(*shadowed, 303, 325)[0], pixel(*flat, 303, 325)[0]);
    EXPECT_EQ(pixel(*shadowed, 250, 400)[0], pixel(*flat, 250, 400)[0]);
    EXPECT_TRUE(isColour(*shadowed, 250, 325, 255, 0, 0));
    // The shadow is the window's: half as opaque a window, a lighter shadow.
    red.setAlphaValue(0.5);
    const auto faint = server().renderScreen(0);
    EXPECT_GT(pixel(*faint, 250, 353)[0], pixel(*shadowed, 250, 353)[0]);
    EXPECT_TRUE(shadowed->writePNG(testing::renderPath("platform_sim_tests", "window_shadow")));
}

TEST_F(SimWindowServerCompositionTest, OurWindowsAreListedInFrontOfTheOthers) {
    green.orderFrontRegardless();
    red.orderFront(nullptr);
    NSWindow hidden(CGRect(10, 10, 20, 20), NSWindow::borderless);  // numbered, never shown
    const auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
    ASSERT_TRUE(list);
    const auto number = [](const PropertyList::Dictionary& d) {
        return d.at(kCGWindowNumber).as<std::int64_t>().value();
    };
    ASSERT_GE(list->size(), 4u);
    EXPECT_EQ(number((*list)[0]), green.windowNumber());
    EXPECT_EQ(number((*list)[1]), red.windowNumber());
    EXPECT_EQ(number((*list)[2]), other.windowNumber());
    EXPECT_EQ(number(list->back()), hidden.windowNumber());
    EXPECT_EQ(list->back().at(kCGWindowIsOnscreen).as<bool>(), false);
    const auto& first = (*list)[0];
    EXPECT_EQ(first.at(kCGWindowOwnerPID).as<std::int64_t>(), std::int64_t{::getpid()});
    EXPECT_EQ(first.at(kCGWindowOwnerName).as<std::string>(), sim.desktop().ownApplication().name());
    EXPECT_EQ(first.at(kCGWindowLayer).as<std::int64_t>(), 200);
    const auto bounds = first.at(kCGWindowBounds).as<PropertyList::Dictionary>().value();
    EXPECT_EQ(bounds.at("X").as<double>(), 250);
    EXPECT_EQ(bounds.at("Y").as<double>(), 290);  // top-left: 600 - 310
    EXPECT_EQ(bounds.at("Width").as<double>(), 100);

    // Below the overlay: red and the others; on screen only: not the hidden one.
    const auto below = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenBelowWindow, green.windowNumber());
    ASSERT_TRUE(below);
    EXPECT_EQ(number(below->front()), red.windowNumber());
    for (const auto& d : *below) EXPECT_NE(number(d), hidden.windowNumber());

    // Moves and alpha show at once; an ordered-out window stays listed, off screen.
    green.setFrameOrigin({0, 0});
    green.setAlphaValue(0.25);
    red.orderOut(nullptr);
    const auto after = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
    EXPECT_EQ(after->front().at(kCGWindowBounds).as<PropertyList::Dictionary>()->at("Y").as<double>(), 550);
    EXPECT_EQ(after->front().at(kCGWindowAlpha).as<double>(), 0.25);
    const auto onScreen = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID);
    for (const auto& d : *onScreen) EXPECT_NE(number(d), red.windowNumber());
}

}  // namespace
}  // namespace quillet::sim
