// The backend behind the event calls that face the desktop: the system's table of event
// taps, the current keyboard layout, the physical keyboard and who holds secure input. The
// simulated desktop is one; while none is installed a default desktop answers (no taps,
// "com.apple.keylayout.US" on an ANSI keyboard, secure input off).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/cg_event_tap.h"

namespace quillet {

struct KeyboardLayoutDescription {
    std::string inputSourceID;  // such as "com.apple.keylayout.US"
    std::string localizedName;  // such as "U.S."
};

class EventsBackend {
public:
    virtual ~EventsBackend() = default;

    // Every installed tap, in the order of installation; an error fails the whole read.
    virtual CGError eventTapList(std::vector<CGEventTapInformation>& taps) = 0;
    virtual KeyboardLayoutDescription currentKeyboardLayout() = 0;
    // The physical keyboard's type number (LMGetKbdType).
    virtual std::uint8_t keyboardType() = 0;
    // The process that has turned Secure Event Input on; none while it is off.
    virtual std::optional<pid_t> secureEventInputHolder() = 0;

    static std::shared_ptr<EventsBackend> installed();
    // Returns the previous one (none for the default); none restores the default.
    static std::shared_ptr<EventsBackend> install(std::shared_ptr<EventsBackend> backend);
};

}  // namespace quillet
