// Hiding and clearing the shown suggestion: the manager's half on CompletionManagerActor, the
// window half on the main thread.
#include "completion/manager/completion_manager.h"

namespace quillet {

void CompletionManager::hideOverlayAndShortcuts(std::uint64_t /*epoch*/, bool /*unregisterMainShortcuts*/) {
    record("hideOverlayAndShortcuts");
}

void CompletionManager::hideDisplayedSuggestion() { record("hideDisplayedSuggestion"); }

void CompletionManager::hideSuggestionWindowsForEpoch(std::uint64_t /*epoch*/) {
    record("hideSuggestionWindowsForEpoch");
}

void CompletionManager::noteKeystroke() { record("noteKeystroke"); }

void CompletionManager::hideTextMirrorOnMainQueue() { record("hideTextMirrorOnMainQueue"); }

void CompletionManager::hideSmartInsertWarningOnMainQueue() { record("hideSmartInsertWarningOnMainQueue"); }

void CompletionManager::hideFieldPromptWindowsOnMainQueue() { record("hideFieldPromptWindowsOnMainQueue"); }

void CompletionManager::hideAccessoryButtonOnMainQueue() { record("hideAccessoryButtonOnMainQueue"); }

void CompletionManager::hideTextMirror(CompletionManager& manager) { manager.record("hideTextMirror"); }

void CompletionManager::hideSmartInsertWarning(CompletionManager& manager) { manager.record("hideSmartInsertWarning"); }

void CompletionManager::hideFieldPromptWindows(CompletionManager& manager) { manager.record("hideFieldPromptWindows"); }

void CompletionManager::hideAccessoryButton(CompletionManager& manager) { manager.record("hideAccessoryButton"); }

}  // namespace quillet
