// The backend behind the event calls that face the desktop: the system's table of event
// taps, the keyboard layouts, the physical keyboard, who holds secure input, and whether taps,
// monitors and hot keys are allowed. The simulated desktop is one; while none is installed a
// default desktop answers (no taps, "com.apple.keylayout.US" without key layout data on an
// ANSI keyboard, secure input off, everything allowed, posted events going nowhere).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/cg_event_tap.h"
#include "platform/events/uc_key_translate.h"
#include "platform/property_list.h"

namespace quillet {

struct KeyboardLayoutDescription {
    std::string inputSourceID;       // such as "com.apple.keylayout.US"
    std::string localizedName;       // such as "U.S."
    UCKeyboardLayoutRef layoutData;  // none: the source has no Unicode key layout data
};

struct InstalledKeyboardLayout {
    KeyboardLayoutDescription layout;
    bool enabled = true;
};

class EventsBackend {
public:
    virtual ~EventsBackend() = default;

    // Every installed tap, in the order of installation; an error fails the whole read.
    virtual CGError eventTapList(std::vector<CGEventTapInformation>& taps) = 0;
    virtual KeyboardLayoutDescription currentKeyboardLayout() = 0;
    // The physical keyboard's type number (LMGetKbdType).
    virtual std::uint8_t keyboardType() = 0;
    // Whether any process has Secure Event Input on.
    virtual bool secureEventInputEnabled() = 0;
    // The session dictionary (CGSessionCopyCurrentDictionary): while secure input is on,
    // kCGSSessionSecureInputPID names the holder. By default a session without entries.
    virtual std::optional<PropertyList::Dictionary> sessionDictionary() { return PropertyList::Dictionary{}; }

    // Every installed keyboard layout, enabled or not; the current one alone by default.
    virtual std::vector<InstalledKeyboardLayout> keyboardLayouts();
    // Listen-only taps may be created (input monitoring granted).
    virtual bool allowsEventTaps() { return true; }
    // Global and local event monitors may be installed.
    virtual bool allowsEventMonitors() { return true; }
    // Another process or the system holds this combination as a hot key.
    virtual bool isHotKeyReserved(CGKeyCode /*keyCode*/, std::uint64_t /*modifierFlags*/) { return false; }
    // Event sources may be made (CGEventSourceCreate).
    virtual bool allowsEventSources() { return true; }
    // CGEventSourceCounterForEventType; nothing was ever typed or clicked by default.
    virtual std::uint32_t inputEventCount(CGEventSourceStateID /*stateID*/, CGEventType /*eventType*/) { return 0; }
    // A posted keyboard event: at a tap location (`pid` none) or to one process. Nothing
    // happens to it by default.
    virtual void postEvent(std::optional<CGEventTapLocation> /*tap*/, std::optional<pid_t> /*pid*/,
                           const CGEvent& /*event*/) {}

    static std::shared_ptr<EventsBackend> installed();
    // Returns the previous one (none for the default); none restores the default.
    static std::shared_ptr<EventsBackend> install(std::shared_ptr<EventsBackend> backend);
};

}  // namespace quillet
