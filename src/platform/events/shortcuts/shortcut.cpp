/*
 * Gives a shortcut its display text and its stored form. A key's name comes from a fixed table
 * first and from the current keyboard layout otherwise, so the text of a letter key can change
 * with the layout while the stored key code stays the same. keyCodeString() and keyText() share
 * translatedKey(), the first with the display action, the second with a key press and optional
 * Shift. archive() and unarchive() belong together: a change to the names or number types in one
 * must be matched in the other.
 */
#include "platform/events/shortcuts/shortcut.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/text/unicode.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/text_input_source.h"
#include "platform/events/uc_key_translate.h"

namespace quillet {

namespace {

// Has to be asked before the layout, which answers for many of these keys with a control
// character, such as "\r" for Return, that cannot be shown.
std::optional<std::string> namedKey(CGKeyCode keyCode) {
    switch (keyCode) {
        case kVK_Tab:
            return "⇥";
        case kVK_Return:
            return "↩";
        case kVK_ANSI_KeypadEnter:
            return "⌅";
        case kVK_Escape:
            return "⎋";
        case kVK_Space:
            return "Space";
        case kVK_Delete:
            return "⌫";
        case kVK_ForwardDelete:
            return "⌦";
        case kVK_LeftArrow:
            return "←";
        case kVK_RightArrow:
            return "→";
        case kVK_UpArrow:
            return "↑";
        case kVK_DownArrow:
            return "↓";
        case kVK_Home:
            return "↖";
        case kVK_End:
            return "↘";
        case kVK_PageUp:
            return "⇞";
        case kVK_PageDown:
            return "⇟";
        default:
            break;
    }
    for (std::size_t i = 0; i < std::size(kFunctionKeyCodes); ++i) {
        // The number comes from the position in the table: index 4 gives "F5". The table must
        // therefore stay in order from F1 upward.
        if (kFunctionKeyCodes[i] == keyCode) return "F" + std::to_string(i + 1);
    }
    return std::nullopt;
}

// What the key gives in the current layout for the action and modifier state.
std::optional<std::string> translatedKey(CGKeyCode keyCode, std::uint16_t action, std::uint32_t modifierState) {
    const auto source = TISCopyCurrentKeyboardLayoutInputSource();
    if (!source) return std::nullopt;
    const auto layout = TISGetInputSourceKeyLayoutData(*source);
    if (!layout) return std::nullopt;
    UniChar buffer[4] = {};
    UniCharCount length = 0;
    std::uint32_t deadKeyState = 0;
    // Dead keys are switched off, so the German "^" key gives "^" at once. A length of 0 with
    // noErr, as for a key the layout lacks, counts as nothing too, so callers do not get an empty
    // string.
    if (UCKeyTranslate(layout.get(), keyCode, action, modifierState, LMGetKbdType(), kUCKeyTranslateNoDeadKeysMask,
                       &deadKeyState, 4, &length, buffer) != noErr ||
        length == 0) {
        return std::nullopt;
    }
    return unicode::fromUtf16(std::u16string_view(buffer, length));
}

}  // namespace

std::optional<std::string> Shortcut::keyCodeString() const {
    if (auto name = namedKey(keyCode_)) return name;
    auto typed = translatedKey(keyCode_, kUCKeyActionDisplay, 0);
    if (!typed) return std::nullopt;
    // Full upper-casing turns some letters into several ("ß" into "SS"), which would name
    // another key.
    std::string upper = unicode::uppercased(*typed);
    // Counts graphemes, not bytes: "Ё" takes two bytes in UTF-8 but is one grapheme, so it is
    // kept.
    if (unicode::graphemeCount(upper) != 1) return typed;
    return upper;
}

bool Shortcut::isNumericPadKey(CGKeyCode keyCode) {
    // The pad's key codes are not one unbroken range; a range test as in isModifierKey() would let
    // other keys in.
    switch (keyCode) {
        case kVK_ANSI_KeypadDecimal:
        case kVK_ANSI_KeypadMultiply:
        case kVK_ANSI_KeypadPlus:
        case kVK_ANSI_KeypadClear:
        case kVK_ANSI_KeypadDivide:
        case kVK_ANSI_KeypadEnter:
        case kVK_ANSI_KeypadMinus:
        case kVK_ANSI_KeypadEquals:
        case kVK_ANSI_Keypad0:
        case kVK_ANSI_Keypad1:
        case kVK_ANSI_Keypad2:
        case kVK_ANSI_Keypad3:
        case kVK_ANSI_Keypad4:
        case kVK_ANSI_Keypad5:
        case kVK_ANSI_Keypad6:
        case kVK_ANSI_Keypad7:
        case kVK_ANSI_Keypad8:
        case kVK_ANSI_Keypad9:
            return true;
        default:
            return false;
    }
}

bool Shortcut::isModifierKey(CGKeyCode keyCode) {
    // The platform's kVK_Command (55) to kVK_Function (63): Right Command (54), Command,
    // Shift, Caps Lock, Option, Control, Right Shift, Right Option, Right Control, Fn.
    return keyCode >= 54 && keyCode <= 63;
}

std::optional<std::string> Shortcut::keyText(CGKeyCode keyCode, bool shift) {
    return translatedKey(keyCode, kUCKeyActionDown, shift ? kUCModifierShift : 0);
}

// Shift and Command with the A key in the US layout give "⇧⌘A".
std::string Shortcut::description() const {
    std::string text;
    if (modifierFlags_ & ModifierFlags::control) text += "⌃";
    if (modifierFlags_ & ModifierFlags::option) text += "⌥";
    if (modifierFlags_ & ModifierFlags::shift) text += "⇧";
    if (modifierFlags_ & ModifierFlags::command) text += "⌘";
    return text + keyCodeString().value_or("?");
}

Bytes Shortcut::archive() const {
    // Both values are unsigned numbers, so nothing needs escaping, and equal shortcuts give equal
    // bytes.
    const std::string text =
        "{\"KeyCode\":" + std::to_string(keyCode_) + ",\"ModifierFlags\":" + std::to_string(modifierFlags_) + "}";
    return Bytes(text.begin(), text.end());
}

std::optional<Shortcut> Shortcut::unarchive(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::nullopt;
    // The final false turns exceptions off: malformed text gives a discarded value, which is no
    // object and so ends at the next check.
    const nlohmann::json json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto keyCode = json.find("KeyCode");
    const auto flags = json.find("ModifierFlags");
    if (keyCode == json.end() || flags == json.end()) return std::nullopt;
    // Refuses -1, 48.0 and "48" alike; only a plain non-negative integer passes.
    if (!keyCode->is_number_unsigned() || !flags->is_number_unsigned()) return std::nullopt;
    const auto code = keyCode->get<std::uint64_t>();
    // Compared while still 64 bits wide: 65584 cast to 16 bits would become 48, the Tab key.
    if (code > std::numeric_limits<CGKeyCode>::max()) return std::nullopt;
    // The flags need no check of their own, as the constructor drops the bits it does not keep.
    return Shortcut(static_cast<CGKeyCode>(code), flags->get<std::uint64_t>());
}

}  // namespace quillet
