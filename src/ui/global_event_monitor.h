// GlobalEventMonitor: a global monitor of other applications' events that is installed and
// removed on the main thread, and that forwards events only while it is active, so its owner
// can mute it without removing it.
#pragma once

#include <optional>

#include "foundation/locked.h"
#include "platform/events/ns_event.h"

namespace quillet {

class GlobalEventMonitor {
public:
    // Installs for the mask on the main thread; created on another thread, it waits for the
    // main queue to install it (so a creator the main thread waits for must not create one
    // off it). Inactive until the owner sets `active`.
    GlobalEventMonitor(NSEvent::EventTypeMask mask, NSEvent::Handler handler);
    // Removes the monitor on the main thread: at once there, else on the next main turn; at
    // once also when no runtime is installed any more (nothing would run that turn).
    ~GlobalEventMonitor();
    GlobalEventMonitor(const GlobalEventMonitor&) = delete;
    GlobalEventMonitor& operator=(const GlobalEventMonitor&) = delete;

    // None when the platform refused the monitor.
    const std::optional<NSEventMonitor>& monitor() const { return monitor_; }
    // Events reach the handler only while it holds true; any thread.
    Locked<bool>& active() { return *active_; }

private:
    std::optional<NSEventMonitor> monitor_;
    // Shared with the installed wrapper, which may still be queued when the owner goes.
    std::shared_ptr<Locked<bool>> active_ = std::make_shared<Locked<bool>>(false);
};

}  // namespace quillet
