// Virtual key codes (CGKeyCode) with the platform's names and values. Positions, not
// characters: what a key types depends on the keyboard layout.
#pragma once

#include <cstdint>

namespace quillet {

using CGKeyCode = std::uint16_t;

inline constexpr CGKeyCode kVK_ISO_Section = 10;  // beside the left end of the number row on ISO keyboards
inline constexpr CGKeyCode kVK_Return = 36;
inline constexpr CGKeyCode kVK_Tab = 48;
inline constexpr CGKeyCode kVK_Space = 49;
inline constexpr CGKeyCode kVK_ANSI_Grave = 50;  // the same place on ANSI keyboards
inline constexpr CGKeyCode kVK_Delete = 51;
inline constexpr CGKeyCode kVK_Escape = 53;

}  // namespace quillet
