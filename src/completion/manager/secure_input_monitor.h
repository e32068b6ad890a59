// SecureInputMonitor: whether the system's Secure Event Input is on, which process holds it,
// and which configured accept shortcuts it keeps from firing (a shortcut without modifiers
// whose key types a printable character: the system hands such a key to the field instead).
// Keeps no state; main thread (it reads the workspace and the keyboard layout).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/shortcuts/shortcut.h"

namespace quillet {

struct SecureInputMonitor {
    SecureInputMonitor() = delete;

    struct Status {
        // On and not held by this process (an unknown holder counts as another process).
        bool isLocked = false;
        std::optional<std::int32_t> offendingPID{};
        // Only when the holder is named with confidence.
        std::optional<std::string> offendingAppName{};
        // The holder's name whenever one is known, confident or not.
        std::optional<std::string> reportedAppName{};

        friend bool operator==(const Status&, const Status&) = default;
    };

    struct AffectedAcceptShortcut {
        enum class Role { full, partial };
        Role role = Role::full;
        // The one character the shortcut's key types.
        std::string keyGlyph{};

        friend bool operator==(const AffectedAcceptShortcut&, const AffectedAcceptShortcut&) = default;
    };

    static Status currentStatus();
    // The holder's process identifier from the session dictionary; none when the entry is
    // missing, no number, or below 1.
    static std::optional<std::int32_t> secureInputHolderPID();

    // Appends the affected shortcut stored under the setting's key, if there is one.
    static void affectedAcceptShortcuts(std::string_view settingKey, AffectedAcceptShortcut::Role role,
                                        std::vector<AffectedAcceptShortcut>& list);
    // The full-accept shortcut, then the next-word one; empty while Secure Event Input is off.
    static std::vector<AffectedAcceptShortcut> allAffectedAcceptShortcuts();
    // What the shortcut's key types when it counts as blocked; none with any modifier or for
    // a key that types no printable character (Tab, Return, Escape).
    static std::optional<std::string> keyGlyph(const Shortcut& shortcut);

    // The help page's secure-input section on the product's web host; none in a build without
    // a host.
    static std::optional<std::string> helpURL();
    static std::optional<std::string> helpURL(std::string_view host);
};

}  // namespace quillet
