// What the overlay tests share: the settings put back after each test, and reading pixels.
// Included by tests only.
#pragma once

#include <cstdint>

#include "overlays/overlay_settings.h"
#include "platform/appkit/cg_image.h"
#include "preferences/preference_observer.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet::testing {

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
    OverlaySettings::setReadOnceForTesting(std::nullopt);
    TextFieldContextCapture::screenshotContextEnabled().reset();
    CursorLineAlignment::Settings::useScreenshotsForAppearance().reset();
}

struct Rgba {
    int r, g, b, a;
};

inline Rgba pixelAt(const CGImage& image, std::size_t x, std::size_t y) {
    const std::uint8_t* p = image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace quillet::testing
