#include "platform/events/cg_event_tap.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/events/event_registry.h"
#include "platform/events/events_backend.h"

namespace quillet {

namespace detail {

EventRegistry& EventRegistry::shared() {
    static EventRegistry registry;
    return registry;
}

}  // namespace detail

namespace {

using detail::EventRegistry;

// Live taps, in creation order; forgets the ones that went. Under the registry's lock.
std::vector<CFMachPortRef> liveTapsLocked(EventRegistry& registry) {
    std::vector<CFMachPortRef> live;
    auto& taps = registry.taps;
    taps.erase(std::remove_if(taps.begin(), taps.end(),
                              [&](const std::weak_ptr<CFMachPort>& weak) {
                                  auto tap = weak.lock();
                                  if (!tap || !tap->valid) return true;
                                  live.push_back(std::move(tap));
                                  return false;
                              }),
               taps.end());
    return live;
}

}  // namespace

CFMachPortRef CGEventTapCreate(CGEventTapLocation /*tap*/, CGEventTapPlacement /*place*/, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback,
                               std::weak_ptr<void> userInfo) {
    if (!callback || options != CGEventTapOptions::listenOnly) return nullptr;
    if (!EventsBackend::installed()->allowsEventTaps()) return nullptr;
    auto port = std::make_shared<CFMachPort>();
    port->eventsOfInterest = eventsOfInterest;
    port->callback = callback;
    port->userInfo = std::move(userInfo);
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    port->tapID = registry.nextTapID++;
    registry.taps.push_back(port);
    return port;
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(const CFMachPortRef& port, std::int64_t /*order*/) {
    if (!port) return nullptr;
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    if (!port->valid) return nullptr;
    if (!port->source) port->source = CFRunLoopSource::create();
    return port->source;
}

void CGEventTapEnable(const CFMachPortRef& tap, bool enable) {
    if (!tap) return;
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    if (tap->valid) tap->enabled = enable;
}

bool CGEventTapIsEnabled(const CFMachPortRef& tap) {
    if (!tap) return false;
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    return tap->valid && tap->enabled;
}

void CFMachPortInvalidate(const CFMachPortRef& port) {
    if (!port) return;
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    port->valid = false;
    port->enabled = false;
    liveTapsLocked(registry);
}

bool CFMachPortIsValid(const CFMachPortRef& port) {
    if (!port) return false;
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    return port->valid;
}

CGError CGGetEventTapList(std::uint32_t maxNumberOfTaps, CGEventTapInformation* tapList, std::uint32_t* eventTapCount) {
    if (!eventTapCount) return CGError::illegalArgument;
    std::vector<CGEventTapInformation> taps;
    if (const CGError error = EventsBackend::installed()->eventTapList(taps); error != CGError::success) {
        *eventTapCount = 0;
        return error;
    }
    {
        auto& registry = EventRegistry::shared();
        std::lock_guard lock(registry.mutex);
        for (const auto& tap : liveTapsLocked(registry)) {
            CGEventTapInformation entry;
            entry.eventTapID = tap->tapID;
            entry.tapPoint = CGEventTapLocation::sessionEventTap;
            entry.options = CGEventTapOptions::listenOnly;
            entry.eventsOfInterest = tap->eventsOfInterest;
            entry.tappingProcess = ::getpid();
            entry.processBeingTapped = 0;
            entry.enabled = tap->enabled;
            taps.push_back(entry);
        }
    }
    if (!tapList) {
        *eventTapCount = static_cast<std::uint32_t>(taps.size());
        return CGError::success;
    }
    const std::size_t n = std::min<std::size_t>(maxNumberOfTaps, taps.size());
    std::copy_n(taps.begin(), n, tapList);
    *eventTapCount = static_cast<std::uint32_t>(n);
    return CGError::success;
}

namespace EventRouting {

namespace {

// Hands the event to the tap's callback on the main run loop, unless the tap went or was
// switched off meanwhile (a pseudo-event of the system's switching off always arrives).
void signalTap(const CFMachPortRef& tap, const CGEvent& event, bool evenWhenDisabled) {
    if (!tap->source) return;
    tap->source->signal([weak = std::weak_ptr<CFMachPort>(tap), event, evenWhenDisabled] {
        const auto port = weak.lock();
        if (!port) return;
        {
            auto& registry = EventRegistry::shared();
            std::lock_guard lock(registry.mutex);
            if (!port->valid || (!port->enabled && !evenWhenDisabled)) return;
        }
        port->callback(nullptr, event.type, &event, port->userInfo);
    });
}

}  // namespace

void deliverToTaps(const CGEvent& event) {
    std::vector<CFMachPortRef> receivers;
    {
        auto& registry = EventRegistry::shared();
        std::lock_guard lock(registry.mutex);
        for (auto& tap : liveTapsLocked(registry)) {
            if (tap->enabled && event.type < 64 && (tap->eventsOfInterest & CGEventMaskBit(event.type))) {
                receivers.push_back(std::move(tap));
            }
        }
    }
    for (const auto& tap : receivers) signalTap(tap, event, false);
}

void timeOutTaps() {
    std::vector<CFMachPortRef> switchedOff;
    {
        auto& registry = EventRegistry::shared();
        std::lock_guard lock(registry.mutex);
        for (auto& tap : liveTapsLocked(registry)) {
            if (!tap->enabled) continue;
            tap->enabled = false;
            switchedOff.push_back(std::move(tap));
        }
    }
    CGEvent notice;
    notice.type = kCGEventTapDisabledByTimeout;
    for (const auto& tap : switchedOff) signalTap(tap, notice, true);
}

int tapCount() {
    auto& registry = EventRegistry::shared();
    std::lock_guard lock(registry.mutex);
    return static_cast<int>(liveTapsLocked(registry).size());
}

}  // namespace EventRouting

}  // namespace quillet
