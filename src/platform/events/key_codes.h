// Virtual key codes (CGKeyCode) with the platform's names and values. Positions, not
// characters: what a key types depends on the keyboard layout.
#pragma once

#include <cstdint>

namespace quillet {

using CGKeyCode = std::uint16_t;

// Letters and punctuation by their place on an ANSI keyboard.
inline constexpr CGKeyCode kVK_ANSI_A = 0;
// The numbers do not follow the alphabet: S is 1 and D is 2, while B is 11. A code cannot be
// computed from a letter, so use the names.
inline constexpr CGKeyCode kVK_ANSI_S = 1;
inline constexpr CGKeyCode kVK_ANSI_D = 2;
inline constexpr CGKeyCode kVK_ANSI_F = 3;
inline constexpr CGKeyCode kVK_ANSI_H = 4;
inline constexpr CGKeyCode kVK_ANSI_G = 5;
// Named for its place on the US layout. On a German layout this key types y, and code 16 types z.
inline constexpr CGKeyCode kVK_ANSI_Z = 6;
inline constexpr CGKeyCode kVK_ANSI_X = 7;
inline constexpr CGKeyCode kVK_ANSI_C = 8;
inline constexpr CGKeyCode kVK_ANSI_V = 9;
inline constexpr CGKeyCode kVK_ISO_Section = 10;  // left of 1 on ISO keyboards
inline constexpr CGKeyCode kVK_ANSI_B = 11;
inline constexpr CGKeyCode kVK_ANSI_Q = 12;
inline constexpr CGKeyCode kVK_ANSI_W = 13;
inline constexpr CGKeyCode kVK_ANSI_E = 14;
inline constexpr CGKeyCode kVK_ANSI_R = 15;
inline constexpr CGKeyCode kVK_ANSI_Y = 16;
inline constexpr CGKeyCode kVK_ANSI_T = 17;
// The digit row is not in order either: 1 to 4 are 18 to 21, but 6 is 22 and 5 is 23, then 9 is
// 25, 7 is 26, 8 is 28 and 0 is 29. Turning a digit into a key code takes a table, not an
// addition.
inline constexpr CGKeyCode kVK_ANSI_1 = 18;
inline constexpr CGKeyCode kVK_ANSI_2 = 19;
inline constexpr CGKeyCode kVK_ANSI_3 = 20;
inline constexpr CGKeyCode kVK_ANSI_4 = 21;
inline constexpr CGKeyCode kVK_ANSI_6 = 22;
inline constexpr CGKeyCode kVK_ANSI_5 = 23;
inline constexpr CGKeyCode kVK_ANSI_Equal = 24;
inline constexpr CGKeyCode kVK_ANSI_9 = 25;
inline constexpr CGKeyCode kVK_ANSI_7 = 26;
inline constexpr CGKeyCode kVK_ANSI_Minus = 27;
inline constexpr CGKeyCode kVK_ANSI_8 = 28;
inline constexpr CGKeyCode kVK_ANSI_0 = 29;
inline constexpr CGKeyCode kVK_ANSI_RightBracket = 30;
inline constexpr CGKeyCode kVK_ANSI_O = 31;
inline constexpr CGKeyCode kVK_ANSI_U = 32;
inline constexpr CGKeyCode kVK_ANSI_LeftBracket = 33;
inline constexpr CGKeyCode kVK_ANSI_I = 34;
inline constexpr CGKeyCode kVK_ANSI_P = 35;
// The keypad's Enter has its own code, 76, so code that should accept either key has to test for
// both.
inline constexpr CGKeyCode kVK_Return = 36;
inline constexpr CGKeyCode kVK_ANSI_L = 37;
inline constexpr CGKeyCode kVK_ANSI_J = 38;
inline constexpr CGKeyCode kVK_ANSI_Quote = 39;
inline constexpr CGKeyCode kVK_ANSI_K = 40;
inline constexpr CGKeyCode kVK_ANSI_Semicolon = 41;
inline constexpr CGKeyCode kVK_ANSI_Backslash = 42;
inline constexpr CGKeyCode kVK_ANSI_Comma = 43;
inline constexpr CGKeyCode kVK_ANSI_Slash = 44;
inline constexpr CGKeyCode kVK_ANSI_N = 45;
inline constexpr CGKeyCode kVK_ANSI_M = 46;
inline constexpr CGKeyCode kVK_ANSI_Period = 47;
inline constexpr CGKeyCode kVK_Tab = 48;
inline constexpr CGKeyCode kVK_Space = 49;
inline constexpr CGKeyCode kVK_ANSI_Grave = 50;  // left of 1 on ANSI keyboards, beside the left Shift on ISO ones
// The key that erases before the caret, called Backspace on other platforms. The one that erases
// after it is kVK_ForwardDelete, 117.
inline constexpr CGKeyCode kVK_Delete = 51;
// 52 has no name here, and more gaps follow, so a number between two named codes need not be a
// named key.
inline constexpr CGKeyCode kVK_Escape = 53;
inline constexpr CGKeyCode kVK_F17 = 64;
// Keypad keys differ from the main ones even where they type the same character: 1 is 18 in the
// digit row and 83 on the keypad.
inline constexpr CGKeyCode kVK_ANSI_KeypadDecimal = 65;
inline constexpr CGKeyCode kVK_ANSI_KeypadMultiply = 67;
inline constexpr CGKeyCode kVK_ANSI_KeypadPlus = 69;
inline constexpr CGKeyCode kVK_ANSI_KeypadClear = 71;
inline constexpr CGKeyCode kVK_ANSI_KeypadDivide = 75;
inline constexpr CGKeyCode kVK_ANSI_KeypadEnter = 76;
inline constexpr CGKeyCode kVK_ANSI_KeypadMinus = 78;
inline constexpr CGKeyCode kVK_F18 = 79;
inline constexpr CGKeyCode kVK_F19 = 80;
inline constexpr CGKeyCode kVK_ANSI_KeypadEquals = 81;
inline constexpr CGKeyCode kVK_ANSI_Keypad0 = 82;
inline constexpr CGKeyCode kVK_ANSI_Keypad1 = 83;
inline constexpr CGKeyCode kVK_ANSI_Keypad2 = 84;
inline constexpr CGKeyCode kVK_ANSI_Keypad3 = 85;
inline constexpr CGKeyCode kVK_ANSI_Keypad4 = 86;
inline constexpr CGKeyCode kVK_ANSI_Keypad5 = 87;
inline constexpr CGKeyCode kVK_ANSI_Keypad6 = 88;
inline constexpr CGKeyCode kVK_ANSI_Keypad7 = 89;
// F20 sits among the keypad digits. Adding the digit to kVK_ANSI_Keypad0 works up to 7, which is
// 82 + 7 = 89, but 8 would give 90, this key, instead of 91.
inline constexpr CGKeyCode kVK_F20 = 90;
inline constexpr CGKeyCode kVK_ANSI_Keypad8 = 91;
inline constexpr CGKeyCode kVK_ANSI_Keypad9 = 92;
inline constexpr CGKeyCode kVK_JIS_Yen = 93;
inline constexpr CGKeyCode kVK_JIS_Underscore = 94;
// Function keys are scattered from 64 (F17) to 122 (F1) with other keys between them, so a range
// check cannot pick them out.
inline constexpr CGKeyCode kVK_F5 = 96;
inline constexpr CGKeyCode kVK_F6 = 97;
inline constexpr CGKeyCode kVK_F7 = 98;
inline constexpr CGKeyCode kVK_F3 = 99;
inline constexpr CGKeyCode kVK_F8 = 100;
inline constexpr CGKeyCode kVK_F9 = 101;
inline constexpr CGKeyCode kVK_F11 = 103;
inline constexpr CGKeyCode kVK_F13 = 105;
inline constexpr CGKeyCode kVK_F16 = 106;
inline constexpr CGKeyCode kVK_F14 = 107;
inline constexpr CGKeyCode kVK_F10 = 109;
inline constexpr CGKeyCode kVK_F12 = 111;
inline constexpr CGKeyCode kVK_F15 = 113;
inline constexpr CGKeyCode kVK_Home = 115;
inline constexpr CGKeyCode kVK_PageUp = 116;
inline constexpr CGKeyCode kVK_ForwardDelete = 117;
inline constexpr CGKeyCode kVK_F4 = 118;
inline constexpr CGKeyCode kVK_End = 119;
inline constexpr CGKeyCode kVK_F2 = 120;
inline constexpr CGKeyCode kVK_PageDown = 121;
inline constexpr CGKeyCode kVK_F1 = 122;
// The arrows are consecutive, in the order left, right, down, up.
inline constexpr CGKeyCode kVK_LeftArrow = 123;
inline constexpr CGKeyCode kVK_RightArrow = 124;
inline constexpr CGKeyCode kVK_DownArrow = 125;
// The highest code in this list, so a table indexed by these codes needs 127 entries.
inline constexpr CGKeyCode kVK_UpArrow = 126;

// F1 to F20, in order.
inline constexpr CGKeyCode kFunctionKeyCodes[20] = {
    kVK_F1,  kVK_F2,  kVK_F3,  kVK_F4,  kVK_F5,  kVK_F6,  kVK_F7,  kVK_F8,  kVK_F9,  kVK_F10,
    kVK_F11, kVK_F12, kVK_F13, kVK_F14, kVK_F15, kVK_F16, kVK_F17, kVK_F18, kVK_F19, kVK_F20,
};

// Searches the table above, so a function key counts only if it is listed there: 90 (F20) gives
// true, while its neighbour 91 (keypad 8) gives false. Being constexpr, it can also be used in
// compile-time checks.
constexpr bool isFunctionKeyCode(CGKeyCode keyCode) {
    for (CGKeyCode code : kFunctionKeyCodes) {
        if (code == keyCode) return true;
    }
    return false;
}

}  // namespace quillet
