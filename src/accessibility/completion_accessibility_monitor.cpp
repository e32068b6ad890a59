#include "accessibility/completion_accessibility_monitor.h"

namespace quillet {

void CompletionAccessibilityMonitor::suspend(MonitoringSuspensionReason reason) {
    suspensionReasons_.withLock([&](auto& reasons) { reasons.insert(reason); });
}

void CompletionAccessibilityMonitor::resume(MonitoringSuspensionReason reason) {
    suspensionReasons_.withLock([&](auto& reasons) { reasons.erase(reason); });
}

}  // namespace quillet
