// NSEvent: an event as the application framework describes it, the global monitors that see
// events delivered to other applications (key events only while this process is trusted for
// accessibility), and the local monitors that see this program's own key events before its
// windows do. Install and remove on the main thread; handlers run there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/events/key_codes.h"
#include "platform/geometry.h"

namespace quillet {

struct NSEvent {
    enum class EventType : std::uint64_t {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        mouseMoved = 5,
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,
        scrollWheel = 22,
    };
    using EventTypeMask = std::uint64_t;
    static constexpr EventTypeMask mask(EventType type) { return EventTypeMask{1} << static_cast<std::uint64_t>(type); }

    EventType type = EventType::keyDown;
    std::uint64_t modifierFlags = 0;  // ModifierFlags bits
    CGKeyCode keyCode = 0;
    // The text the key typed with its modifiers, and without them; none for other events.
    std::optional<std::string> characters;
    std::optional<std::string> charactersIgnoringModifiers;
    double timestamp = 0;  // media time
    double scrollingDeltaY = 0;
    // Mouse events: where, in the window's coordinates (origin bottom left, y up) for one of
    // this program's windows, in screen coordinates for events of other applications; the
    // window's number (0 for those) and how many clicks in a row.
    CGPoint locationInWindow{};
    std::uint32_t windowNumber = 0;
    std::int64_t clickCount = 0;

    class Monitor;
    using Handler = std::function<void(const NSEvent&)>;
    // None when the system refuses monitors.
    static std::optional<std::shared_ptr<Monitor>> addGlobalMonitorForEvents(EventTypeMask mask, Handler handler);
    // Returns the event to pass on (changed or not), or none to consume it.
    using LocalHandler = std::function<std::optional<NSEvent>(const NSEvent&)>;
    // Runs at the head of the key path of this program's key window, before key equivalents
    // and the first responder; monitors run in the order they were installed, each given what
    // the one before passed on. None without a handler.
    static std::optional<std::shared_ptr<Monitor>> addLocalMonitorForEvents(EventTypeMask mask, LocalHandler handler);
    // Harmless for a monitor removed before.
    static void removeMonitor(const std::shared_ptr<Monitor>& monitor);
};

using NSEventMonitor = std::shared_ptr<NSEvent::Monitor>;

}  // namespace quillet
