#include "completion/manager/completion_manager.h"

#include <utility>

#include "generation/generation_manager.h"
#include "history/nbt.h"
#include "platform/concurrency/executor.h"
#include "runtime/model.h"

namespace quillet {

CompletionManager::CompletionManager(ModelSpec modelInfo, std::int64_t completionLength)
    : modelSpec(std::move(modelInfo)),
      generationExecutor(std::make_shared<GenerationExecutor>()),
      accessibilityMonitor(std::make_shared<CompletionAccessibilityMonitor>()),
      overlayManager(std::make_shared<CompletionOverlayManager>()),
      shortcutManager(std::make_shared<ShortcutManager>()),
      completionLength_(completionLength) {}

CompletionManager::~CompletionManager() = default;

void CompletionManager::unregisterAllShortcuts() {
    overlayManager->closeAllWindows();
    shortcutManager->unregisterMainShortcuts();
    shortcutManager->unregisterIndexedCompletionShortcuts();
    shortcutManager->unregisterCancelShortcut();
}

void CompletionManager::record(const char* call) {
    recordedCalls_.withLock([&](auto& calls) { calls.emplace_back(call); });
}

void CompletionManager::start() {
    accessibilityMonitor->setCompletionManager(weak_from_this());
    active = true;
    accessibilityMonitor->startMonitoring();
    accessibilityMonitor->restartPolling();
}

void CompletionManager::tearDown() {
    active = false;
    accessibilityMonitor->removeObservers();
    currentCompletionTask.cancel();
    _observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });
    context.withLock([](auto& held) { held.reset(); });
    // A run cancelled before it writes leaves the old table; after writing it skips the
    // callback, which would reach a manager that is going away.
    if (backgroundRefresher && backgroundRefresher->trainingTask) {
        backgroundRefresher->trainingTask->cancel();
        backgroundRefresher->trainingTask.reset();
    }
}

void CompletionManager::startObservingFocusedElement(const AXUIElement& element, std::int32_t pid,
                                                     std::optional<PromptCoordinator::Context> sessionContext) {
    record("startObservingFocusedElement");
    if (sessionContext && sessionContext->appProperties.pid == 0) sessionContext->appProperties.pid = pid;
    context.withLock([&](auto& held) { held = std::move(sessionContext); });
    _observedUIElement.withLock([&](auto& holder) { holder.setValue(element); });
}

void CompletionManager::stopObservingFocusedElement(bool /*clearState*/) {
    record("stopObservingFocusedElement");
    _observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });
    context.withLock([](auto& held) { held.reset(); });
}

void CompletionManager::hideCompletionsForMonitorFocusChange() { record("hideCompletionsForMonitorFocusChange"); }

void CompletionManager::hideCompletionsForMonitorFieldRejection() { record("hideCompletionsForMonitorFieldRejection"); }

void CompletionManager::hideTextMirrorWindow() {
    record("hideTextMirrorWindow");
    mainQueue().enqueue([weak = weak_from_this()] {
        const std::shared_ptr<CompletionManager> manager = weak.lock();
        if (!manager) return;
        const auto& window = manager->overlayManager->textMirrorWindow;
        if (window && window->isVisible()) window->orderOut(nullptr);
    });
}

void CompletionManager::showGoogleDocsEnableAccessibilityPrompt(const CGRect& fieldFrame,
                                                                std::optional<CGRect> windowFrame) {
    overlayManager->showGoogleDocsEnableAccessibilityPrompt(fieldFrame, windowFrame);
}

void CompletionManager::hideGoogleDocsEnableAccessibilityPrompt() {
    const auto& window = overlayManager->googleDocsEnableAccessibilityWindow;
    if (window && window->isVisible()) window->orderOut(nullptr);
}

void CompletionManager::setAccessoryButtonAlpha(double alpha) {
    const auto& window = overlayManager->accessoryButtonsWindow;
    if (window) window->contentViewController().mainButton().setAlphaValue(alpha);
}

void CompletionManager::restartMonitoringFrontmostApplication() {
    ++restartCount_;
    record("restartMonitoringFrontmostApplication");
    accessibilityMonitor->resume(CompletionAccessibilityMonitor::MonitoringSuspensionReason::battery);
}

}  // namespace quillet
