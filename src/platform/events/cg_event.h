// CGEvent: one input event as Quartz describes it (a value here): its type, key code, flags,
// the Unicode text a key event carries and the media time it was made at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/events/key_codes.h"
#include "platform/events/uc_key_translate.h"

namespace quillet {

using CGEventType = std::uint32_t;
inline constexpr CGEventType kCGEventNull = 0;
inline constexpr CGEventType kCGEventLeftMouseDown = 1;
inline constexpr CGEventType kCGEventLeftMouseUp = 2;
inline constexpr CGEventType kCGEventKeyDown = 10;
inline constexpr CGEventType kCGEventKeyUp = 11;
inline constexpr CGEventType kCGEventFlagsChanged = 12;
inline constexpr CGEventType kCGEventScrollWheel = 22;
// Any key or mouse event, for the counters below.
inline constexpr CGEventType kCGAnyInputEventType = 0xFFFFFFFF;
// What a tap's callback gets when the system switched the tap off.
inline constexpr CGEventType kCGEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr CGEventType kCGEventTapDisabledByUserInput = 0xFFFFFFFF;

using CGEventMask = std::uint64_t;
constexpr CGEventMask CGEventMaskBit(CGEventType type) { return CGEventMask{1} << type; }

using CGEventFlags = std::uint64_t;

using CGEventField = std::uint32_t;
inline constexpr CGEventField kCGKeyboardEventAutorepeat = 8;
inline constexpr CGEventField kCGKeyboardEventKeycode = 9;

// Where posted events say they come from; the program uses the hardware state.
using CGEventSourceStateID = std::int32_t;
inline constexpr CGEventSourceStateID kCGEventSourceStatePrivate = -1;
inline constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
inline constexpr CGEventSourceStateID kCGEventSourceStateHIDSystemState = 1;

struct CGEventSource {
    CGEventSourceStateID stateID = kCGEventSourceStateHIDSystemState;
};

// None when the system refuses to make one.
std::optional<CGEventSource> CGEventSourceCreate(CGEventSourceStateID stateID);

// How many events of the type (key downs, left mouse downs, or any of them) the state has seen
// since the system started; it wraps around. The hardware state counts the person's input alone.
std::uint32_t CGEventSourceCounterForEventType(CGEventSourceStateID stateID, CGEventType eventType);

struct CGEvent {
    CGEventType type = kCGEventNull;
    CGKeyCode keyCode = 0;
    CGEventFlags flags = 0;
    std::u16string unicodeString;
    double timestamp = 0;  // media time (CACurrentMediaTime) when it was made
};

// A key-down or key-up of the key, without flags or text, stamped now.
std::optional<CGEvent> CGEventCreateKeyboardEvent(const CGEventSource* source, CGKeyCode virtualKey, bool keyDown);
inline CGEventType CGEventGetType(const CGEvent& event) { return event.type; }
inline CGEventFlags CGEventGetFlags(const CGEvent& event) { return event.flags; }
inline void CGEventSetFlags(CGEvent& event, CGEventFlags flags) { event.flags = flags; }
void CGEventKeyboardSetUnicodeString(CGEvent& event, UniCharCount stringLength, const UniChar* unicodeString);
// Copies up to maxStringLength units of the event's text; actualStringLength receives how many
// were copied (0 for an event without text).
void CGEventKeyboardGetUnicodeString(const CGEvent& event, UniCharCount maxStringLength,
                                     UniCharCount* actualStringLength, UniChar* unicodeString);
// kCGKeyboardEventKeycode gives the key code; other fields read 0.
std::int64_t CGEventGetIntegerValueField(const CGEvent& event, CGEventField field);

}  // namespace quillet
