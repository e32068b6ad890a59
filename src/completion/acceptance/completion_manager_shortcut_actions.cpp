// The accept shortcuts' actions, the display's reset on a layout change and the main-thread
// task bodies of the shortcut handlers.
#include <string>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/locked.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/cg_event.h"
#include "platform/events/cg_event_post.h"
#include "platform/events/key_codes.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

using WeakBox = std::shared_ptr<const std::weak_ptr<CompletionManager>>;

// One box per registration: the actions of one display share it, and nothing else keeps it.
WeakBox makeWeakBox(std::weak_ptr<CompletionManager> manager) {
    return std::make_shared<const std::weak_ptr<CompletionManager>>(std::move(manager));
}

Task<void> callAccept(CompletionManager& manager, std::int64_t completionIndex, bool preferDisplayed, bool nextWord,
                      std::optional<CompletionManager::CompletionResult> result, std::int64_t wordAlternativeIndex = 0,
                      bool acceptsCompletion = true) {
    co_await manager.collaborators->accept(manager, completionIndex, preferDisplayed, nextWord, wordAlternativeIndex,
                                           acceptsCompletion, std::move(result));
}

}  // namespace

CompletionManager::AcceptShortcutActions CompletionManager::makeAcceptShortcutActions(
    std::weak_ptr<CompletionManager> manager) {
    const WeakBox box = makeWeakBox(std::move(manager));
    return {[box] { startAcceptTask(*box, false); }, [box] { startAcceptTask(*box, true); },
            [] { passTabToFrontmostApplication(); }, [box] { startRevealWordAlternativesTask(*box); }};
}

ShortcutManager::IndexedAction CompletionManager::makeIndexedAcceptAction(std::weak_ptr<CompletionManager> manager,
                                                                          CompletionResult result) {
    const WeakBox box = makeWeakBox(std::move(manager));
    auto captured = std::make_shared<const CompletionResult>(std::move(result));
    return [box, captured](int index) { startIndexedAcceptTask(*box, index, *captured); };
}

ShortcutManager::Action CompletionManager::makeCancelAction(std::weak_ptr<CompletionManager> manager) {
    const WeakBox box = makeWeakBox(std::move(manager));
    return [box] {
        (void)Task<void>::spawn(mainQueue(),
                                [weak = *box]() -> Task<void> { (void)co_await applyEscapeBehaviorTask(weak); });
    };
}

void CompletionManager::startAcceptTask(std::weak_ptr<CompletionManager> manager, bool nextWord) {
    (void)Task<void>::spawn(mainQueue(), [manager = std::move(manager), nextWord]() -> Task<void> {
        if (nextWord) {
            co_await acceptNextWordTask(manager);
        } else {
            co_await acceptFullCompletionTask(manager);
        }
    });
}

void CompletionManager::startRevealWordAlternativesTask(std::weak_ptr<CompletionManager> manager) {
    (void)Task<void>::spawn(
        mainQueue(), [manager = std::move(manager)]() -> Task<void> { co_await revealWordAlternativesTask(manager); });
}

void CompletionManager::startIndexedAcceptTask(std::weak_ptr<CompletionManager> manager, std::int64_t index,
                                               CompletionResult result) {
    (void)Task<void>::spawn(mainQueue(),
                            [manager = std::move(manager), index, result = std::move(result)]() -> Task<void> {
                                (void)co_await acceptIndexedSuggestionTask(index, manager, result);
                            });
}

Task<void> CompletionManager::acceptFullCompletionTask(std::weak_ptr<CompletionManager> manager) {
    std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    co_await callAccept(*owner, 0, true, false, std::nullopt);
}

Task<void> CompletionManager::acceptNextWordTask(std::weak_ptr<CompletionManager> manager) {
    std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    co_await callAccept(*owner, 0, true, true, std::nullopt);
}

Task<void> CompletionManager::revealWordAlternativesTask(std::weak_ptr<CompletionManager> manager) {
    const std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    owner->revealWordAlternatives();
}

Task<bool> CompletionManager::acceptIndexedSuggestionTask(std::int64_t index, std::weak_ptr<CompletionManager> manager,
                                                          CompletionResult result) {
    std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return true;
    co_await callAccept(*owner, index, false, false, std::move(result));
    co_return false;
}

Task<bool> CompletionManager::chooseWordAlternativeTask(std::weak_ptr<CompletionManager> manager, std::int64_t index) {
    std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return true;
    // The word of the shown list: no listed completion and no captured result.
    co_await callAccept(*owner, 0, true, false, std::nullopt, index, false);
    co_return false;
}

Task<bool> CompletionManager::applyEscapeBehaviorTask(std::weak_ptr<CompletionManager> manager) {
    std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return true;
    co_await on(CompletionManagerActor::shared());
    owner->applyEscapeBehavior();
    co_await on(mainQueue());
    co_return false;
}

void CompletionManager::passTabToFrontmostApplication() {
    const std::shared_ptr<NSRunningApplication> frontmost = NSWorkspace::shared().frontmostApplication();
    if (!frontmost) return;
    const std::shared_ptr<NSRunningApplication> current = NSRunningApplication::current();
    if (current && current->processIdentifier() == frontmost->processIdentifier()) return;
    const std::optional<CGEventSource> source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    if (!source) return;
    std::optional<CGEvent> down = CGEventCreateKeyboardEvent(&*source, kVK_Tab, true);
    std::optional<CGEvent> up = CGEventCreateKeyboardEvent(&*source, kVK_Tab, false);
    if (!down || !up) return;
    // A held modifier (the Option of Option-Tab) must not turn the Tab into another key.
    CGEventSetFlags(*down, 0);
    CGEventSetFlags(*up, 0);
    CGEventPostToPid(frontmost->processIdentifier(), *down);
    CGEventPostToPid(frontmost->processIdentifier(), *up);
}

void CompletionManager::handleLayoutChange(const std::string& notification) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    // The notification's name only: nothing of the field's text.
    if (const FieldSession* const session = activeSession();
        session && session->shown.showsSuggestion() && DLS::shared().isCapturing())
        DLS::shared().append(DLS::kEventLabel, "Layout changed (" + notification + "): suggestion dropped");
    currentCompletionTask.cancel();
    ++latestUpdateCycleToken;
    clearDisplayedCompletion(true);
    hideTextMirrorOnMainQueue();
    hideAccessoryButtonOnMainQueue();
}

}  // namespace quillet
