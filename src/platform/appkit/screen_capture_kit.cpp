/*
 * Lists the windows that can be captured and takes a picture of one, with the backend doing the
 * actual work. A window from SCShareableContent::current goes into an SCContentFilter, which fixes
 * its id, content rectangle and scale, and captureImage turns that filter into an image. Both
 * coroutines move to the global executor first, then check the permission, so a missing permission
 * is reported before other failures.
 */
#include "platform/appkit/screen_capture_kit.h"

#include <cmath>

#include "platform/appkit/appkit_backend.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/ns_error.h"

namespace quillet {

namespace {

NSError declined() {
    return NSError(SCStreamErrorDomain, SCStreamErrorUserDeclined,
                   "The user declined TCCs for application, window, display capture");
}

NSError failedToStart() { return NSError(SCStreamErrorDomain, SCStreamErrorFailedToStart, "Failed to start capture"); }

// The scale of the screen holding the frame's centre, else of the first it overlaps, else the
// primary one's; 1 without a display.
CGFloat scaleOfScreenUnder(const CGRect& frame) {
    // Window frames count from the top left, so the frame is flipped before NSScreen is asked
    // about it.
    const CGRect appKit = NSScreen::flipped(frame);
    if (const auto screen = NSScreen::containing({appKit.midX(), appKit.midY()})) return screen->backingScaleFactor();
    const auto overlapping = NSScreen::intersecting(appKit);
    if (!overlapping.empty()) return overlapping.front().backingScaleFactor();
    const auto screens = NSScreen::screens();
    return screens.empty() ? 1 : screens.front().backingScaleFactor();
}

}  // namespace

Task<SCShareableContent> SCShareableContent::current() {
    co_await on(globalExecutor());
    if (!CGPreflightScreenCaptureAccess()) throw declined();
    const auto list = AppKitBackend::installed()->shareableWindows();
    // A missing list is an error, but an empty one gives content without windows.
    if (!list) throw failedToStart();
    SCShareableContent content;
    for (const WindowDescription& w : *list) {
        content.windows.push_back(
            SCWindow{w.windowNumber, w.bounds, w.title,
                     SCRunningApplication{w.ownerPID, w.ownerBundleIdentifier.value_or(""), w.ownerName}, w.layer,
                     w.onScreen, w.contentRect, w.pointPixelScale});
    }
    co_return content;
}

SCContentFilter::SCContentFilter(const SCWindow& desktopIndependentWindow)
    : windowID_(desktopIndependentWindow.windowID),
      contentRect_(desktopIndependentWindow.filterContentRect.value_or(desktopIndependentWindow.frame)),
      pointPixelScale_(
          desktopIndependentWindow.filterPointPixelScale.value_or(scaleOfScreenUnder(desktopIndependentWindow.frame))) {
}

// Both parameters are taken by value, so the coroutine owns them after the switch of executor,
// when the caller's objects may be gone.
Task<CGImage> SCScreenshotManager::captureImage(SCContentFilter filter, SCStreamConfiguration configuration) {
    co_await on(globalExecutor());
    if (!CGPreflightScreenCaptureAccess()) throw declined();
    std::size_t width = configuration.width, height = configuration.height;
    const CGRect content = filter.contentRect();
    // One zero is enough for both sizes to be computed. With 500 by 0 asked for and content of 400
    // by 300 points at scale 2, the image is 800 by 600; at nominal resolution it is 400 by 300.
    if (width == 0 || height == 0) {
        const CGFloat scale =
            configuration.captureResolution == SCCaptureResolutionType::nominal ? 1 : filter.pointPixelScale();
        const CGFloat w = std::ceil(content.width() * scale), h = std::ceil(content.height() * scale);
        // The negated comparisons also catch NaN, which would pass a plain "w < 1" test. This must
        // come before the casts, as converting NaN or infinity to an integer is undefined.
        if (!(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h)) throw failedToStart();
        width = static_cast<std::size_t>(w);
        height = static_cast<std::size_t>(h);
    }
    auto image =
        AppKitBackend::installed()->windowScreenshot(filter.windowID(), width, height, configuration.shouldBeOpaque);
    if (!image) throw failedToStart();
    co_return std::move(*image);
}

}  // namespace quillet
