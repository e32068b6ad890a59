// The one factory of the program's accessibility observers: one observer for a process,
// its element and notification pairs registered in order, its run-loop source added to the
// main run loop (default mode) on a later main-queue turn. The owner is weak: a
// notification that arrives after the owner is gone is dropped by the trampoline.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility/ax_observer.h"
#include "platform/accessibility/ax_ui_element.h"

namespace quillet {

using AXObserverRegistration = std::pair<AXUIElement, std::string>;

// None for an empty list or when no observer can be created; a failed pair logs a warning
// and the others are still registered.
std::optional<AXObserver> makeAXObserver(pid_t pid, const std::vector<AXObserverRegistration>& registrations,
                                         AXObserverCallback callback, std::weak_ptr<void> owner);

// A callback that turns the refcon back into its Owner and calls handler(owner, observer,
// element, notification) on the main thread; a notification whose owner is gone does nothing.
template <class Owner, class Handler>
AXObserverCallback ownerTrampoline(Handler handler) {
    return [handler = std::move(handler)](const AXObserver& observer, const AXUIElement& element,
                                          const std::string& notification, const std::weak_ptr<void>& refcon) {
        const std::shared_ptr<void> owner = refcon.lock();
        if (!owner) return;
        // Held for the call: the handler may drop the observer that delivers.
        const AXObserver heldObserver = observer;
        const AXUIElement heldElement = element;
        const std::string heldName = notification;
        handler(*static_cast<Owner*>(owner.get()), heldObserver, heldElement, heldName);
    };
}

}  // namespace quillet
