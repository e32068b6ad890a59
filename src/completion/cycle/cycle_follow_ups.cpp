// The small jobs an update cycle leaves behind: follow-up waits, the end-of-run bookkeeping
// and the hand-offs it does not wait for.
#include <memory>
#include <optional>
#include <string>

#include "completion/manager/completion_manager.h"

namespace quillet {

Task<void> CompletionManager::recheckClearedField(std::weak_ptr<CompletionManager> manager, CGRect /*fieldFrame*/) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("recheckClearedField");
    co_return;
}

Task<void> CompletionManager::rerunCycleAfterPause(std::weak_ptr<CompletionManager> manager) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("rerunCycleAfterPause");
    co_return;
}

Task<void> CompletionManager::rerunCycleWhenFrameSettles(std::weak_ptr<CompletionManager> manager,
                                                         CGRect /*visibleFieldFrame*/) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("rerunCycleWhenFrameSettles");
    co_return;
}

Task<void> CompletionManager::awaitDecodeOrTimeout(std::weak_ptr<CompletionManager> manager,
                                                   std::optional<TaskHandle<InFlightDecode::Outcome>> /*task*/,
                                                   double /*timeoutMs*/, AXUIElement /*element*/) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("awaitDecodeOrTimeout");
    co_return;
}

void CompletionManager::recordCycleCursorAttributes(std::uint64_t /*token*/, bool /*skippedUnsettled*/,
                                                    bool /*skippedForFollowUp*/,
                                                    std::optional<CursorAttributes> /*attributes*/) {
    record("recordCycleCursorAttributes");
}

bool CompletionManager::detectTextDeletion(const CursorAttributes& /*previous*/, const CursorAttributes& /*current*/) {
    return false;
}

void CompletionManager::updateSnapshotFieldFrame(CursorAttributes /*attributes*/, CGRect /*fieldFrame*/) {}

void CompletionManager::recordInputForHistory() {}

void CompletionManager::alignCaretLineOnMain(AXUIElement /*element*/, CGRect /*caretRect*/, NSFont /*font*/,
                                             std::optional<std::uint32_t> /*windowNumber*/,
                                             std::string /*bundleIdentifier*/, std::int64_t /*textLength*/) {}

void CompletionManager::showAccessoryButtonOnMain(CGRect /*fieldFrame*/, std::optional<CGRect> /*containerFrame*/) {
    record("showAccessoryButtonOnMain");
}

}  // namespace quillet
