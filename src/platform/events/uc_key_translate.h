// Unicode key layout data (the 'uchr' resource of a keyboard layout) and UCKeyTranslate. A
// layout here holds what each key types at the base and the Shift levels, with dead keys
// marked; Caps Lock upper-cases letters at the base level. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/events/key_codes.h"

namespace quillet {

using OSStatus = std::int32_t;
using UniChar = char16_t;
using UniCharCount = std::uint32_t;
using OptionBits = std::uint32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus kUCOutputBufferTooSmall = -25340;

// Key actions.
inline constexpr std::uint16_t kUCKeyActionDown = 0;
inline constexpr std::uint16_t kUCKeyActionUp = 1;
inline constexpr std::uint16_t kUCKeyActionAutoKey = 2;
inline constexpr std::uint16_t kUCKeyActionDisplay = 3;

// Modifier key states: the Carbon modifier bits shifted right by 8.
inline constexpr std::uint32_t kUCModifierCommand = 1;
inline constexpr std::uint32_t kUCModifierShift = 2;
inline constexpr std::uint32_t kUCModifierAlphaLock = 4;
inline constexpr std::uint32_t kUCModifierOption = 8;
inline constexpr std::uint32_t kUCModifierControl = 16;

// Options: a dead key gives its spacing character instead of starting a sequence.
inline constexpr OptionBits kUCKeyTranslateNoDeadKeysMask = 1;

struct UCKeyboardLayout {
    struct Key {
        std::u16string base;
        std::u16string shift;
        bool baseIsDead = false;
        bool shiftIsDead = false;
    };
    std::unordered_map<CGKeyCode, Key> keys;
};
using UCKeyboardLayoutRef = std::shared_ptr<const UCKeyboardLayout>;

// What the key types. A key the layout does not have types nothing (noErr, length 0). Option,
// Control and Command are not levels of these layouts: the base or Shift level answers. Without
// kUCKeyTranslateNoDeadKeysMask a dead key types nothing and leaves a non-zero dead-key state;
// the next key then types the dead key's spacing character and its own. The keyboard type is
// accepted and does not change the answer: the tables name keys as the platform numbers them.
OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                        std::uint32_t modifierKeyState, std::uint32_t keyboardType, OptionBits keyTranslateOptions,
                        std::uint32_t* deadKeyState, UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar* unicodeString);

}  // namespace quillet
