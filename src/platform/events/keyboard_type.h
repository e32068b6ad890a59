// The physical keyboard: its type number (LMGetKbdType) and the layout class of a type
// (KBGetLayoutType): ANSI, ISO or JIS.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillet {

using PhysicalKeyboardLayoutType = std::uint32_t;

// A four-character code as the platform writes them ('ANSI').
constexpr PhysicalKeyboardLayoutType fourCharCode(std::string_view code) {
    PhysicalKeyboardLayoutType value = 0;
    for (char c : code.substr(0, 4)) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

inline constexpr PhysicalKeyboardLayoutType kKeyboardJIS = fourCharCode("JIS ");
inline constexpr PhysicalKeyboardLayoutType kKeyboardANSI = fourCharCode("ANSI");
inline constexpr PhysicalKeyboardLayoutType kKeyboardISO = fourCharCode("ISO ");
// What a type number the table does not know gives.
inline constexpr PhysicalKeyboardLayoutType kKeyboardUnknown = 0;

// The type numbers of the desktop's keyboards, one of each layout class.
inline constexpr std::uint8_t kKeyboardTypeANSI = 40;
inline constexpr std::uint8_t kKeyboardTypeISO = 41;
inline constexpr std::uint8_t kKeyboardTypeJIS = 42;

std::uint8_t LMGetKbdType();
PhysicalKeyboardLayoutType KBGetLayoutType(std::int16_t keyboardType);

}  // namespace quillet
