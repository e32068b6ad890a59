/*
 * Keeps a responder's action handlers in a map by name, runs them on request, and presents errors
 * as modal alerts.
 */
#include "platform/appkit/ns_responder.h"

#include <utility>

#include "platform/appkit/ns_alert.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/ns_error.h"

namespace quillet {

void NSResponder::registerAction(std::string name, ActionHandler handler) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // An empty handler is removed, not stored: respondsToAction() would otherwise report it, and
    // calling an empty std::function throws.
    if (!handler) {
        const auto it = actions_.find(name);
        if (it != actions_.end()) actions_.erase(it);
        return;
    }
    actions_[std::move(name)] = std::move(handler);
}

bool NSResponder::respondsToAction(std::string_view name) const { return actions_.find(name) != actions_.end(); }

bool NSResponder::tryToPerform(std::string_view name, const void* sender) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto it = actions_.find(name);
    if (it == actions_.end()) return false;
    // The handler may replace itself: run a copy.
    const ActionHandler handler = it->second;
    // The iterator is not used from here on, since the handler may have erased its own entry.
    handler(sender);
    return true;
}

// Keys are ignored unless a subclass overrides this.
void NSResponder::keyDown(const NSEvent&) {}

void NSResponder::presentError(const NSError& error) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    NSAlert alert;
    alert.messageText = error.localizedDescription();
    alert.addButton("OK");
    alert.runModal();
}

}  // namespace quillet
