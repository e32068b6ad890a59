// The accept shortcuts' actions and the display resets. Until their bodies land each records
// that it was called and does nothing else.
#include "completion/manager/completion_manager.h"

namespace quillet {

CompletionManager::AcceptShortcutActions CompletionManager::makeAcceptShortcutActions(
    std::weak_ptr<CompletionManager> manager) {
    return {[manager] { startAcceptTask(manager, false); }, [manager] { startAcceptTask(manager, true); },
            [] { passTabToFrontmostApplication(); }, [manager] { startRevealWordAlternativesTask(manager); }};
}

ShortcutManager::IndexedAction CompletionManager::makeIndexedAcceptAction(std::weak_ptr<CompletionManager> manager,
                                                                          CompletionResult result) {
    return [manager, result](int index) { startIndexedAcceptTask(manager, index, result); };
}

ShortcutManager::Action CompletionManager::makeCancelAction(std::weak_ptr<CompletionManager> /*manager*/) {
    return [] {};
}

void CompletionManager::startAcceptTask(std::weak_ptr<CompletionManager> manager, bool /*nextWord*/) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("startAcceptTask");
}

void CompletionManager::startRevealWordAlternativesTask(std::weak_ptr<CompletionManager> manager) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock())
        owner->record("startRevealWordAlternativesTask");
}

void CompletionManager::startIndexedAcceptTask(std::weak_ptr<CompletionManager> manager, std::int64_t /*index*/,
                                               CompletionResult /*result*/) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("startIndexedAcceptTask");
}

Task<void> CompletionManager::acceptFullCompletionTask(std::weak_ptr<CompletionManager> manager) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("acceptFullCompletionTask");
    co_return;
}

Task<void> CompletionManager::acceptNextWordTask(std::weak_ptr<CompletionManager> manager) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("acceptNextWordTask");
    co_return;
}

Task<void> CompletionManager::revealWordAlternativesTask(std::weak_ptr<CompletionManager> manager) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("revealWordAlternativesTask");
    co_return;
}

Task<bool> CompletionManager::acceptIndexedSuggestionTask(std::int64_t /*index*/,
                                                          std::weak_ptr<CompletionManager> manager,
                                                          CompletionResult /*result*/) {
    const std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return true;
    owner->record("acceptIndexedSuggestionTask");
    co_return false;
}

void CompletionManager::passTabToFrontmostApplication() {}

void CompletionManager::revealWordAlternatives() { record("revealWordAlternatives"); }

void CompletionManager::scheduleWordAlternativesReveal(std::optional<NSFont> /*font*/, bool /*isFlipped*/,
                                                       bool /*cursorRectIsFromPreviousCharacter*/, bool /*isRTL*/,
                                                       bool /*replacesBelowCursorPill*/, CGRect /*cursorRect*/) {
    record("scheduleWordAlternativesReveal");
}

void CompletionManager::handleLayoutChange(const std::string& /*notification*/) { record("handleLayoutChange"); }

}  // namespace quillet
