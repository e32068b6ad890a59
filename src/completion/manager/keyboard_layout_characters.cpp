#include "completion/manager/keyboard_layout_characters.h"

#include <cstdint>

#include "foundation/text/unicode.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/text_input_source.h"

namespace quillet::KeyboardLayoutCharacters {

namespace {

std::optional<std::string> translate(const UCKeyboardLayout& layout, int keyCode, bool shift) {
    UniChar buffer[4] = {};
    UniCharCount length = 0;
    std::uint32_t deadKeyState = 0;
    const OSStatus status =
        UCKeyTranslate(&layout, static_cast<std::uint16_t>(keyCode), kUCKeyActionDisplay, shift ? kUCModifierShift : 0,
                       LMGetKbdType(), kUCKeyTranslateNoDeadKeysMask, &deadKeyState, 4, &length, buffer);
    if (status != noErr || length == 0) return std::nullopt;
    return unicode::fromUtf16(std::u16string_view(buffer, length));
}

}  // namespace

std::optional<std::string> character(int keyCode, bool shift) {
    if (keyCode < 0 || keyCode > 0xFFFF) return std::nullopt;
    const auto source = TISCopyCurrentKeyboardLayoutInputSource();
    if (!source) return std::nullopt;
    const auto layout = TISGetInputSourceKeyLayoutData(*source);
    if (!layout) return std::nullopt;
    return translate(*layout, keyCode, shift);
}

std::optional<std::set<std::string>> inEnabledLayouts(int keyCode) {
    if (keyCode < 0 || keyCode > 0xFFFF) return std::nullopt;
    const auto sources = TISCreateInputSourceList(
        TISInputSourceFilter{kTISCategoryKeyboardInputSource, kTISTypeKeyboardLayout, true}, false);
    if (!sources || sources->empty()) return std::nullopt;
    std::set<std::string> characters;
    for (const auto& source : *sources) {
        const auto layout = TISGetInputSourceKeyLayoutData(*source);
        if (!layout) continue;
        if (auto typed = translate(*layout, keyCode, false)) characters.insert(std::move(*typed));
    }
    return characters;
}

}  // namespace quillet::KeyboardLayoutCharacters
