// The window server's list and capture calls: images of windows of any application, taken
// from the installed desktop. Rectangles are in the display's top-left coordinates (points).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet {

using CGWindowID = std::uint32_t;
inline constexpr CGWindowID kCGNullWindowID = 0;

// Which windows a call takes, the platform's values; they combine as the platform's do.
enum : std::uint32_t {
    kCGWindowListOptionAll = 0,
    kCGWindowListOptionOnScreenOnly = 1,
    kCGWindowListOptionOnScreenAboveWindow = 2,
    kCGWindowListOptionOnScreenBelowWindow = 4,
    kCGWindowListOptionIncludingWindow = 8,
    kCGWindowListExcludeDesktopElements = 16,
};

// How an image is made.
enum : std::uint32_t {
    kCGWindowImageDefault = 0,
    kCGWindowImageBoundsIgnoreFraming = 1,
    kCGWindowImageShouldBeOpaque = 2,
    kCGWindowImageBestResolution = 8,
    kCGWindowImageNominalResolution = 16,
};

// The windows the option names, composited inside the rectangle (CGRect::null(): the bounds of
// the windows taken), at the pixels per point of the screen they are on (1 with the nominal
// resolution). None without the screen-recording permission (nobody is asked), for a
// rectangle that is empty or not finite, and when no window is taken.
std::optional<CGImage> CGWindowListCreateImage(const CGRect& screenBounds, std::uint32_t listOption,
                                               CGWindowID windowID, std::uint32_t imageOption);

}  // namespace quillet
