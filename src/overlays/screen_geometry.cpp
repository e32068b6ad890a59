/*
 * Does the arithmetic of overlay placement. Clamping treats x and y independently through one
 * helper, and the lookup on the system's screens only gathers their frames and hands them to the
 * lookup over a list.
 */
#include "overlays/screen_geometry.h"

#include <algorithm>

#include "platform/appkit/ns_screen.h"

namespace quillet {

namespace {

CGFloat clampAxis(CGFloat origin, CGFloat length, CGFloat frameMin, CGFloat frameMax) {
    if (length > frameMax - frameMin) return origin;
    // The check above ensures frameMax - length is not below frameMin, so the two limits cannot
    // conflict. In a frame from 0 to 800, length 50 moves 790 to 750.
    return std::min(frameMax - length, std::max(origin, frameMin));
}

}  // namespace

CGRect clampRectIntoFrame(const CGRect& rect, const CGRect& frame) {
    CGRect result = rect;
    result.origin.x = clampAxis(rect.origin.x, rect.size.width, frame.minX(), frame.maxX());
    result.origin.y = clampAxis(rect.origin.y, rect.size.height, frame.minY(), frame.maxY());
    return result;
}

std::optional<ScreenFrames> screenFramesContainingPoint(CGPoint point, const std::vector<ScreenFrames>& screens) {
    for (const ScreenFrames& screen : screens) {
        if (screen.frame.contains(point)) return screen;
    }
    return std::nullopt;
}

std::optional<ScreenFrames> screenFramesContainingPoint(CGPoint point) {
    std::vector<ScreenFrames> screens;
    // Gathered anew on each call; nothing is kept between calls.
    for (const NSScreen& screen : NSScreen::screens()) screens.push_back({screen.frame(), screen.visibleFrame()});
    return screenFramesContainingPoint(point, screens);
}

}  // namespace quillet
