#include "completion/manager/completion_manager.h"

#include <utility>

#include "completion/manager/completion_manager_collaborators.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/global_keystroke_monitor.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "generation/generation_manager.h"
#include "history/personalization_trainer.h"
#include "history/training_data_collector.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "sync/cloud_sync_coordinator.h"
#include "ui/global_event_monitor.h"

namespace quillet {

namespace {

constexpr double kDefaultPasteDelay = 0.01;
constexpr double kDefaultPasteboardRestoreDelay = 0.4;

std::int64_t storedMaxResultsToShow() {
    return MainAppPreferences::sharedInstance()
        .storedInt(CompletionManagerPreferenceKeys::maxResultsToShow)
        .value_or(1);
}

std::shared_ptr<CompletionInserter> makeInserter() {
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    return std::make_shared<CompletionInserter>(
        preferences.storedDouble(CompletionManagerPreferenceKeys::pasteDelay).value_or(kDefaultPasteDelay),
        preferences.storedDouble(CompletionManagerPreferenceKeys::pasteboardRestoreDelay)
            .value_or(kDefaultPasteboardRestoreDelay));
}

// The shipped call in every collaborator a caller left empty.
CompletionManager::Collaborators withShippedCalls(CompletionManager::Collaborators handedIn) {
    CompletionManager::Collaborators shipped = CompletionManager::shippedCollaborators();
    if (!handedIn.cursorAttributesReader) handedIn.cursorAttributesReader = std::move(shipped.cursorAttributesReader);
    if (!handedIn.decodeJob) handedIn.decodeJob = std::move(shipped.decodeJob);
    if (!handedIn.generate) handedIn.generate = std::move(shipped.generate);
    if (!handedIn.accept) handedIn.accept = std::move(shipped.accept);
    if (!handedIn.wordAlternativesLookup) handedIn.wordAlternativesLookup = std::move(shipped.wordAlternativesLookup);
    return handedIn;
}

}  // namespace

CompletionManager::Collaborators CompletionManager::shippedCollaborators() {
    Collaborators shipped;
    shipped.cursorAttributesReader =
        [](const AXUIElement& element, std::string_view bundleIdentifier, bool isGoogleDocs,
           TS::ExtractionCache* extractionCache, const std::optional<PredictedTerminalInput>& predictedTerminalInput,
           const std::optional<TS::ExtractionResult>& terminalOverride, bool fieldReaderEnabled) {
            return buildCursorAttributes(element, bundleIdentifier, isGoogleDocs, extractionCache,
                                         predictedTerminalInput, terminalOverride, fieldReaderEnabled);
        };
    shipped.decodeJob = [](CompletionManager& manager, CursorAttributes attributes, std::uint64_t cycle,
                           std::uint64_t token, bool allowsPreloadDeferral, bool textWasDeleted) {
        return manager.runDecodeJob(std::move(attributes), static_cast<std::int64_t>(cycle), token,
                                    allowsPreloadDeferral, textWasDeleted);
    };
    shipped.generate = [](GenerationManager& engine, const GenerationManager::GenerateRequest& request) {
        return engine.generate(request);
    };
    shipped.accept = [](CompletionManager& manager, std::int64_t completionIndex, bool preferDisplayed, bool nextWord,
                        std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                        std::optional<CompletionResult> result) {
        return manager.accept(completionIndex, preferDisplayed, nextWord, wordAlternativeIndex, acceptsCompletion,
                              std::move(result));
    };
    shipped.wordAlternativesLookup = [](CompletionManager& manager) { return manager.waitForWordAlternativesReveal(); };
    return shipped;
}

// The collaborators come after the settings, in the initialiser's order; create loads the
// model before any of them is made, so a failed load makes no window, shortcut or task.
CompletionManager::CompletionManager(ModelSpec modelInfo, std::int64_t completionLength)
    : CompletionManager(std::move(modelInfo), completionLength, Collaborators{}) {}

CompletionManager::CompletionManager(ModelSpec modelInfo, std::int64_t completionLength, Collaborators handedIn)
    : collaborators(std::make_shared<const Collaborators>(withShippedCalls(std::move(handedIn)))),
      maxResultsToShow(storedMaxResultsToShow()),
      modelSpec(std::move(modelInfo)),
      generationExecutor(std::make_shared<GenerationExecutor>()),
      accessibilityMonitor(std::make_shared<CompletionAccessibilityMonitor>()),
      overlayManager(std::make_shared<CompletionOverlayManager>()),
      shortcutManager(std::make_shared<ShortcutManager>()),
      completionInserter(makeInserter()),
      latestInput(std::make_shared<Locked<std::optional<Bytes>>>()),
      completionLength_(completionLength) {}

CompletionManager::~CompletionManager() {
    active = false;
    // The session's destruction ends its stream, whose consumer would otherwise wait for ever.
    fieldSession.reset();
    context.withLock([](auto& held) { held.reset(); });
    currentCompletionTask.cancel();
    nsInputMonitor.reset();
    // The tap goes before the monitor: a key-down already queued finds no source.
    if (cgInputMonitor) cgInputMonitor->invalidate();
    cgInputMonitor.reset();
    if (releaseModelResourcesTask) releaseModelResourcesTask->cancel();
    releaseModelResourcesTask.reset();
    // Whatever a late display showed is closed again once the manager is gone. A manager that
    // outlives the runtime (a static at exit) has no main queue left to post to.
    if (!Runtime::installed()) return;
    mainQueue().enqueue(
        [overlays = overlayManager, shortcuts = shortcutManager] { unregisterAllShortcuts(overlays, shortcuts); });
}

std::optional<std::string> CompletionManager::observedBundleIdentifier() const {
    const FieldSession* const session = activeSession();
    return session ? session->field.bundleIdentifier() : std::nullopt;
}

std::optional<std::string> CompletionManager::shownSuggestionText() const {
    const FieldSession* const session = activeSession();
    if (!session || !session->shown.shownDisplay()) return std::nullopt;
    return session->shown.shownDisplay()->truncatedCompletion;
}

void CompletionManager::dropStagedWorkAndTerminalTasks() {
    FieldSession* const session = activeSession();
    if (!session) return;
    session->decode.dropStaged();
    session->insertion.dropPendingEdits();
    session->terminal.cancel();
}

void CompletionManager::unregisterAllShortcuts(const std::shared_ptr<CompletionOverlayManager>& overlayManager,
                                               const std::shared_ptr<ShortcutManager>& shortcutManager) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    overlayManager->closeAllWindows();
    shortcutManager->unregisterMainShortcuts();
    shortcutManager->unregisterIndexedCompletionShortcuts();
    // The cancel shortcut's unregistering clears cancelShortcutRegistered, registered or not.
    shortcutManager->unregisterCancelShortcut();
}

void CompletionManager::unregisterAllShortcuts() { unregisterAllShortcuts(overlayManager, shortcutManager); }

void CompletionManager::start() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    active = true;
    accessibilityMonitor->setCompletionManager(weak_from_this());
    accessibilityMonitor->startMonitoring();
    accessibilityMonitor->restartPolling();
}

void CompletionManager::tearDown() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    active = false;
    if (TrainingDataCollector::shared()) {
        (void)Task<void>::detached([]() -> Task<void> {
            if (const std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared())
                co_await collector->persistDirtySnapshots();
            co_await on(mainQueue());
            if (const std::shared_ptr<CloudSyncCoordinator> sync = CloudSyncCoordinator::shared())
                sync->requestPump(true);
        });
    }
    // A run cancelled before it writes leaves the old table; after writing it skips the
    // callback, which would reach a manager that is going away.
    if (backgroundRefresher && backgroundRefresher->trainingTask) {
        backgroundRefresher->trainingTask->cancel();
        backgroundRefresher->trainingTask.reset();
    }
    accessibilityMonitor->removeObservers();
    stopInputEvents();
    currentCompletionTask.cancel();
    if (releaseModelResourcesTask) releaseModelResourcesTask->cancel();
    releaseModelResourcesTask.reset();
    // The session's observers, monitors, tasks and records go with it, an anchored decode job too.
    fieldSession.reset();
    correctionMemo = ACS::CMM{};
    _observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });
    context.withLock([](auto& held) { held.reset(); });
    // The manager outlives the main queue's turn, so what this posted there finds it.
    mainQueue().enqueue([keep = shared_from_this()] {});
}

void CompletionManager::stopInputEvents() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    stopKeystrokeInput();
    // An anchored job is the confirmed line's decode: it stays.
    FieldSession* const session = activeSession();
    if (session) session->decode.cancelPreload();
    dropStagedWorkAndTerminalTasks();
    if (cgInputMonitor) cgInputMonitor->invalidate();
    cgInputMonitor.reset();
    nsInputMonitor.reset();
}

void CompletionManager::startObservingFocusedElement(const AXUIElement& element, std::int32_t pid,
                                                     std::optional<PromptCoordinator::Context> sessionContext) {
    if (sessionContext && sessionContext->appProperties.pid == 0) sessionContext->appProperties.pid = pid;
    context.withLock([&](auto& held) { held = std::move(sessionContext); });
    _observedUIElement.withLock([&](auto& holder) { holder.setValue(element); });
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
    accessibilityMonitor->resume(CompletionAccessibilityMonitor::MonitoringSuspensionReason::battery);
}

}  // namespace quillet
