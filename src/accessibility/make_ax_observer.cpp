#include "accessibility/make_ax_observer.h"

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/run_loop.h"

namespace quillet {

std::optional<AXObserver> makeAXObserver(pid_t pid, const std::vector<AXObserverRegistration>& registrations,
                                         AXObserverCallback callback, std::weak_ptr<void> owner) {
    if (registrations.empty()) return std::nullopt;
    AXObserver observer;
    (void)AXObserverCreate(pid, std::move(callback), observer);
    if (!observer) {
        auto& capture = DLS::shared();
        if (capture.isCapturing()) {
            capture.append("AXObserver", "no observer for process " + std::to_string(pid) + " with " +
                                             std::to_string(registrations.size()) + " registrations");
        }
        return std::nullopt;
    }
    for (const auto& [element, notification] : registrations) {
        const AXError error = AXObserverAddNotification(observer, element, notification, owner);
        if (error != kAXErrorSuccess) {
            Log::log(LogLevel::warning,
                     "error " + std::to_string(static_cast<int>(error)) + " when registering for " + notification);
        }
    }
    // Added on a later main-queue turn, so a caller on the main thread finishes its set-up
    // before the first notification arrives.
    mainQueue().enqueue([source = AXObserverGetRunLoopSource(observer)] {
        if (source->isValid()) CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    });
    return observer;
}

}  // namespace quillet
