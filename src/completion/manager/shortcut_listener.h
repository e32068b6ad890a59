// ShortcutListener: the three shortcuts registered for the whole life of the application
// (force-activate completions in the current field, toggle them in the current application for
// a while, toggle them everywhere), each bound to the key the settings store it under; their
// pause while the shortcut recorder records; the default shortcuts of the onboarding start and
// the launch check that clears stored app-lifetime shortcuts that would capture typing (every
// bind and rebind refuses such a shortcut too, however it came to be stored). It also
// answers the keyboard-layout queries the shortcuts, the onboarding and the support report
// ask. One per process, kept by the application; main thread, except character(), which any
// thread may ask.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/events/shortcuts/shortcut.h"

namespace quillet {

class ShortcutListener : public std::enable_shared_from_this<ShortcutListener> {
    struct Private {};

public:
    // Binds the three shortcuts and becomes current().
    static std::shared_ptr<ShortcutListener> create();
    explicit ShortcutListener(Private);
    ShortcutListener(const ShortcutListener&) = delete;
    ShortcutListener& operator=(const ShortcutListener&) = delete;

    // The most recently created listener, while it lives.
    static std::shared_ptr<ShortcutListener> current();

    struct Binding {
        std::string key;
        std::function<void()> action;
    };
    const std::vector<Binding>& appLifetimeBindings() const { return appLifetimeBindings_; }
    void bindAppLifetimeShortcuts();
    // Breaks the three bindings (their hot keys go).
    void unbindAppLifetimeShortcuts();

    // The recorder's recording state. Pausing breaks the three bindings and takes the current
    // completion manager's windows and completion shortcuts away; resuming binds the three again.
    void setHotKeysPaused(bool paused);
    bool hotKeysPaused() const { return hotKeysPaused_; }
    // The recorder went away while it had paused the hot keys.
    static void recorderWentAway();

    void forceActivate();
    void toggleCompletionsTemporarily();
    // Seconds the temporary toggle turns completions off (default 300): the status menu's
    // first pause duration too.
    static std::int64_t temporaryDisableDuration();
    void toggleCompletionsGlobally();

    // Archives the shortcut under the key, unless onlyIfAbsent and something is stored there.
    static void storeShortcut(const Shortcut& shortcut, std::string_view key, bool onlyIfAbsent);
    // Once per installation, at launch.
    static void clearUnsafeAppLifetimeShortcuts();
    // At the onboarding start: Tab for the next word and, when the key left of 1 types only a
    // grave accent, section sign or circumflex, that key for the full accept, with Control for
    // force-activate and with Control, Option and Command for the temporary toggle. A value
    // already stored is kept, and a derived temporary toggle equal to another stored
    // app-lifetime shortcut is not stored (one of the two could never fire).
    static void installDefaultShortcuts();

    // ---- Keyboard layout queries -----------------------------------------------------------------
    // "`", "§" and "^".
    static const std::set<std::string>& graveKeyCharacters();
    // What the key (0 to 65535) types in the current layout, without dead-key processing.
    static std::optional<std::string> character(int keyCode, bool shift);
    // "ANSI", "JIS", "ISO" or "Unknown(<type code>)".
    static std::string keyboardLayoutType();
    // The current input source's localised name and identifier.
    static std::pair<std::optional<std::string>, std::optional<std::string>> currentInputSourceInfo();
    // A key without Control, Option or Command, not on the numeric pad, that types exactly one
    // scalar, a space or a letter, number, punctuation mark or symbol, other than the grave-key
    // characters.
    static bool isOrdinaryCharacterShortcut(const Shortcut& shortcut);
    // What the key types without Shift in each enabled keyboard layout; none when none is listed.
    static std::optional<std::set<std::string>> charactersForKeyCodeInEnabledLayouts(int keyCode);

private:
    std::vector<Binding> appLifetimeBindings_;
    bool hotKeysPaused_ = false;
};

}  // namespace quillet
