// The backend behind the appkit calls that face the desktop: screens, the dark-mode switch,
// the screen-recording permission, the running applications and opening URLs. The simulated
// desktop is one; while none is installed, a default desktop answers (one 1440 x 900 screen
// at scale 2, light appearance, permission granted, this process the only application, URLs
// handed to xdg-open).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet {

class URL;

// One display, in AppKit coordinates (origin bottom-left of the primary screen, y up).
struct ScreenDescription {
    CGRect frame;
    CGRect visibleFrame;
    CGFloat backingScaleFactor = 1;
    std::string localizedName;
    std::uint32_t displayID = 0;

    friend bool operator==(const ScreenDescription&, const ScreenDescription&) = default;
};

struct RunningApplicationDescription {
    pid_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    Date launchDate{};
    int activationPolicy = 0;  // regular 0, accessory 1, prohibited 2
    std::optional<std::string> bundleURL{};
    bool isTerminated = false;
    bool isHidden = false;
};

// One window of the window server, as the window list and ScreenCaptureKit describe it.
struct WindowDescription {
    std::uint32_t windowNumber = 0;
    pid_t ownerPID = 0;
    std::string ownerName{};
    std::optional<std::string> ownerBundleIdentifier{};
    std::string title{};
    CGRect bounds{};  // top-left screen points
    int layer = 0;
    int sharingState = 1;  // 0: nobody may capture it
    CGFloat alpha = 1;
    bool onScreen = true;
    // What a ScreenCaptureKit filter of the window reports, when not its bounds and the scale
    // of the screen under it.
    std::optional<CGRect> contentRect{};
    std::optional<CGFloat> pointPixelScale{};
};

class AppKitBackend {
public:
    virtual ~AppKitBackend() = default;

    // Primary first; possibly none (a machine without a display).
    virtual std::vector<ScreenDescription> screens() = 0;
    virtual bool isDarkMode() = 0;
    virtual bool screenCaptureAccess() = 0;
    // A request for the permission is recorded; nobody is asked.
    virtual void recordScreenCaptureRequest() = 0;
    virtual std::optional<RunningApplicationDescription> runningApplication(pid_t processIdentifier) = 0;
    // Hands the URL to the application that opens it; false when none could be started.
    virtual bool openURL(const URL& url) = 0;
    // In launch order, this process first; the default desktop has only this one.
    virtual std::vector<RunningApplicationDescription> runningApplications();
    // The application that has the focus; the default desktop's is this one.
    virtual std::optional<pid_t> frontmostApplication();
    // The bundle folder of the application with that identifier; the default desktop knows none.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier);
    // Makes the application frontmost; false when it is not running (the default desktop's
    // only application is this one, already frontmost).
    virtual bool activateApplication(pid_t processIdentifier);
    // The window server (cg_window_list.h, screen_capture_kit.h). The default desktop shows
    // no windows: empty lists and no images.
    // CGWindowListCreateImage, the screen-recording permission checked.
    virtual std::optional<CGImage> windowListCreateImage(const CGRect& screenBounds, std::uint32_t listOption,
                                                         std::uint32_t windowID, std::uint32_t imageOption);
    // Every window front to back, off-screen ones included, names and all; none when the
    // window server gives no list.
    virtual std::optional<std::vector<WindowDescription>> windowList();
    // The same for ScreenCaptureKit's shareable content.
    virtual std::optional<std::vector<WindowDescription>> shareableWindows();
    // One window alone, drawn into width x height pixels; none when it cannot be had.
    virtual std::optional<CGImage> windowScreenshot(std::uint32_t windowID, std::size_t width, std::size_t height,
                                                    bool opaque);
    // The system beep; the default desktop makes no sound.
    virtual void beep() {}

    // The default desktop's one screen: 1440 x 900 at scale 2, a 24 pt menu bar at the top.
    static ScreenDescription defaultScreen();

    static std::shared_ptr<AppKitBackend> installed();
    // Returns the previous one (none for the default desktop); none restores the default.
    static std::shared_ptr<AppKitBackend> install(std::shared_ptr<AppKitBackend> backend);
};

}  // namespace quillet
