#include "ui/global_event_monitor.h"

#include <utility>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

GlobalEventMonitor::GlobalEventMonitor(NSEvent::EventTypeMask mask, NSEvent::Handler handler) {
    auto wrapper = [active = active_, handler = std::move(handler)](const NSEvent& event) {
        if (!active->value()) return;
        handler(event);
    };
    const auto install = [&] { return NSEvent::addGlobalMonitorForEvents(mask, wrapper); };
    monitor_ = isMainThread() ? install() : mainQueue().sync(install);
}

GlobalEventMonitor::~GlobalEventMonitor() {
    if (!monitor_) return;
    // Once the runtime is gone (an owner that outlives the application, such as a static one
    // let go at the process's exit) no main turn follows: the monitor goes at once.
    if (isMainThread() || !Runtime::installed()) {
        NSEvent::removeMonitor(*monitor_);
    } else {
        mainQueue().enqueue([monitor = *monitor_] { NSEvent::removeMonitor(monitor); });
    }
}

}  // namespace quillet
