// CompletionManager: follows the focused field and completes in it with one model. In this
// form it keeps what it was built for, its focus tracking, its overlay windows, when
// completions are off and the field session the focus tracking starts and ends; the session's
// hides, stops and restarts are recorded, and the completion work arrives with the manager
// itself. Its state belongs to CompletionManagerActor, except the locked and atomic fields,
// which any thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "foundation/concurrency/release_deferred_to_main_thread.h"
#include "foundation/concurrency/task_holder.h"
#include "foundation/date.h"
#include "foundation/locked.h"
#include "generation/generation_executor.h"
#include "models/model_description.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/accessibility/ax_ui_element.h"
#include "prompt/prompt_coordinator.h"

namespace quillet {

class GenerationManager;

class CompletionManager : public std::enable_shared_from_this<CompletionManager> {
public:
    CompletionManager(ModelSpec modelInfo, std::int64_t completionLength);
    ~CompletionManager();

    const ModelSpec& modelInfo() const { return modelSpec; }
    std::int64_t completionLength() const { return completionLength_; }

    // The model and its generation. The spec the model is loaded from, kept for the manager's
    // life; the prompt coordinator that sizes the prompt (none until one is built for the
    // manager); the executor every call into the generation manager runs on.
    const ModelSpec modelSpec;
    std::shared_ptr<PromptCoordinator> promptCoordinator;
    const std::shared_ptr<GenerationExecutor> generationExecutor;
    // The generation manager, built on first need and kept until the model resources are
    // released; none when no model or no context can be had. On CompletionManagerActor.
    std::shared_ptr<GenerationManager> generationManager();

    // The person turned completions on by hand; the battery settings then leave the focus
    // tracking running.
    bool userForceActivatedCompletions = false;
    const std::shared_ptr<CompletionAccessibilityMonitor> accessibilityMonitor;

    // The manager runs.
    std::atomic<bool> active{false};
    // The current field session's prompt context and element; none between sessions.
    Locked<std::optional<PromptCoordinator::Context>> context;
    Locked<ReleaseDeferredToMainThread<AXUIElement>> _observedUIElement;
    std::atomic<bool> isMirrorModeActive{false};
    // The running completion-cycle task, or a waiting field's pending start.
    TaskHolder<void> currentCompletionTask;

    // Completions are off everywhere until this date.
    Locked<std::optional<Date>> allCompletionsDisabledUntil;
    // Automatic completion is off until the date for a bundle identifier, or for a page under
    // "domain:" followed by its normalised host. Past dates stay and count as absent.
    Locked<std::map<std::string, Date>> applicationsTemporarilyInadmissibleForAutomaticCompletion;
    // Its windows are touched on the main thread only.
    const std::shared_ptr<CompletionOverlayManager> overlayManager;

    // Points the monitor at this manager, marks it active and starts the focus tracking. From
    // CompletionManagerActor.
    void start();
    // Teardown: the monitor's observers and tasks go.
    void stop();

    // The field session: observing the field with its context, and ending it (removing the
    // session's observers and state). The monitor always passes true.
    void startObservingFocusedElement(const AXUIElement& element, std::int32_t pid,
                                      std::optional<PromptCoordinator::Context> sessionContext);
    void stopObservingFocusedElement(bool clearState);

    // Hide the suggestion shown for the field, the session going on.
    void hideCompletionsForMonitorFocusChange();
    void hideCompletionsForMonitorFieldRejection();
    // Puts the text mirror window's ordering out on the main queue.
    void hideTextMirrorWindow();

    // Ends the battery suspension of the focus tracking (which goes on with the frontmost
    // application unless it is suspended for another reason).
    void restartMonitoringFrontmostApplication();
    int restartCount() const { return restartCount_.load(); }

    // What the focus tracking asked of this form, in order, by operation name.
    std::vector<std::string> recordedCalls() const { return recordedCalls_.value(); }
    void clearRecordedCalls() {
        recordedCalls_.withLock([](auto& calls) { calls.clear(); });
    }

private:
    void record(const char* call);

    std::int64_t completionLength_;
    // The built generation manager (CompletionManagerActor).
    std::shared_ptr<GenerationManager> _generationManager;
    std::atomic<int> restartCount_{0};
    Locked<std::vector<std::string>> recordedCalls_;
};

}  // namespace quillet
