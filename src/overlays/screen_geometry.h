// The two screen functions every overlay placement uses: keeping a rectangle inside a frame,
// and finding the screen under a point. AppKit coordinates (y up).
#pragma once

#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace quillet {

// The rectangle moved, on each axis where it fits, into the frame: x into minX ... maxX - width,
// y into minY ... maxY - height. On an axis where it is larger than the frame it stays where it
// is. The size never changes.
CGRect clampRectIntoFrame(const CGRect& rect, const CGRect& frame);

struct ScreenFrames {
    CGRect frame;
    CGRect visibleFrame;
    friend bool operator==(const ScreenFrames&, const ScreenFrames&) = default;
};

// The frame and visible frame of the first screen, in the system's order, whose frame contains
// the point; none when no screen does. A point on a screen's maximum x or y edge is not inside it.
std::optional<ScreenFrames> screenFramesContainingPoint(CGPoint point);
// The same over a given list of screens.
std::optional<ScreenFrames> screenFramesContainingPoint(CGPoint point, const std::vector<ScreenFrames>& screens);

}  // namespace quillet
