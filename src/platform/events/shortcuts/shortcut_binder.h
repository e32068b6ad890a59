// ShortcutBinder: binds a user-defaults key to an action. The shortcut archived under the key
// is registered as a hot key with the action, and every later write of the key replaces it
// (a value that is no shortcut leaves the key unbound). Any thread; actions run on the main
// thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/system/user_defaults.h"

namespace quillet {

class ShortcutBinder {
public:
    using Action = std::function<void()>;

    static ShortcutBinder& shared();

    // Binding a key again replaces its action.
    void bindShortcut(const std::string& defaultsKey, Action action);
    // Unregisters the key's hot key and stops following it; harmless when unbound.
    void breakBinding(const std::string& defaultsKey);
    void breakAllBindings();
    bool isBound(const std::string& defaultsKey) const;
    // The shortcut registered for the key now, if any.
    std::optional<Shortcut> registeredShortcut(const std::string& defaultsKey) const;

private:
    struct Binding {
        std::shared_ptr<Action> action;
        std::optional<ShortcutMonitor::Registration> registered;
        std::unique_ptr<UserDefaults::Observation> observation;
    };
    void rebind(const std::string& defaultsKey);

    mutable std::recursive_mutex mutex_;
    std::map<std::string, Binding> bindings_;
};

}  // namespace quillet
