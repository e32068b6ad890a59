/*
 * Lists and captures windows through the installed AppKitBackend. For a list, the backend's
 * front-to-back descriptions are narrowed by windowsForOption to the indexes the option bits
 * choose, and each chosen one becomes a dictionary. Image requests go to the backend with their
 * arguments unchanged.
 */
#include "platform/appkit/cg_window_list.h"

#include <unistd.h>

#include <algorithm>

#include "platform/appkit/screen_capture_access.h"

namespace quillet {

std::vector<std::size_t> detail::windowsForOption(const std::vector<WindowDescription>& frontToBack,
                                                  std::uint32_t listOption, CGWindowID windowID) {
    const bool above = listOption & kCGWindowListOptionOnScreenAboveWindow;
    const bool below = listOption & kCGWindowListOptionOnScreenBelowWindow;
    const bool including = listOption & kCGWindowListOptionIncludingWindow;
    // Above and below imply on screen, but including does not: alone it finds a minimized window,
    // while together with above it drops one.
    const bool onScreenOnly = (listOption & kCGWindowListOptionOnScreenOnly) || above || below;
    std::optional<std::size_t> at;
    if (above || below || including) {
        const auto found = std::find_if(frontToBack.begin(), frontToBack.end(),
                                        [&](const WindowDescription& w) { return w.windowNumber == windowID; });
        // An unknown window gives an empty list, which callers can tell from the missing list of a
        // failed read.
        if (found == frontToBack.end()) return {};
        at = static_cast<std::size_t>(found - frontToBack.begin());
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < frontToBack.size(); ++i) {
        if (onScreenOnly && !frontToBack[i].onScreen) continue;
        // Smaller indexes are nearer the front. With the window at index 1 of 3, above and
        // including keep 0 and 1, and below keeps 2. Without a relative option the position is
        // unset and this filter is skipped.
        if (at && !((i == *at && including) || (i < *at && above) || (i > *at && below))) continue;
        out.push_back(i);
    }
    return out;
}

std::optional<std::vector<PropertyList::Dictionary>> CGWindowListCopyWindowInfo(std::uint32_t listOption,
                                                                                CGWindowID relativeToWindow) {
    const auto list = AppKitBackend::installed()->windowList();
    if (!list) return std::nullopt;
    // Checked once before the loop, so one answer holds for the whole list.
    const bool mayName = CGPreflightScreenCaptureAccess();
    const pid_t self = ::getpid();
    std::vector<PropertyList::Dictionary> out;
    for (const std::size_t i : detail::windowsForOption(*list, listOption, relativeToWindow)) {
        const WindowDescription& w = (*list)[i];
        PropertyList::Dictionary entry{
            {kCGWindowNumber, w.windowNumber},
            {kCGWindowOwnerPID, static_cast<std::int64_t>(w.ownerPID)},
            {kCGWindowOwnerName, w.ownerName},
            {kCGWindowLayer, w.layer},
            {kCGWindowBounds, PropertyList::Dictionary{{"X", w.bounds.minX()},
                                                       {"Y", w.bounds.minY()},
                                                       {"Width", w.bounds.width()},
                                                       {"Height", w.bounds.height()}}},
            {kCGWindowSharingState, w.sharingState},
            {kCGWindowAlpha, w.alpha},
            {kCGWindowIsOnscreen, w.onScreen},
        };
        // A withheld name leaves its key out altogether, so readers must test for the key. This
        // process's own windows keep theirs.
        if (mayName || w.ownerPID == self) entry.emplace(kCGWindowName, w.title);
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<CGImage> CGWindowListCreateImage(const CGRect& screenBounds, std::uint32_t listOption,
                                               CGWindowID windowID, std::uint32_t imageOption) {
    return AppKitBackend::installed()->windowListCreateImage(screenBounds, listOption, windowID, imageOption);
}

}  // namespace quillet
