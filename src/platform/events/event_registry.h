// The taps and monitors this process has installed, shared by the calls that install them
// and the routing that delivers to them.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/events/cg_event_tap.h"
#include "platform/events/ns_event.h"

namespace quillet {

class CFMachPort {
public:
    CGEventMask eventsOfInterest = 0;
    CGEventTapCallBack callback = nullptr;
    std::weak_ptr<void> userInfo;
    std::uint32_t tapID = 0;
    // Guarded by EventRegistry's lock.
    bool enabled = true;
    bool valid = true;
    CFRunLoopSourceRef source;
};

class NSEvent::Monitor {
public:
    NSEvent::EventTypeMask mask = 0;
    NSEvent::Handler handler;
    NSEvent::LocalHandler localHandler;  // local monitors only
    bool removed = false;                // guarded by EventRegistry's lock
};

namespace detail {

struct EventRegistry {
    static EventRegistry& shared();

    std::mutex mutex;
    std::vector<std::weak_ptr<CFMachPort>> taps;  // in creation order
    std::vector<std::weak_ptr<NSEvent::Monitor>> globalMonitors;
    std::vector<std::weak_ptr<NSEvent::Monitor>> localMonitors;  // in installation order
    std::uint32_t nextTapID = 1000;
};

}  // namespace detail

}  // namespace quillet
