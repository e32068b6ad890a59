// ShortcutBinder: binds a user-defaults key to an action. The shortcut archived under the key
// is registered as a hot key with the action, and every later write of the key replaces it
// (a value that is no shortcut leaves the key unbound). A binding may carry a check that every
// bind and rebind asks before it registers what is stored: a value written behind the settings'
// back (another program, a link) gets no hot key it refuses. Any thread; actions run on the main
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
    // Whether the stored shortcut may be registered; one it refuses leaves the key unbound, as
    // if nothing were stored. Called under the binder's lock: it must not call the binder.
    using Check = std::function<bool(const Shortcut& stored)>;

    static ShortcutBinder& shared();

    // Binding a key again replaces its action and its check; without a check every stored
    // shortcut is registered.
    void bindShortcut(const std::string& defaultsKey, Action action, Check check = {});
    // Unregisters the key's hot key and stops following it; harmless when unbound.
    void breakBinding(const std::string& defaultsKey);
    void breakAllBindings();
    bool isBound(const std::string& defaultsKey) const;
    // The shortcut registered for the key now, if any.
    std::optional<Shortcut> registeredShortcut(const std::string& defaultsKey) const;

private:
    struct Binding {
        std::shared_ptr<Action> action;
        Check check;
        std::optional<ShortcutMonitor::Registration> registered;
        std::unique_ptr<UserDefaults::Observation> observation;
    };
    void rebind(const std::string& defaultsKey);

    mutable std::recursive_mutex mutex_;
    std::map<std::string, Binding> bindings_;
};

}  // namespace quillet
