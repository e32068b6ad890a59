#include "completion/manager/typed_key.h"

#include "foundation/text/unicode.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_monitor.h"

namespace quillet {

namespace {

std::optional<std::string> accepted(unicode::Scalar scalar) {
    if (scalar == U' ') return std::string(" ");
    if (unicode::isDefaultIgnorable(scalar) || !unicode::isLetterNumberPunctuationOrSymbol(scalar)) return std::nullopt;
    return unicode::fromScalar(scalar);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> FTK::typedCharacter(std::string_view utf8) {
    if (utf8.empty()) return std::nullopt;
    const auto decoded = unicode::decodeScalar(utf8, 0);
    if (!decoded.valid || decoded.length != utf8.size()) return std::nullopt;
    return accepted(decoded.value);
}

std::optional<std::string> FTK::typedCharacter(std::u16string_view utf16) {
    if (utf16.size() == 1) {
        // A lone surrogate is category Cs: rejected below.
        return accepted(utf16[0]);
    }
    if (utf16.size() == 2 && isHighSurrogate(utf16[0]) && isLowSurrogate(utf16[1])) {
        return accepted(0x10000 + ((static_cast<unicode::Scalar>(utf16[0]) - 0xD800) << 10) + (utf16[1] - 0xDC00));
    }
    return std::nullopt;
}

std::optional<FTK> FTK::keyWithoutCharacter(std::uint16_t keyCode, std::uint64_t modifierFlags, double timestamp,
                                            Source source) {
    if (ShortcutMonitor::shared().isShortcutRegistered(Shortcut(keyCode, modifierFlags))) return std::nullopt;
    constexpr std::uint64_t kOtherModifiers = ModifierFlags::command | ModifierFlags::option | ModifierFlags::control;
    return FTK{std::string(), keyCode, (modifierFlags & ModifierFlags::shift) != 0,
               timestamp,     source,  (modifierFlags & kOtherModifiers) != 0};
}

}  // namespace quillet
