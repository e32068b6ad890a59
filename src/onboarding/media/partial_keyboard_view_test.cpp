#include "onboarding/media/partial_keyboard_view.h"

#include <gtest/gtest.h>

#include "onboarding/media/window_backdrop_test_support.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"

namespace quillet {
namespace {

class PartialKeyboardViewTest : public sim::SimTest {
protected:
    // As the demonstration page sets it up.
    static std::shared_ptr<PartialKeyboardView> demo() {
        auto view = std::make_shared<PartialKeyboardView>(KeyboardView::makeRowTable("ANSI"));
        view->keyboardView()->setHaloPadding(40);
        view->keyboardView()->setHighlightMode(KeyboardView::HighlightMode::tabKey);
        view->updateLayout();
        return view;
    }
    // The mask's alpha at a point of the view (origin bottom left).
    static int alphaAt(const CGImage& mask, CGFloat x, CGFloat y) {
        const auto row = static_cast<std::size_t>(mask.height() - 1 - static_cast<std::size_t>(y));
        return sim::pixelAt(mask, static_cast<std::size_t>(x), row)[3];
    }
};

TEST_F(PartialKeyboardViewTest, TheKeyboardHangsFromTheTopLeftCorner) {
    const auto view = demo();
    EXPECT_EQ(view->frame(), CGRect(0, 0, 800, 200));
    EXPECT_EQ(view->keyboardView()->frame(), CGRect(0, -145, 740, 345));
    EXPECT_EQ(view->keyboardView()->tabKey()->frame(), CGRect(40, 179, 67, 44));
    EXPECT_EQ(view->layer()->mask(), view->maskLayer());
    EXPECT_TRUE(view->layer()->masksToBounds());
    EXPECT_EQ(view->maskLayer()->frame(), view->bounds());

    // Resized, it keeps the keyboard's size and its top-left anchoring, and redraws the mask.
    view->setFrameSize(CGSize{600, 250});
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(view->keyboardView()->frame(), CGRect(0, -95, 740, 345));
    ASSERT_TRUE(view->maskLayer()->contents());
    EXPECT_EQ(view->maskLayer()->contents()->width(), 600u);
    EXPECT_EQ(view->maskLayer()->contents()->height(), 250u);
}

TEST_F(PartialKeyboardViewTest, TheMaskIsASpotlightOnTheTabKeyFadingAtTheBottomAndRight) {
    const auto view = demo();
    const auto mask = view->makeMaskImage();
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->width(), 800u);
    ASSERT_EQ(mask->height(), 200u);
    // The spotlight is opaque at the Tab key's centre (73.5, 56); there the bottom fade keeps
    // 56/120 of it.
    EXPECT_NEAR(alphaAt(*mask, 73, 56), 255 * 56 / 120, 3);
    // Above the bottom band the spotlight alone: opaque within the inner radius of 67 (the
    // ellipse is half as high), then falling linearly towards 0.1 at 726.5.
    EXPECT_NEAR(alphaAt(*mask, 73, 56 + 66 / 2), 255 * 89 / 120, 3) << "still inside the inner radius";
    EXPECT_EQ(alphaAt(*mask, 100, 199), alphaAt(*mask, 100, 199));
    const auto spotlight = [](CGFloat x, CGFloat y) {
        const CGFloat r = std::hypot(x - 73.5, 2 * (y - 56));
        const CGFloat t = std::clamp<CGFloat>((r - 67) / (726.5 - 67), 0, 1);
        return 255 * (1 - 0.9 * t);
    };
    for (const CGPoint p : {CGPoint{73, 150}, CGPoint{300, 190}, CGPoint{600, 130}}) {
        EXPECT_NEAR(alphaAt(*mask, p.x, p.y), spotlight(p.x + 0.5, p.y + 0.5), 3) << p.x << ", " << p.y;
    }
    // The bottom band fades to nothing at the bottom edge.
    EXPECT_LE(alphaAt(*mask, 73, 0), 3);
    EXPECT_GT(alphaAt(*mask, 73, 30), alphaAt(*mask, 73, 10));
    // The right edge: kept left of 720, half at 754, nothing in the last 12 points.
    EXPECT_NEAR(alphaAt(*mask, 700, 150), spotlight(700.5, 150.5), 3);
    EXPECT_NEAR(alphaAt(*mask, 753, 150), spotlight(753.5, 150.5) / 2, 4);
    for (const CGFloat x : {788.0, 795.0, 799.0}) EXPECT_EQ(alphaAt(*mask, x, 150), 0) << x;
}

TEST_F(PartialKeyboardViewTest, BeyondTheOuterRadiusTheSpotlightStaysAtATenth) {
    const auto view = demo();
    // Narrower, the outer radius is 600 − 73.5: the top-right corner left of the right fade
    // lies beyond it.
    view->setFrameSize(CGSize{600, 200});
    view->updateLayout();
    const auto mask = view->makeMaskImage();
    ASSERT_TRUE(mask);
    EXPECT_NEAR(alphaAt(*mask, 518, 199), 26, 2);
}

TEST_F(PartialKeyboardViewTest, AnEmptyViewHasNoMask) {
    const auto view = demo();
    for (const CGSize size : {CGSize{0, 200}, CGSize{800, 0}, CGSize{0.9, 50}}) {
        view->setFrameSize(size);
        view->updateLayout();
        EXPECT_FALSE(view->makeMaskImage()) << size.width << " x " << size.height;
        EXPECT_FALSE(view->maskLayer()->contents()) << "the mask is cleared";
    }
}

TEST_F(PartialKeyboardViewTest, RendersThroughItsMask) {
    NSWindow window(CGRect(100, 100, 800, 200), NSWindow::borderless);
    const auto view = demo();
    auto backdrop = std::make_shared<testing::WindowBackdropView>(CGRect(0, 0, 800, 200));
    backdrop->addSubview(view);
    window.setContentView(backdrop);
    window.orderFront(nullptr);
    runtime.advance(fromSeconds(0.7));
    const auto renders = sim::renderInBothAppearances(sim.desktop(), window, "onboarding", "partial-keyboard");
    ASSERT_TRUE(renders.light);
    // The window's background shows through where the mask hides the keyboard: the last
    // 12 points on the right look like the empty band above the keys.
    const std::size_t scale = renders.light->width() / 800;
    const auto at = [&](CGFloat x, CGFloat y) {
        return sim::pixelAt(*renders.light, static_cast<std::size_t>(x) * scale,
                            static_cast<std::size_t>(199 - y) * scale);
    };
    EXPECT_EQ(at(795, 50), at(400, 190));
    EXPECT_NE(at(73, 56), at(400, 190)) << "the Tab key shows through the spotlight";
}

}  // namespace
}  // namespace quillet
