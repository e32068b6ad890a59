/*
 * Answers the keyboard type from the installed backend and maps a type number to its layout class;
 * a number outside the three known ones gives kKeyboardUnknown, which is 0.
 */
#include "platform/events/keyboard_type.h"

#include "platform/events/events_backend.h"

namespace quillet {

std::uint8_t LMGetKbdType() { return EventsBackend::installed()->keyboardType(); }

PhysicalKeyboardLayoutType KBGetLayoutType(std::int16_t keyboardType) {
    switch (keyboardType) {
        case kKeyboardTypeANSI:
            return kKeyboardANSI;
        case kKeyboardTypeISO:
            return kKeyboardISO;
        case kKeyboardTypeJIS:
            return kKeyboardJIS;
        default:
            return kKeyboardUnknown;
    }
}

}  // namespace quillet
