// The validators the shortcut recorder gets. BogusShortcutValidator takes anything (the accept
// and reveal shortcuts may be plain keys such as Tab); AppLifetimeShortcutValidator keeps the
// base rule with Option allowed, so that a shortcut registered for the whole life of the
// application never captures ordinary typing. Neither reports a shortcut as taken.
#pragma once

#include <optional>
#include <string>

#include "platform/events/shortcuts/shortcut_validator.h"

namespace quillet {

class BogusShortcutValidator final : public ShortcutValidator {
public:
    bool isShortcutValid(const Shortcut& shortcut) const override;
    bool isShortcutAlreadyTakenInMenu(const Shortcut& shortcut, std::string& explanation) const override;
    bool isShortcutAlreadyTakenBySystem(const Shortcut& shortcut, std::string& explanation) const override;
};

class AppLifetimeShortcutValidator final : public ShortcutValidator {
public:
    AppLifetimeShortcutValidator() { allowAnyShortcutWithOptionModifier = true; }
    // Why the shortcut must not be registered for the whole life of the application, in words
    // for the person; none when this validator takes it.
    static std::optional<std::string> refusal(const Shortcut& shortcut);
    bool isShortcutAlreadyTakenInMenu(const Shortcut& shortcut, std::string& explanation) const override;
    bool isShortcutAlreadyTakenBySystem(const Shortcut& shortcut, std::string& explanation) const override;
};

}  // namespace quillet
