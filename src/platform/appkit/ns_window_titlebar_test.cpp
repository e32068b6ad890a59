#include <gtest/gtest.h>

#include <vector>

#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"

namespace quillet {
namespace {

class Closing final : public NSWindowDelegate {
public:
    bool windowShouldClose(NSWindow&) override {
        ++asked;
        return allow;
    }
    void windowWillClose(NSWindow&) override { ++willClose; }
    bool allow = true;
    int asked = 0;
    int willClose = 0;
};

class TitledWindowTest : public sim::SimTest {};

TEST_F(TitledWindowTest, TheStandardButtonsFollowTheStyleAndTheCloseButtonAsks) {
    using Style = NSWindow::StyleMask;
    using Button = NSWindow::ButtonType;
    struct Row {
        std::uint64_t style;
        bool close, miniaturize, zoom;
    };
    const std::vector<Row> rows = {
        {Style::borderless, false, false, false},
        {Style::titled, false, false, false},
        {Style::titled | Style::closable | Style::miniaturizable, true, true, false},
        {Style::titled | Style::closable | Style::miniaturizable | Style::resizable, true, true, true},
    };
    for (const Row& row : rows) {
        NSWindow window(CGRect(0, 0, 200, 100), row.style);
        EXPECT_EQ(window.standardWindowButton(Button::closeButton) != nullptr, row.close) << row.style;
        EXPECT_EQ(window.standardWindowButton(Button::miniaturizeButton) != nullptr, row.miniaturize) << row.style;
        EXPECT_EQ(window.standardWindowButton(Button::zoomButton) != nullptr, row.zoom) << row.style;
    }

    NSWindow window(CGRect(0, 0, 200, 100), Style::titled | Style::closable);
    Closing delegate;
    window.setDelegate(&delegate);
    window.makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(window.isKeyWindow());
    delegate.allow = false;
    window.performClose(nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(delegate.asked, 1);
    window.standardWindowButton(Button::closeButton)->setHidden(true);
    window.performClose(nullptr);
    EXPECT_EQ(delegate.asked, 1) << "a hidden close button cannot be clicked";
    window.standardWindowButton(Button::closeButton)->setHidden(false);
    delegate.allow = true;
    window.standardWindowButton(Button::closeButton)->performClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isKeyWindow());
    EXPECT_EQ(delegate.willClose, 1);
    window.close();
    EXPECT_EQ(delegate.willClose, 1) << "only a shown window's close is told";
    window.orderFront(nullptr);
    window.close();  // from code: not asked
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_EQ(delegate.willClose, 2);

    window.center();
    const CGRect visible = NSScreen::screens().front().visibleFrame();
    EXPECT_EQ(window.frame().midX(), std::floor(visible.midX()));
}

// A transparent title bar shows the content under it and the visible buttons as circles; an
// opaque one draws its bar over the content.
TEST_F(TitledWindowTest, TheTitleBarIsDrawnOverTheContent) {
    using Style = NSWindow::StyleMask;
    NSWindow window(CGRect(300, 300, 240, 120), Style::titled | Style::closable | Style::miniaturizable |
                                                    Style::resizable | Style::fullSizeContentView);
    window.setBackgroundColor(NSColor::srgbRed(0.2, 0.4, 0.8, 1));
    window.standardWindowButton(NSWindow::ButtonType::zoomButton)->setHidden(true);
    window.orderFront(nullptr);
    const CGRect close = window.standardWindowButton(NSWindow::ButtonType::closeButton)->frame();
    const CGRect zoom = window.standardWindowButton(NSWindow::ButtonType::zoomButton)->frame();

    struct Look {
        std::array<std::uint8_t, 4> bar, close, zoom;
    };
    const auto look = [&](const CGImage& image) {
        const double scale = static_cast<double>(image.width()) / 240;
        const auto at = [&](CGFloat x, CGFloat y) {
            return sim::pixelAt(image, static_cast<std::size_t>(x * scale),
                                static_cast<std::size_t>((120 - y) * scale));
        };
        return Look{at(120, 110), at(close.midX(), close.midY()), at(zoom.midX(), zoom.midY())};
    };
    window.setTitlebarAppearsTransparent(true);
    const auto transparent =
        sim::renderInBothAppearances(sim.desktop(), window, "platform_appkit_tests", "titled_window");
    ASSERT_TRUE(transparent.light && transparent.dark);
    const Look clear = look(*transparent.light);
    EXPECT_EQ(clear.bar, (std::array<std::uint8_t, 4>{51, 102, 204, 255})) << "the content under the bar";
    EXPECT_GT(clear.close[0], 200);
    EXPECT_LT(clear.close[2], 150);
    EXPECT_EQ(clear.zoom, clear.bar) << "a hidden button is not drawn";

    window.setTitlebarAppearsTransparent(false);
    const auto opaque =
        sim::renderInBothAppearances(sim.desktop(), window, "platform_appkit_tests", "titled_window_opaque");
    ASSERT_TRUE(opaque.light && opaque.dark);
    EXPECT_NE(look(*opaque.light).bar, clear.bar);
    EXPECT_NE(look(*opaque.light).bar, look(*opaque.dark).bar);
}

// A window that sets no background shows the dynamic window background, resolved under the
// window's own appearance when it has one.
TEST_F(TitledWindowTest, AWindowWithoutABackgroundOfItsOwnDrawsTheWindowBackgroundOfItsAppearance) {
    NSWindow window(CGRect(300, 300, 160, 100), NSWindow::titled);
    window.orderFront(nullptr);
    const auto grey = [](const std::optional<CGImage>& image) {
        EXPECT_TRUE(image);
        return image ? static_cast<int>(sim::pixelAt(*image, image->width() / 2, image->height() - 4)[0]) : -1;
    };
    const auto following = sim::renderInBothAppearances(sim.desktop(), window, "platform_appkit_tests", "plain_window");
    EXPECT_NEAR(grey(following.light), 236, 1);
    EXPECT_NEAR(grey(following.dark), 50, 1);

    window.setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    const auto light =
        sim::renderInBothAppearances(sim.desktop(), window, "platform_appkit_tests", "plain_window_aqua");
    EXPECT_NEAR(grey(light.dark), 236, 1) << "its own appearance, whatever the desktop's";
    window.setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    EXPECT_NEAR(
        grey(sim::renderInBothAppearances(sim.desktop(), window, "platform_appkit_tests", "plain_window_dark").light),
        50, 1);
}

}  // namespace
}  // namespace quillet
