#include "platform/events/ns_event.h"

#include <algorithm>

#include "platform/concurrency/executor.h"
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

void NSEvent::removeMonitor(const std::shared_ptr<Monitor>& monitor) {
    if (!monitor) return;
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    monitor->removed = true;
    auto& monitors = registry.globalMonitors;
    monitors.erase(std::remove_if(monitors.begin(), monitors.end(),
                                  [&](const std::weak_ptr<Monitor>& weak) {
                                      const auto live = weak.lock();
                                      return !live || live == monitor;
                                  }),
                   monitors.end());
}

namespace EventRouting {

void deliverToGlobalMonitors(const NSEvent& event) {
    std::vector<NSEventMonitor> receivers;
    {
        auto& registry = EventRegistry::shared();
        std::lock_guard lock(registry.mutex);
        for (const auto& weak : registry.globalMonitors) {
            auto monitor = weak.lock();
            if (monitor && !monitor->removed && (monitor->mask & NSEvent::mask(event.type))) {
                receivers.push_back(std::move(monitor));
            }
        }
    }
    for (const auto& monitor : receivers) {
        mainQueue().enqueue([weak = std::weak_ptr<NSEvent::Monitor>(monitor), event] {
            const auto live = weak.lock();
            if (!live) return;
            {
                auto& registry = EventRegistry::shared();
                std::lock_guard lock(registry.mutex);
                if (live->removed) return;
            }
            live->handler(event);
        });
    }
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
