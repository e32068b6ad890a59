// Renders one of our windows in the light and the dark appearance for tests: lays it out,
// renders it through the window server into build/renders/<suite>/<name>_light.png and
// <name>_dark.png, fails the test on unsatisfied constraints, and returns both images for
// pixel checks. The desktop is left in the light appearance. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_window_server.h"
#include "support/test_env.h"

namespace quillet::sim {

// The R, G, B and A bytes of a pixel of a colour image (origin top left).
inline std::array<std::uint8_t, 4> pixelAt(const CGImage& image, std::size_t x, std::size_t y) {
    const std::size_t at = y * image.bytesPerRow() + x * image.bytesPerPixel();
    const auto& bytes = image.pixelData();
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

struct AppearanceRenders {
    std::optional<CGImage> light;
    std::optional<CGImage> dark;
};

inline AppearanceRenders renderInBothAppearances(SimDesktop& desktop, NSWindow& window, const std::string& suite,
                                                 const std::string& name) {
    AppearanceRenders renders;
    for (const bool dark : {false, true}) {
        desktop.setDarkMode(dark);
        window.layoutIfNeeded();
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0) << name << (dark ? " dark" : " light");
        auto image = desktop.windowServer().renderWindow(window);
        EXPECT_TRUE(image) << name << ": the window is not on screen";
        if (image) {
            EXPECT_TRUE(image->writePNG(testing::renderPath(suite, name + (dark ? "_dark" : "_light"))));
        }
        (dark ? renders.dark : renders.light) = std::move(image);
    }
    desktop.setDarkMode(false);
    return renders;
}

}  // namespace quillet::sim
