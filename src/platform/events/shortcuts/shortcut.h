// Shortcut: a global keyboard shortcut, a key and its modifiers, as the shortcut package
// keeps it. Stored in preferences as its archive, the UTF-8 JSON
// {"KeyCode":48,"ModifierFlags":524288}.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/bytes.h"
#include "platform/events/key_codes.h"

namespace quillet {

class Shortcut {
public:
    // Shift, Control, Option and Command are kept; every other bit is dropped.
    static constexpr std::uint64_t kKeptModifiers = 0x20000 | 0x40000 | 0x80000 | 0x100000;

    Shortcut(CGKeyCode keyCode, std::uint64_t modifierFlags)
        : keyCode_(keyCode), modifierFlags_(modifierFlags & kKeptModifiers) {}

    CGKeyCode keyCode() const { return keyCode_; }
    std::uint64_t modifierFlags() const { return modifierFlags_; }

    // What the key shows: a glyph or a name for keys that type no character ("⇥", "F5"), else
    // what the key types without modifiers in the current layout, upper-cased where that gives
    // one character ("A", but "ß" stays "ß" rather than "SS"); none when the layout gives
    // nothing.
    std::optional<std::string> keyCodeString() const;
    // The modifier glyphs in the platform's order "⌃⌥⇧⌘", then keyCodeString() ("?" without one).
    std::string description() const;

    // The keys of the numeric pad: its digits, point, operators, Clear, Enter and "=".
    static bool isNumericPadKey(CGKeyCode keyCode);
    // The keys that are modifiers themselves: Shift, Control, Option and Command on either
    // side, Caps Lock and Fn.
    static bool isModifierKey(CGKeyCode keyCode);
    // What the key types in the current layout, with Shift when asked, without dead-key
    // processing; none when the layout is unknown or gives nothing.
    static std::optional<std::string> keyText(CGKeyCode keyCode, bool shift);

    Bytes archive() const;
    // None for absent, empty or malformed data, and for a key code or flags out of range.
    static std::optional<Shortcut> unarchive(std::span<const std::uint8_t> data);

    friend bool operator==(const Shortcut&, const Shortcut&) = default;

private:
    CGKeyCode keyCode_;
    std::uint64_t modifierFlags_;
};

}  // namespace quillet
