#include "completion/manager/completion_manager.h"

#include <utility>

namespace quillet {

CompletionManager::CompletionManager(ModelSpec spec, std::int64_t completionLength)
    : accessibilityMonitor(std::make_shared<CompletionAccessibilityMonitor>()),
      spec_(std::move(spec)),
      completionLength_(completionLength) {}

void CompletionManager::restartMonitoringFrontmostApplication() {
    ++restartCount_;
    accessibilityMonitor->resume(CompletionAccessibilityMonitor::MonitoringSuspensionReason::battery);
}

}  // namespace quillet
