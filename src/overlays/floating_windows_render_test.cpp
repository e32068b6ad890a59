// Renders of the windows beside the field for a person to look at (build/renders/overlays/),
// light and dark, classic and glass: the document editor's prompt above a simulated field and
// the accessory button left of it. Each render also checks what must hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_constants.h"
#include "overlays/overlays_test_support.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Look = testing::RenderLook;

class FloatingWindowsRenderTest : public sim::SimTest, public ::testing::WithParamInterface<Look> {
protected:
    FloatingWindowsRenderTest() {
        testing::applyRenderLook(sim, GetParam());
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.google.Chrome", .name = "Chrome"});
        sim::SimWindow& window = app.addWindow({.title = "Doc", .frame = {40, 40, 720, 500}});
        field = &window.addTextArea(
            {.frame = CGRect(120, 300, 520, 28), .text = "Dear team,", .font = sim::SimFont{"DejaVu Sans", 15}});
        sim.desktop().activate(app);
        app.focus(*field);
    }
    ~FloatingWindowsRenderTest() override {
        manager->closeAllWindows();
        testing::resetOverlaySettings();
    }
    // The field's frame in AppKit coordinates, as the callers pass it.
    CGRect fieldRect() const { return NSScreen::flipped(CGRect(120, 300, 520, 28)); }

    CGImage render(const std::string& name, const CGRect& topLeft) {
        runtime.runUntilIdle();
        return testing::renderScreenPart(sim, "overlays", name + GetParam().suffix(), topLeft);
    }
    static bool shows(const CGImage& image, const std::string& text) { return testing::imageShows(image, text); }

    std::shared_ptr<CompletionOverlayManager> manager = std::make_shared<CompletionOverlayManager>();
    sim::SimElement* field = nullptr;
};

TEST_P(FloatingWindowsRenderTest, TheDocumentPromptAboveTheField) {
    manager->showGoogleDocsEnableAccessibilityPrompt(fieldRect(), std::nullopt);
    const CGRect frame = manager->googleDocsEnableAccessibilityWindow->frame();
    // Its bottom edge 8 points above the field's top edge.
    EXPECT_EQ(frame.minY(), fieldRect().maxY() + 8);
    const CGRect topLeft = NSScreen::flipped(frame);
    const CGImage image = render("docs-prompt", topLeft.insetBy(-20, -20));
    EXPECT_TRUE(shows(image, "Dismiss"));
    EXPECT_TRUE(shows(image, OverlayConstants::kDocsPromptEnableButton));
}

TEST_P(FloatingWindowsRenderTest, TheAccessoryButtonLeftOfTheField) {
    manager->showAccessoryButton(fieldRect(), std::nullopt);
    const CGRect frame = manager->accessoryButtonsWindow->frame();
    EXPECT_EQ(frame.maxX(), fieldRect().minX());
    const CGImage image = render("accessory-button", CGRect(80, 290, 120, 48));
    // The icon's drawn pixels differ from the window behind: some are darker in light, lighter in dark.
    int marked = 0;
    for (std::size_t y = 0; y < image.height(); ++y) {
        for (std::size_t x = 0; x < 80 * 2; ++x) {
            const auto p = testing::pixelAt(image, x, y);
            const int grey = (p.r + p.g + p.b) / 3;
            if (GetParam().dark ? grey > 200 : grey < 60) ++marked;
        }
    }
    EXPECT_GT(marked, 20);
}

INSTANTIATE_TEST_SUITE_P(Looks, FloatingWindowsRenderTest, ::testing::ValuesIn(testing::kRenderLooks),
                         testing::renderLookName);

}  // namespace
}  // namespace quillet
