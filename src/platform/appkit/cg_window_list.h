// The window server's list and capture calls: images of windows of any application, taken
// from the installed desktop. Rectangles are in the display's top-left coordinates (points).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/appkit/appkit_backend.h"
#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"
#include "platform/property_list.h"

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

// The keys of a window description.
inline constexpr const char kCGWindowNumber[] = "kCGWindowNumber";
inline constexpr const char kCGWindowOwnerPID[] = "kCGWindowOwnerPID";
inline constexpr const char kCGWindowOwnerName[] = "kCGWindowOwnerName";
inline constexpr const char kCGWindowName[] = "kCGWindowName";
inline constexpr const char kCGWindowLayer[] = "kCGWindowLayer";
inline constexpr const char kCGWindowBounds[] = "kCGWindowBounds";  // {"X", "Y", "Width", "Height"}
inline constexpr const char kCGWindowSharingState[] = "kCGWindowSharingState";
inline constexpr const char kCGWindowAlpha[] = "kCGWindowAlpha";
inline constexpr const char kCGWindowIsOnscreen[] = "kCGWindowIsOnscreen";

// Capture flags of a window (kCGWindowSharingState): ordinary windows may be read.
enum : int { kCGWindowSharingNone = 0, kCGWindowSharingReadOnly = 1, kCGWindowSharingReadWrite = 2 };

// The descriptions of the windows the option names, front to back, relative to the window
// for the above, below and including options (none there for a window that does not exist).
// Without the screen-recording permission other applications' windows carry no name. None
// when the window server gives no list.
std::optional<std::vector<PropertyList::Dictionary>> CGWindowListCopyWindowInfo(std::uint32_t listOption,
                                                                                CGWindowID relativeToWindow);

// The windows the option names, composited inside the rectangle (CGRect::null(): the bounds of
// the windows taken), at the pixels per point of the screen they are on (1 with the nominal
// resolution). None without the screen-recording permission (nobody is asked), for a
// rectangle that is empty or not finite, and when no window is taken.
std::optional<CGImage> CGWindowListCreateImage(const CGRect& screenBounds, std::uint32_t listOption,
                                               CGWindowID windowID, std::uint32_t imageOption);

namespace detail {
// The indexes of the front-to-back list that the option names, front to back.
std::vector<std::size_t> windowsForOption(const std::vector<WindowDescription>& frontToBack, std::uint32_t listOption,
                                          CGWindowID windowID);
}  // namespace detail

}  // namespace quillet
