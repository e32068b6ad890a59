/*
 * Decides whether a shortcut is acceptable by its key and modifiers alone, and separately whether
 * the system already holds it. The second question goes to the same backend check that makes the
 * monitor refuse a registration.
 */
#include "platform/events/shortcuts/shortcut_validator.h"

#include "platform/events/events_backend.h"
#include "platform/events/modifier_flags.h"

namespace quillet {

bool ShortcutValidator::isShortcutValid(const Shortcut& shortcut) const {
    // Tested before the modifiers, so a function key passes even with none or with Shift alone.
    if (isFunctionKeyCode(shortcut.keyCode())) return true;
    const auto flags = shortcut.modifierFlags();
    if (flags & (ModifierFlags::command | ModifierFlags::control)) return true;
    return allowAnyShortcutWithOptionModifier && (flags & ModifierFlags::option);
}

bool ShortcutValidator::isShortcutAlreadyTakenInMenu(const Shortcut& /*shortcut*/, std::string& /*explanation*/) const {
    return false;
}

bool ShortcutValidator::isShortcutAlreadyTakenBySystem(const Shortcut& shortcut, std::string& explanation) const {
    // A free combination leaves the explanation untouched.
    if (!EventsBackend::installed()->isHotKeyReserved(shortcut.keyCode(), shortcut.modifierFlags())) return false;
    explanation = "This combination cannot be used because it is already used by a system-wide keyboard shortcut.";
    return true;
}

}  // namespace quillet
