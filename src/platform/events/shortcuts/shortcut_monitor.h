// ShortcutMonitor: system-wide hot keys of this process. A registered combination is taken
// out of the key stream before the focused application and the global monitors see it (taps
// still see it); its callback runs on the main thread. A combination registers once per
// process, and not at all while the system or another process holds it. A registration is
// removed by the token it returned, so that an owner that lets go late (a replaced manager's
// teardown) never removes the combination a newer owner registered since.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/events/shortcuts/shortcut.h"

namespace quillet {

class ShortcutMonitor {
public:
    using Action = std::function<void()>;

    // One registration: its combination and a number no other registration of this process
    // gets.
    struct Registration {
        Shortcut shortcut;
        std::uint64_t id = 0;
        friend bool operator==(const Registration&, const Registration&) = default;
    };

    static ShortcutMonitor& shared();

    // None when the combination is registered already or held elsewhere.
    [[nodiscard]] std::optional<Registration> registerShortcut(const Shortcut& shortcut, Action action);
    // Removes that registration only; harmless once it is gone or replaced by another.
    void unregisterShortcut(const Registration& registration);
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
    struct Entry {
        std::uint64_t id = 0;
        std::shared_ptr<Action> action;
    };
    mutable std::mutex mutex_;
    std::map<Key, Entry> registered_;
    std::uint64_t lastId_ = 0;
};

}  // namespace quillet
