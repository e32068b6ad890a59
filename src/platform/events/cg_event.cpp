#include "platform/events/cg_event.h"

#include <algorithm>

#include "platform/concurrency/clock.h"
#include "platform/events/events_backend.h"

namespace quillet {

std::optional<CGEventSource> CGEventSourceCreate(CGEventSourceStateID stateID) {
    if (!EventsBackend::installed()->allowsEventSources()) return std::nullopt;
    return CGEventSource{stateID};
}

std::uint32_t CGEventSourceCounterForEventType(CGEventSourceStateID stateID, CGEventType eventType) {
    return EventsBackend::installed()->inputEventCount(stateID, eventType);
}

std::optional<CGEvent> CGEventCreateKeyboardEvent(const CGEventSource* /*source*/, CGKeyCode virtualKey, bool keyDown) {
    CGEvent event;
    event.type = keyDown ? kCGEventKeyDown : kCGEventKeyUp;
    event.keyCode = virtualKey;
    event.timestamp = CACurrentMediaTime();
    return event;
}

void CGEventKeyboardSetUnicodeString(CGEvent& event, UniCharCount stringLength, const UniChar* unicodeString) {
    if (!unicodeString) stringLength = 0;
    event.unicodeString.assign(unicodeString, unicodeString + stringLength);
}

void CGEventKeyboardGetUnicodeString(const CGEvent& event, UniCharCount maxStringLength,
                                     UniCharCount* actualStringLength, UniChar* unicodeString) {
    const auto n = unicodeString ? std::min<std::size_t>(maxStringLength, event.unicodeString.size()) : 0;
    std::copy_n(event.unicodeString.begin(), n, unicodeString);
    if (actualStringLength) *actualStringLength = static_cast<UniCharCount>(n);
}

std::int64_t CGEventGetIntegerValueField(const CGEvent& event, CGEventField field) {
    if (field == kCGKeyboardEventKeycode) return event.keyCode;
    return 0;
}

}  // namespace quillet
