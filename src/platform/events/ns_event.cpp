/*
 * Installs and removes event monitors and hands events to them. The registry keeps only weak
 * pointers, so the caller must hold the returned monitor for as long as it should listen. Both
 * deliveries collect the live receivers under the registry's mutex and release it before a handler
 * runs, so a handler can add or remove monitors itself. Global monitors get a copy later through
 * the main queue; local ones run at once, in turn, and may replace or consume the event.
 */
#include "platform/events/ns_event.h"

#include <algorithm>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/event_registry.h"
#include "platform/events/event_routing.h"
#include "platform/events/events_backend.h"

namespace quillet {

using detail::EventRegistry;

std::optional<NSEventMonitor> NSEvent::addGlobalMonitorForEvents(EventTypeMask mask, Handler handler) {
    if (!handler || !EventsBackend::installed()->allowsEventMonitors()) return std::nullopt;
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->handler = std::move(handler);
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    registry.globalMonitors.push_back(monitor);
    return monitor;
}

std::optional<NSEventMonitor> NSEvent::addLocalMonitorForEvents(EventTypeMask mask, LocalHandler handler) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!handler) return std::nullopt;
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->localHandler = std::move(handler);
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    registry.localMonitors.push_back(monitor);
    return monitor;
}

void NSEvent::removeMonitor(const std::shared_ptr<Monitor>& monitor) {
    if (!monitor) return;
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    // Erasing the entry is not enough: a delivery under way may already hold this monitor among
    // its receivers, and the flag is what stops it there.
    monitor->removed = true;
    for (auto* monitors : {&registry.globalMonitors, &registry.localMonitors}) {
        // Expired entries of other monitors are swept out in the same pass.
        std::erase_if(*monitors, [&](const std::weak_ptr<Monitor>& weak) {
            const auto live = weak.lock();
            return !live || live == monitor;
        });
    }
}

namespace EventRouting {

void deliverToGlobalMonitors(const NSEvent& event) {
    std::vector<NSEventMonitor> receivers;
    {
        auto& registry = EventRegistry::shared();
        std::lock_guard lock(registry.mutex);
        for (const auto& weak : registry.globalMonitors) {
            auto monitor = weak.lock();
            // A mask has one bit for each type: keyDown is 10, so its bit is 1 << 10 = 1024.
            if (monitor && !monitor->removed && (monitor->mask & NSEvent::mask(event.type))) {
                receivers.push_back(std::move(monitor));
            }
        }
    }
    for (const auto& monitor : receivers) {
        // The task runs later, so it takes a copy of the event and only a weak pointer, which lets
        // a monitor released in the meantime go without a call.
        mainQueue().enqueue([weak = std::weak_ptr<NSEvent::Monitor>(monitor), event] {
            const auto live = weak.lock();
            if (!live) return;
            {
                auto& registry = EventRegistry::shared();
                std::lock_guard lock(registry.mutex);
                // Asked again here because the monitor may have been removed after the task was
                // queued.
                if (live->removed) return;
            }
            live->handler(event);
        });
    }
}

std::optional<NSEvent> deliverToLocalMonitors(const NSEvent& event) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    std::vector<NSEventMonitor> receivers;
    {
        auto& registry = EventRegistry::shared();
        std::lock_guard lock(registry.mutex);
        for (const auto& weak : registry.localMonitors) {
            // The mask is left for the loop below, since an earlier handler may pass on an event
            // of another type.
            if (auto monitor = weak.lock(); monitor && !monitor->removed) receivers.push_back(std::move(monitor));
        }
    }
    std::optional<NSEvent> passed = event;
    for (const auto& monitor : receivers) {
        if (!(monitor->mask & NSEvent::mask(passed->type))) continue;
        {
            // One handler may remove a later monitor.
            auto& registry = EventRegistry::shared();
            std::lock_guard lock(registry.mutex);
            if (monitor->removed) continue;
        }
        passed = monitor->localHandler(*passed);
        // A consumed event ends the delivery, so later monitors do not see it.
        if (!passed) return std::nullopt;
    }
    return passed;
}

int localMonitorCount() {
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    int count = 0;
    // Counts entry by entry, because an expired monitor stays in the list until some removal
    // sweeps it out.
    for (const auto& weak : registry.localMonitors) {
        const auto monitor = weak.lock();
        if (monitor && !monitor->removed) ++count;
    }
    return count;
}

int globalMonitorCount() {
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    int count = 0;
    for (const auto& weak : registry.globalMonitors) {
        const auto monitor = weak.lock();
        if (monitor && !monitor->removed) ++count;
    }
    return count;
}

}  // namespace EventRouting

}  // namespace quillet
