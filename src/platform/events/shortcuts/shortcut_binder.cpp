/*
 * Ties a preferences key to an action: the shortcut stored under the key is registered with
 * ShortcutMonitor, and a change of the stored value registers it anew. bindShortcut() and the
 * observation both go through rebind(), which reads the value itself. mutex_ guards bindings_,
 * while observations are made and ended outside it.
 */
#include "platform/events/shortcuts/shortcut_binder.h"

#include <vector>

#include "platform/events/shortcuts/shortcut_monitor.h"

namespace quillet {

ShortcutBinder& ShortcutBinder::shared() {
    static ShortcutBinder binder;
    return binder;
}

void ShortcutBinder::bindShortcut(const std::string& defaultsKey, Action action, Check check) {
    // Binding a key a second time replaces the first binding together with its hot key.
    breakBinding(defaultsKey);
    // Made outside the lock: a write on another thread may be handing its change to a handler
    // that waits for the lock.
    auto observation = UserDefaults::standard().observe(
        defaultsKey, [this, defaultsKey](const auto&, const auto&) { rebind(defaultsKey); });
    {
        std::lock_guard lock(mutex_);
        Binding& binding = bindings_[defaultsKey];
        binding.action = std::make_shared<Action>(std::move(action));
        binding.check = std::move(check);
        binding.observation = std::move(observation);
    }
    // Registers the value already stored, and also picks up a change that arrived before the entry
    // was in bindings_.
    rebind(defaultsKey);
}

void ShortcutBinder::breakBinding(const std::string& defaultsKey) {
    std::unique_ptr<UserDefaults::Observation> observation;
    {
        std::lock_guard lock(mutex_);
        const auto found = bindings_.find(defaultsKey);
        if (found == bindings_.end()) return;
        if (found->second.registered) ShortcutMonitor::shared().unregisterShortcut(*found->second.registered);
        observation = std::move(found->second.observation);
        bindings_.erase(found);
    }
    // Outside the lock: ending an observation may wait for a running handler, which takes it.
    observation.reset();
}

void ShortcutBinder::breakAllBindings() {
    std::vector<std::string> keys;
    {
        // Copies the keys first, because breakBinding() takes the lock itself and erases from the
        // map.
        std::lock_guard lock(mutex_);
        for (const auto& entry : bindings_) keys.push_back(entry.first);
    }
    for (const auto& key : keys) breakBinding(key);
}

bool ShortcutBinder::isBound(const std::string& defaultsKey) const {
    std::lock_guard lock(mutex_);
    return bindings_.count(defaultsKey) > 0;
}

std::optional<Shortcut> ShortcutBinder::registeredShortcut(const std::string& defaultsKey) const {
    std::lock_guard lock(mutex_);
    const auto found = bindings_.find(defaultsKey);
    if (found == bindings_.end() || !found->second.registered) return std::nullopt;
    return found->second.registered->shortcut;
}

void ShortcutBinder::rebind(const std::string& defaultsKey) {
    std::lock_guard lock(mutex_);
    const auto found = bindings_.find(defaultsKey);
    if (found == bindings_.end()) return;
    Binding& binding = found->second;
    // The old hot key goes first, so a missing, unreadable or refused value leaves the key bound
    // but with nothing registered.
    if (binding.registered) ShortcutMonitor::shared().unregisterShortcut(*binding.registered);
    binding.registered.reset();
    const auto data = UserDefaults::standard().dataForKey(defaultsKey);
    const auto shortcut = data ? Shortcut::unarchive(*data) : std::nullopt;
    if (!shortcut || (binding.check && !binding.check(*shortcut))) return;
    const auto action = binding.action;
    // The callback shares ownership of the action, which thus stays alive even if its binding is
    // erased while it runs.
    binding.registered = ShortcutMonitor::shared().registerShortcut(*shortcut, [action] { (*action)(); });
}

}  // namespace quillet
