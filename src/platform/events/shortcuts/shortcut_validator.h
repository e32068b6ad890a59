// ShortcutValidator: what the shortcut recorder asks before it takes a recorded shortcut.
// The base rule accepts F1 to F20 with any modifiers, anything with Command or Control, and,
// when allowAnyShortcutWithOptionModifier is on, anything with Option.
#pragma once

#include <string>

#include "platform/events/shortcuts/shortcut.h"

namespace quillet {

class ShortcutValidator {
public:
    virtual ~ShortcutValidator() = default;

    virtual bool isShortcutValid(const Shortcut& shortcut) const;
    // No menus of this program hold shortcuts here: false.
    virtual bool isShortcutAlreadyTakenInMenu(const Shortcut& shortcut, std::string& explanation) const;
    // True when the system or another process holds the combination; the explanation says so.
    virtual bool isShortcutAlreadyTakenBySystem(const Shortcut& shortcut, std::string& explanation) const;

    bool allowAnyShortcutWithOptionModifier = false;
};

}  // namespace quillet
