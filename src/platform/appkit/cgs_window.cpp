/*
 * Keeps one blur radius per window number in a process-wide map that the setter writes and the
 * getter reads; nothing is drawn here and the connection argument is ignored.
 */
#include "platform/appkit/cgs_window.h"

#include <cmath>
#include <map>

#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

std::map<std::uint32_t, CGFloat>& blurRadii() {
    static std::map<std::uint32_t, CGFloat> radii;
    return radii;
}

}  // namespace

CGSConnectionID CGSMainConnectionID() { return 1; }

std::int32_t CGSSetWindowBackgroundBlurRadius(CGSConnectionID, std::uint32_t windowNumber, CGFloat radius) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!std::isfinite(radius) || radius < 0) return 1001;  // kCGErrorIllegalArgument
    // Erasing keeps zeros out of the map, so it holds only windows that have a blur.
    if (radius == 0) {
        blurRadii().erase(windowNumber);
    } else {
        blurRadii()[windowNumber] = radius;
    }
    return 0;
}

CGFloat CGSWindowBackgroundBlurRadius(std::uint32_t windowNumber) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto found = blurRadii().find(windowNumber);
    return found == blurRadii().end() ? 0 : found->second;
}

}  // namespace quillet
