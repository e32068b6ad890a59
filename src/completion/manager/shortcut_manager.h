// ShortcutManager: the global shortcuts that act on a suggestion while it is shown: full and
// next-word accept with their alternates, the Option-Tab fallback that types a Tab, the reveal
// shortcut, the digit shortcuts of alternatives 1 to 10 and Escape. It registers them as hot
// keys from the settings of the moment, parses shortcuts written as text (one process-wide
// cache) and tells the per-key handler whether a typed key is an accept key. One per
// completion manager; its fields belong to the main thread. isAcceptShortcutKey and the text
// parser run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_monitor.h"

namespace quillet {

class ShortcutManager {
public:
    using Action = std::function<void()>;
    using IndexedAction = std::function<void(int index)>;

    // The two switches come from their settings (true when absent), read by the completion
    // manager's initialiser.
    ShortcutManager(bool shouldRegisterOptionTabShortcutAsFallback,
                    bool shouldUnregisterCompletionShortcutsForMostFailures);
    // Reads both switches from the settings.
    ShortcutManager();

    // The user-defaults keys of the eight configurable shortcuts, in the support report's order:
    // full accept, next word, their two alternates (texts), force-activate, temporary toggle,
    // global toggle, reveal.
    static std::vector<std::string> shortcutKeys();

    void registerAcceptShortcuts(std::string_view bundleIdentifier, Action fullAccept, Action nextWord,
                                 Action optionTab, Action reveal);
    // For every index of [first, last): the shortcuts of shortcutsForCompletionIndex, each
    // calling the action with its index. Returns the pairs tried, in index order.
    std::vector<std::pair<int, Shortcut>> registerIndexedCompletionShortcuts(int first, int last, IndexedAction action);
    void registerCancelShortcut(Action action);
    void unregisterMainShortcuts();
    void unregisterIndexedCompletionShortcuts();
    void unregisterCancelShortcut();

    // Any thread; reads only the settings, the fixed tables and the parse cache.
    static bool isAcceptShortcutKey(std::uint16_t keyCode, bool hasShift);
    // False exactly when the application's resolved overrides turn Tab shortcuts off.
    static bool tabShortcutsEnabled(std::string_view bundleIdentifier);
    std::vector<std::pair<int, Shortcut>> shortcutsForCompletionIndex(int index);
    // The shortcut a text setting describes; an unparseable text is logged once per manager.
    std::optional<Shortcut> alternateAcceptShortcut(std::string_view settingKey);
    // The text parser behind the process-wide cache (trimmed; empty gives none uncached).
    static std::optional<Shortcut> parsedShortcut(std::string_view text);
    static std::optional<Shortcut> shortcutDescription(std::string_view text) { return parsedShortcut(text); }
    static std::optional<Shortcut> parseShortcutText(std::string_view text);
    static std::optional<CGKeyCode> keyCodeForKeyName(std::string_view token);
    static std::optional<CGKeyCode> keyCodeForCharacter(std::string_view character);

    // Fixed shortcuts and tables.
    static Shortcut optionTabShortcut();
    // Escape with the cancel-shortcut modifier setting read when first built (a negative
    // setting counts as no modifier).
    static Shortcut cancelShortcut();
    // Main-row and keypad key codes of alternatives 0 to 9.
    static const std::array<std::pair<CGKeyCode, CGKeyCode>, 10>& indexedCompletionKeyCodes();

    // Tests start from an empty parse cache and an unbuilt cancel shortcut; refused outside
    // the test executables.
    static void resetProcessWideStateForTesting();

    bool shouldRegisterOptionTabShortcutAsFallback() const { return shouldRegisterOptionTabShortcutAsFallback_; }
    bool shouldUnregisterCompletionShortcutsForMostFailures() const {
        return shouldUnregisterCompletionShortcutsForMostFailures_;
    }
    const std::vector<Shortcut>& registeredMainShortcuts() const { return registeredMainShortcuts_; }
    bool cancelShortcutRegistered() const { return cancelRegistration_.has_value(); }

private:
    std::map<int, std::vector<Shortcut>> indexedCompletionShortcutCache_;
    std::vector<Shortcut> registeredMainShortcuts_;
    // What this manager registered, unregistered by these tokens only: another manager may hold
    // the same combinations by then.
    std::vector<ShortcutMonitor::Registration> mainRegistrations_;
    std::vector<ShortcutMonitor::Registration> indexedRegistrations_;
    std::optional<ShortcutMonitor::Registration> cancelRegistration_;
    std::set<std::string> warnedUnparseableAlternates_;
    bool shouldRegisterOptionTabShortcutAsFallback_;
    bool shouldUnregisterCompletionShortcutsForMostFailures_;
};

}  // namespace quillet
