// ScreenCaptureKit's screenshot side: the shareable windows, a filter for one window, the
// stream configuration and an asynchronous screenshot, answered by the installed desktop's
// window server. The asynchronous calls do their work on the global executor; an awaiting
// task continues on its own executor afterwards.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/cg_image.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/concurrency/task.h"
#include "platform/geometry.h"

namespace quillet {

inline constexpr const char SCStreamErrorDomain[] = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
// The platform's codes: the user has not allowed screen recording; the capture did not start.
enum : std::int64_t { SCStreamErrorUserDeclined = -3801, SCStreamErrorFailedToStart = -3802 };

struct SCRunningApplication {
    pid_t processID = 0;
    std::string bundleIdentifier{};  // empty when it has none
    std::string applicationName{};
};

struct SCWindow {
    CGWindowID windowID = 0;
    CGRect frame{};  // top-left screen points
    std::optional<std::string> title{};
    std::optional<SCRunningApplication> owningApplication{};
    int windowLayer = 0;
    bool isOnScreen = false;
    // What the window server reports for a filter of it, when not its frame and the scale of
    // the screen under it.
    std::optional<CGRect> filterContentRect{};
    std::optional<CGFloat> filterPointPixelScale{};
};

class SCShareableContent {
public:
    // Every window of the window server, front to back. Throws NSError of SCStreamErrorDomain:
    // SCStreamErrorUserDeclined without the screen-recording permission (nobody is asked),
    // SCStreamErrorFailedToStart when the window server gives no list.
    static Task<SCShareableContent> current();

    std::vector<SCWindow> windows;
};

class SCContentFilter {
public:
    // One window by itself, wherever it stands among the others.
    explicit SCContentFilter(const SCWindow& desktopIndependentWindow);

    // The window's frame (top-left screen points) and the pixels per point of its screen.
    CGRect contentRect() const { return contentRect_; }
    CGFloat pointPixelScale() const { return pointPixelScale_; }
    CGWindowID windowID() const { return windowID_; }

private:
    CGWindowID windowID_;
    CGRect contentRect_;
    CGFloat pointPixelScale_;
};

enum class SCCaptureResolutionType { automatic = 0, best = 1, nominal = 2 };

struct SCStreamConfiguration {
    std::size_t width = 0;  // pixels; 0: the filter's content at its scale
    std::size_t height = 0;
    bool showsCursor = true;
    bool ignoreShadowsSingleWindow = false;
    bool ignoreGlobalClipSingleWindow = false;
    SCCaptureResolutionType captureResolution = SCCaptureResolutionType::automatic;
    bool shouldBeOpaque = false;
};

class SCScreenshotManager {
public:
    // The filter's window alone, drawn into the configuration's size. Throws NSError of
    // SCStreamErrorDomain: SCStreamErrorUserDeclined without the permission,
    // SCStreamErrorFailedToStart when no image can be made.
    static Task<CGImage> captureImage(SCContentFilter filter, SCStreamConfiguration configuration);
};

}  // namespace quillet
