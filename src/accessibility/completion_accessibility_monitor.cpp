#include "accessibility/completion_accessibility_monitor.h"

#include <utility>

#include "accessibility/make_ax_observer.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

CompletionAccessibilityMonitor::CompletionAccessibilityMonitor() = default;

CompletionAccessibilityMonitor::~CompletionAccessibilityMonitor() {
    // The token leaves the workspace's centre with the state; the tasks hold the monitor weakly
    // and would only sleep on.
    state_.withLock([](State& s) {
        if (s.focusedElementPollingTask) s.focusedElementPollingTask->cancel();
        if (s.activationTask) s.activationTask->cancel();
    });
}

void CompletionAccessibilityMonitor::setCompletionManager(std::weak_ptr<MonitoredCompletionManager> manager) {
    state_.withLock([&](State& s) { s.completionManager = std::move(manager); });
}

std::shared_ptr<MonitoredCompletionManager> CompletionAccessibilityMonitor::completionManager() const {
    return state_.withLock([](const State& s) { return s.completionManager.lock(); });
}

AXObserverCallback CompletionAccessibilityMonitor::applicationObserverCallback() {
    return ownerTrampoline<CompletionAccessibilityMonitor>(
        [](CompletionAccessibilityMonitor& monitor, const AXObserver& observer, const AXUIElement& element,
           const std::string& notification) { monitor.focusedElementChanged(observer, element, notification); });
}

AXObserverCallback CompletionAccessibilityMonitor::textFieldObserverCallback() {
    return ownerTrampoline<CompletionAccessibilityMonitor>(
        [](CompletionAccessibilityMonitor& monitor, const AXObserver& observer, const AXUIElement& element,
           const std::string& notification) { monitor.handleTextFieldNotification(observer, element, notification); });
}

bool CompletionAccessibilityMonitor::isStickyField(const AXUIElement& element,
                                                   std::optional<std::string_view> bundleIdentifier) const {
    // The signature reads the element: outside the lock.
    const std::optional<StickyFieldSignature> signature =
        bundleIdentifier ? fieldSignature(element, *bundleIdentifier) : std::nullopt;
    return state_.withLock([&](const State& s) {
        for (const StickyForceActivatedField& entry : s.stickyForceActivatedFields) {
            if (CFEqual(entry.element, element)) return true;
            if (signature && entry.signature && *entry.signature == *signature) return true;
        }
        return false;
    });
}

}  // namespace quillet
