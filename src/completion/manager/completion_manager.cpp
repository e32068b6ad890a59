#include "completion/manager/completion_manager.h"

#include <utility>

namespace quillet {

CompletionManager::CompletionManager(ModelSpec modelInfo, std::int64_t completionLength)
    : accessibilityMonitor(std::make_shared<CompletionAccessibilityMonitor>()),
      overlayManager(std::make_shared<CompletionOverlayManager>()),
      modelInfo_(std::move(modelInfo)),
      completionLength_(completionLength) {}

void CompletionManager::restartMonitoringFrontmostApplication() {
    ++restartCount_;
    accessibilityMonitor->resume(CompletionAccessibilityMonitor::MonitoringSuspensionReason::battery);
}

}  // namespace quillet
