// ShortcutMonitor: system-wide hot keys of this process. A registered combination is taken
// out of the key stream before the focused application and the global monitors see it (taps
// still see it); its callback runs on the main thread. A combination registers once per
// process, and not at all while the system or another process holds it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/events/shortcuts/shortcut.h"

namespace quillet {

class ShortcutMonitor {
public:
    using Action = std::function<void()>;

    static ShortcutMonitor& shared();

    // False when the combination is registered already or held elsewhere.
    bool registerShortcut(const Shortcut& shortcut, Action action);
    // Harmless for a shortcut that is not registered.
    void unregisterShortcut(const Shortcut& shortcut);
    bool isShortcutRegistered(const Shortcut& shortcut) const;
    // What is registered now, in no particular order.
    std::vector<Shortcut> registeredShortcuts() const;

    // The desktop's routing: when a registered shortcut matches the key (its key code, and the
    // key's Shift, Control, Option and Command exactly its modifiers), its action is queued on
    // the main queue and the answer is true: the key goes no further.
    bool takeKey(CGKeyCode keyCode, std::uint64_t modifierFlags);

    // Drops every registration (tests start from none).
    void unregisterAll();

private:
    using Key = std::pair<CGKeyCode, std::uint64_t>;
    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<Action>> registered_;
};

}  // namespace quillet
