/*
 * Keeps one process-wide map from key code and modifiers to a numbered action. Registering fills a
 * free slot and returns its number, takeKey looks a pressed key up and queues the slot's action,
 * and unregistering erases a slot only while it still carries the caller's number. One mutex
 * guards the map and the counter.
 */
#include "platform/events/shortcuts/shortcut_monitor.h"

#include <memory>

#include "platform/concurrency/executor.h"
#include "platform/events/events_backend.h"

namespace quillet {

ShortcutMonitor& ShortcutMonitor::shared() {
    static ShortcutMonitor monitor;
    return monitor;
}

std::optional<ShortcutMonitor::Registration> ShortcutMonitor::registerShortcut(const Shortcut& shortcut,
                                                                               Action action) {
    if (EventsBackend::installed()->isHotKeyReserved(shortcut.keyCode(), shortcut.modifierFlags())) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const auto [entry, added] = registered_.try_emplace(Key{shortcut.keyCode(), shortcut.modifierFlags()});
    // A combination already in the map keeps its entry and its owner: try_emplace changes nothing
    // then.
    if (!added) return std::nullopt;
    entry->second = Entry{++lastId_, std::make_shared<Action>(std::move(action))};
    return Registration{shortcut, entry->second.id};
}

void ShortcutMonitor::unregisterShortcut(const Registration& registration) {
    std::lock_guard lock(mutex_);
    const auto found = registered_.find(Key{registration.shortcut.keyCode(), registration.shortcut.modifierFlags()});
    // The combination alone does not identify a registration: once it is registered anew, its
    // entry has a higher id and an old token no longer matches.
    if (found != registered_.end() && found->second.id == registration.id) registered_.erase(found);
}

bool ShortcutMonitor::isShortcutRegistered(const Shortcut& shortcut) const {
    std::lock_guard lock(mutex_);
    return registered_.count(Key{shortcut.keyCode(), shortcut.modifierFlags()}) > 0;
}

std::vector<Shortcut> ShortcutMonitor::registeredShortcuts() const {
    std::lock_guard lock(mutex_);
    std::vector<Shortcut> shortcuts;
    for (const auto& entry : registered_) shortcuts.emplace_back(entry.first.first, entry.first.second);
    return shortcuts;
}

bool ShortcutMonitor::takeKey(CGKeyCode keyCode, std::uint64_t modifierFlags) {
    std::shared_ptr<Action> action;
    {
        std::lock_guard lock(mutex_);
        // Extra bits such as Caps Lock are masked off, because the map's keys hold only the kept
        // modifiers.
        const auto found = registered_.find(Key{keyCode, modifierFlags & Shortcut::kKeptModifiers});
        if (found == registered_.end()) return false;
        action = found->second.action;
    }
    // The captured shared_ptr keeps the action alive if it is unregistered before the queue
    // reaches it; it still runs then.
    mainQueue().enqueue([action] {
        if (*action) (*action)();
    });
    return true;
}

void ShortcutMonitor::unregisterAll() {
    std::lock_guard lock(mutex_);
    registered_.clear();
}

}  // namespace quillet
