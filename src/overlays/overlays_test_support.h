// What the overlay tests share: the settings put back after each test, and reading pixels.
// Included by tests only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_style.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_image.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_window_server.h"
#include "preferences/preference_observer.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/text_field_context_capture.h"
#include "support/test_env.h"

namespace quillet::testing {

// The four looks the window renders come in: light or dark, classic or the glass look of the
// newer systems.
struct RenderLook {
    bool dark;
    bool glass;
    std::string suffix() const { return std::string(dark ? "-dark" : "-light") + (glass ? "-glass" : "-classic"); }
};

inline constexpr CGFloat kRenderScale = 2;
inline const RenderLook kRenderLooks[] = {{false, false}, {true, false}, {false, true}, {true, true}};

inline std::string renderLookName(const ::testing::TestParamInfo<RenderLook>& look) {
    return std::string(look.param.dark ? "Dark" : "Light") + (look.param.glass ? "Glass" : "Classic");
}

// An 800 × 600 screen at the render scale, in the look's appearance and system version.
inline void applyRenderLook(sim::SimPlatform& sim, const RenderLook& look) {
    sim.desktop().setScreens({{.frame = {0, 0, 800, 600}, .backingScaleFactor = kRenderScale}});
    sim.desktop().setDarkMode(look.dark);
    sim.system().setOperatingSystemVersion(look.glass ? OperatingSystemVersion{26, 0, 0}
                                                      : OperatingSystemVersion{15, 5, 0});
}

// Every setting the overlays read, back to its default.
inline void resetOverlaySettings() {
    OverlaySettings::overlayWindowLevel().reset();
    OverlaySettings::backdropStyle().reset();
    OverlaySettings::backdropBlurRadius().reset();
    OverlaySettings::backdropTintAlpha().reset();
    OverlaySettings::useLayoutManager().reset();
    OverlaySettings::darkBackgroundOpacityBoost().reset();
    OverlaySettings::adaptSuggestionColorToBackground().reset();
    OverlaySettings::suggestionContrastTarget().reset();
    OverlaySettings::strikethroughThickness().reset();
    OverlaySettings::inlineListMonospacedFont().reset();
    OverlaySettings::inlineListBadgePosition().reset();
    OverlaySettings::inlineListHideSingleBadge().reset();
    OverlaySettings::inlineListClassicLook().reset();
    OverlaySettings::wordListMaximumFontSize().reset();
    OverlaySettings::wordListBackgroundOpacity().reset();
    OverlaySettings::wordListTextOpacity().reset();
    OverlaySettings::wordListEmojiFontSize().reset();
    OverlaySettings::wordListEmojiBadgeSize().reset();
    OverlaySettings::wordListShortNameFontSize().reset();
    OverlaySettings::wordListShortNameMaximumLength().reset();
    OverlaySettings::accessoryButtonEnabled().reset();
    OverlaySettings::accessoryButtonAlternativeIcon().reset();
    OverlaySettings::setReadOnceForTesting(std::nullopt);
    OverlaySettings::smartInsertWarningOff().reset();
    OverlaySettings::mirroredLineCount().reset();
    OverlaySettings::textMirrorInfoMessageDismissed().reset();
    OverlaySettings::setTextMirrorReadOnceForTesting(std::nullopt);
    TextFieldContextCapture::screenshotContextEnabled().reset();
    CursorLineAlignment::Settings::useScreenshotsForAppearance().reset();
}

struct Rgba {
    int r, g, b, a;
};

// The part of a rendered screen at topLeft (points, top-left origin), written under the
// suite's renders folder as fileName.png.
inline CGImage renderScreenPart(sim::SimPlatform& sim, const std::string& suite, const std::string& fileName,
                                const CGRect& topLeft, std::size_t screenIndex = 0) {
    const auto screen = sim.desktop().windowServer().renderScreen(screenIndex);
    EXPECT_TRUE(screen);
    const auto part = screen->cropping(CGRect(topLeft.origin.x * kRenderScale, topLeft.origin.y * kRenderScale,
                                              topLeft.size.width * kRenderScale, topLeft.size.height * kRenderScale));
    EXPECT_TRUE(part);
    EXPECT_TRUE(part->writePNG(renderPath(suite, fileName)));
    return *part;
}

// Whether the image draws a run of text containing text.
inline bool imageShows(const CGImage& image, const std::string& text) {
    for (const auto& a : image.textAnnotations()) {
        if (a.string.find(text) != std::string::npos) return true;
    }
    return false;
}

inline Rgba pixelAt(const CGImage& image, std::size_t x, std::size_t y) {
    const std::uint8_t* p = image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace quillet::testing

namespace quillet::testing {

// A busy picture: stripes of dark and light with coloured blocks, as a cluttered window behind
// an overlay looks.
inline CGImage busyPicture(std::size_t width, std::size_t height) {
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::srgb(0.95, 0.95, 0.95, 1));
    context->fill(CGRect(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    for (std::size_t x = 0; x < width; x += 14) {
        context->setFillColor(CGColor::srgb(0.1, 0.1, 0.15, 1));
        context->fill(CGRect(static_cast<CGFloat>(x), 0, 5, static_cast<CGFloat>(height)));
    }
    for (std::size_t y = 0; y < height; y += 23) {
        context->setFillColor(CGColor::srgb(0.9, 0.3, 0.1, 1));
        context->fill(CGRect(0, static_cast<CGFloat>(y), static_cast<CGFloat>(width), 6));
        context->setFillColor(CGColor::srgb(0.2, 0.5, 0.9, 1));
        context->fill(CGRect(static_cast<CGFloat>(y % width), static_cast<CGFloat>(y), 40, 11));
    }
    return *context->makeImage();
}

}  // namespace quillet::testing

namespace quillet::testing {

// What lies behind an overlay in a test: another application's window across the whole
// screen, its content plain white, dark or busy.
enum class Behind { plain, dark, busy };

class BehindWindow {
public:
    explicit BehindWindow(sim::SimDesktop& desktop, CGRect screen = CGRect(0, 0, 800, 600))
        : kind_(std::make_shared<std::atomic<Behind>>(Behind::busy)) {
        sim::SimApp& app = desktop.launch({.bundleIdentifier = "com.apple.Preview", .name = "Preview"});
        sim::SimWindow& window = app.addWindow({.title = "Picture", .frame = screen});
        sim::SimElement& content = window.addGroup(screen);
        desktop.windowServer().setPainter(
            content, [kind = kind_, busy = busyPicture(static_cast<std::size_t>(screen.size.width),
                                                       static_cast<std::size_t>(screen.size.height))](
                         const sim::SimElementPaint& paint) {
                switch (kind->load()) {
                    case Behind::plain:
                        paint.context.setFillColor(CGColor::srgb(1, 1, 1, 1));
                        paint.context.fill(paint.frame);
                        break;
                    case Behind::dark:
                        paint.context.setFillColor(CGColor::srgb(0.11, 0.11, 0.12, 1));
                        paint.context.fill(paint.frame);
                        break;
                    case Behind::busy:
                        paint.context.draw(busy, paint.frame);
                        break;
                }
            });
    }
    void set(Behind kind) { kind_->store(kind); }

private:
    std::shared_ptr<std::atomic<Behind>> kind_;
};

}  // namespace quillet::testing

namespace quillet::testing {

// The looks every suggestion window shares, and the controller it shows.
template <typename Window>
void expectClearClickThroughOverlay(const Window& window, NSWindow::Level level) {
    EXPECT_EQ(window.level(), level);
    EXPECT_EQ(window.collectionBehavior(), kOverlayCollectionBehavior);
    EXPECT_TRUE(window.ignoresMouseEvents());
    EXPECT_FALSE(window.isOpaque());
    EXPECT_FALSE(window.hasShadow());
    EXPECT_TRUE(window.styleMask() & NSWindow::fullSizeContentView);
    EXPECT_EQ(window.contentViewController(), window.overlayViewController);
}

}  // namespace quillet::testing
