/*
 * Looks a key up in a layout, picks the Shift or base text, applies Caps Lock and then handles
 * dead keys. The dead-key state belongs to the caller and carries a pending accent from one call
 * to the next, so it must start at zero and be passed back unchanged.
 */
#include "platform/events/uc_key_translate.h"

#include <algorithm>

namespace quillet {

namespace {

// Caps Lock upper-cases letters of the basic Latin, Latin-1, Greek and Cyrillic blocks, as the
// layouts' caps tables do.
std::u16string capsLocked(const std::u16string& text) {
    std::u16string out = text;
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - 0x20);
        } else if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
                   (c >= 0x430 && c <= 0x44F)) {
            // Capitals sit 0x20 lower in these ranges, so 0xE4 becomes 0xC4. The division sign
            // 0xF7 and final sigma 0x3C2 are left out because they have no capital there.
            c = static_cast<char16_t>(c - 0x20);
        } else if (c >= 0x450 && c <= 0x45F) {
            // This Cyrillic row lies 0x50 above its capitals: 0x451 becomes 0x401.
            c = static_cast<char16_t>(c - 0x50);
        }
    }
    return out;
}

}  // namespace

OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                        std::uint32_t modifierKeyState, std::uint32_t /*keyboardType*/, OptionBits keyTranslateOptions,
                        std::uint32_t* deadKeyState, UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar* unicodeString) {
    if (!keyLayoutPtr || !deadKeyState || !actualStringLength || keyAction > kUCKeyActionDisplay) return paramErr;
    *actualStringLength = 0;
    // Releasing a key types nothing and leaves a pending dead key in place.
    if (keyAction == kUCKeyActionUp) return noErr;
    const auto found = keyLayoutPtr->keys.find(virtualKeyCode);
    std::u16string out;
    bool dead = false;
    if (found != keyLayoutPtr->keys.end()) {
        const bool shift = (modifierKeyState & kUCModifierShift) != 0;
        const auto& key = found->second;
        out = shift ? key.shift : key.base;
        dead = shift ? key.shiftIsDead : key.baseIsDead;
        // Shift wins over Caps Lock: the Shift text is used as the layout gives it.
        if (!shift && (modifierKeyState & kUCModifierAlphaLock)) out = capsLocked(out);
    }
    const bool processDeadKeys = (keyTranslateOptions & kUCKeyTranslateNoDeadKeysMask) == 0;
    // Only a dead key with nothing pending starts a sequence. A second one falls through and types
    // both characters.
    if (processDeadKeys && dead && *deadKeyState == 0 && !out.empty()) {
        *deadKeyState = out.front();
        return noErr;
    }
    if (processDeadKeys && *deadKeyState != 0) {
        // No accented letter is composed: a pending ^ followed by a gives "^a", two characters.
        out.insert(out.begin(), static_cast<char16_t>(*deadKeyState));
        *deadKeyState = 0;
    }
    if (out.size() > maxStringLength) return kUCOutputBufferTooSmall;
    // A null buffer is accepted when there is nothing to write.
    if (!out.empty() && !unicodeString) return paramErr;
    std::copy(out.begin(), out.end(), unicodeString);
    *actualStringLength = static_cast<UniCharCount>(out.size());
    return noErr;
}

}  // namespace quillet
