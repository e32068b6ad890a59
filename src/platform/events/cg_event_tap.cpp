#include "platform/events/cg_event_tap.h"

#include <algorithm>
#include <vector>

#include "platform/events/events_backend.h"

namespace quillet {

CGError CGGetEventTapList(std::uint32_t maxNumberOfTaps, CGEventTapInformation* tapList, std::uint32_t* eventTapCount) {
    if (!eventTapCount) return CGError::illegalArgument;
    std::vector<CGEventTapInformation> taps;
    if (const CGError error = EventsBackend::installed()->eventTapList(taps); error != CGError::success) {
        *eventTapCount = 0;
        return error;
    }
    if (!tapList) {
        *eventTapCount = static_cast<std::uint32_t>(taps.size());
        return CGError::success;
    }
    const std::size_t n = std::min<std::size_t>(maxNumberOfTaps, taps.size());
    std::copy_n(taps.begin(), n, tapList);
    *eventTapCount = static_cast<std::uint32_t>(n);
    return CGError::success;
}

}  // namespace quillet
