// The window server's private calls this program makes for its own windows: the connection
// and the background blur below a window (what lies under the window, inside its frame, is
// blurred before the window is drawn over it). Main thread only.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace quillet {

using CGSConnectionID = std::int32_t;

CGSConnectionID CGSMainConnectionID();
// The status of CGError: 0 for success; 1001 (illegal argument) for a radius that is negative or not finite. A radius
// of 0 turns the blur off.
std::int32_t CGSSetWindowBackgroundBlurRadius(CGSConnectionID connection, std::uint32_t windowNumber, CGFloat radius);
// The radius last set for the window, 0 when none.
CGFloat CGSWindowBackgroundBlurRadius(std::uint32_t windowNumber);

}  // namespace quillet
