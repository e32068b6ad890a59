#include "completion/manager/shortcut_validators.h"

#include "completion/manager/shortcut_preference_keys.h"

namespace quillet {

bool BogusShortcutValidator::isShortcutValid(const Shortcut& /*shortcut*/) const { return true; }

bool BogusShortcutValidator::isShortcutAlreadyTakenInMenu(const Shortcut& /*shortcut*/,
                                                          std::string& /*explanation*/) const {
    return false;
}

bool BogusShortcutValidator::isShortcutAlreadyTakenBySystem(const Shortcut& /*shortcut*/,
                                                            std::string& /*explanation*/) const {
    return false;
}

std::optional<std::string> AppLifetimeShortcutValidator::refusal(const Shortcut& shortcut) {
    if (AppLifetimeShortcutValidator().isShortcutValid(shortcut)) return std::nullopt;
    return "A shortcut that stays on in every application needs Command, Control or Option, or a function key; "
           "this one would take the key away from your typing everywhere.";
}

// Data that is no shortcut binds nothing: not refused here.
std::optional<std::string> ShortcutPreferenceKeys::appLifetimeShortcutRefusal(std::span<const std::uint8_t> archived) {
    const auto shortcut = Shortcut::unarchive(archived);
    return shortcut ? AppLifetimeShortcutValidator::refusal(*shortcut) : std::nullopt;
}

bool AppLifetimeShortcutValidator::isShortcutAlreadyTakenInMenu(const Shortcut& /*shortcut*/,
                                                                std::string& /*explanation*/) const {
    return false;
}

bool AppLifetimeShortcutValidator::isShortcutAlreadyTakenBySystem(const Shortcut& /*shortcut*/,
                                                                  std::string& /*explanation*/) const {
    return false;
}

}  // namespace quillet
