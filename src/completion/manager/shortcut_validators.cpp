#include "completion/manager/shortcut_validators.h"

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

bool AppLifetimeShortcutValidator::isShortcutAlreadyTakenInMenu(const Shortcut& /*shortcut*/,
                                                                std::string& /*explanation*/) const {
    return false;
}

bool AppLifetimeShortcutValidator::isShortcutAlreadyTakenBySystem(const Shortcut& /*shortcut*/,
                                                                  std::string& /*explanation*/) const {
    return false;
}

}  // namespace quillet
