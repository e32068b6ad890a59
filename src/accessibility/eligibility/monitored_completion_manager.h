// MonitoredCompletionManager: the completion manager as the focus tracking, the eligibility
// checks and the prefetch reach it. The manager lies above this folder and implements it, so
// nothing here includes the completion manager or its overlay windows.
//
// The fields here are the ones the main thread reads or writes besides the manager's own
// executor; each sits in a lock box (an atomic for a flag), taken for one read or write and
// never across a call. Everything else belongs to CompletionManagerActor.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "foundation/date.h"
#include "foundation/locked.h"
#include "models/model_description.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/appkit/cg_image.h"
#include "platform/concurrency/release_deferred_to_main_thread.h"
#include "platform/concurrency/task_holder.h"
#include "platform/geometry.h"
#include "platform/net/url.h"
#include "prompt/prompt_chunk.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_templates.h"
#include "runtime/tokenizer_protocol.h"

namespace quillet {

class GenerationExecutor;
class GenerationManager;

// Everything the forced activation hands over when it starts a field session.
struct FieldSessionStart {
    AXUIElement element{};
    std::int32_t pid = 0;
    std::optional<URL> pageURL{};
    std::optional<std::string> domain{};  // the typing context
    std::optional<std::string> screenshotText{};
    std::optional<CGImage> screenshotImage{};
    std::vector<std::string> previousUserInputs{};
    std::set<std::string> activationLanguagesBeingWritten{};
    std::optional<std::string> pasteboardText{};
    std::optional<PromptCoordinator::Context::TextFieldProperties> textFieldProperties{};
    std::optional<CursorAttributes> cursorAttributes{};
    bool userForceActivated = false;
    double focusStart = 0;  // media-clock seconds
    bool omitFirstDisplayTelemetry = false;
    std::optional<std::string> ocrOutcome{};
    bool modelColdLoad = false;
};

class MonitoredCompletionManager {
public:
    virtual ~MonitoredCompletionManager() = default;

    // ---- Shared with the main thread ---------------------------------------------------------

    // The manager is started: set by the start, cleared by the teardown and the destruction.
    std::atomic<bool> active{false};
    // The current field session's prompt context and element; none between sessions.
    Locked<std::optional<PromptCoordinator::Context>> context;
    Locked<ReleaseDeferredToMainThread<AXUIElement>> _observedUIElement;
    // The field is served through the text mirror.
    std::atomic<bool> isMirrorModeActive{false};
    // Completions are off everywhere until this date.
    Locked<std::optional<Date>> allCompletionsDisabledUntil;
    // Automatic completion is off until the date for a bundle identifier, or for a page under
    // "domain:" followed by its normalised host. Past dates stay and count as absent.
    Locked<std::map<std::string, Date>> applicationsTemporarilyInadmissibleForAutomaticCompletion;
    // The running completion-cycle task, or a waiting field's pending start; storing a new one
    // cancels the old.
    TaskHolder<void> currentCompletionTask;

    // ---- The field session (CompletionManagerActor) -------------------------------------------

    // The model the manager serves (immutable).
    virtual const ModelSpec& modelInfo() const = 0;
    // The prompt coordinator the prefetch sizes the prefix with; none in a manager without one.
    virtual std::shared_ptr<PromptCoordinator> prefetchPromptCoordinator() const = 0;

    // Starts the field session from what the activation gathered.
    virtual void startObservingFocusedElement(const FieldSessionStart& sessionStart) = 0;
    // Ends the field session (the session's observers and state go). The monitor passes true.
    virtual void stopObservingFocusedElement(bool fieldLost) = 0;
    // Hide the suggestion shown for the field, the session going on.
    virtual void hideCompletionsForMonitorFocusChange() = 0;
    virtual void hideCompletionsForMonitorFieldRejection() = 0;
    // Puts the text mirror window's ordering out on the main queue.
    virtual void hideTextMirrorWindow() = 0;

    // ---- The prefetch (CompletionManagerActor unless said) ------------------------------------

    // Whether a generation manager is built already (none is built by asking).
    virtual bool hasGenerationManager() const = 0;
    // The generation manager, built now when there is none; none without a model.
    virtual std::shared_ptr<GenerationManager> generationManager() = 0;
    // The executor every call into the generation manager runs on (immutable).
    virtual std::shared_ptr<GenerationExecutor> prefetchGenerationExecutor() const = 0;
    // On the generation executor: loads the tokens into the cache; never throws (a cancelled or
    // failed load leaves the cache unchanged or reset).
    virtual void prefillPrompt(GenerationManager& generationManager, std::span<const std::int32_t> tokens,
                               const std::optional<std::vector<PCH>>& chunkMap) = 0;
    // Whether the prefetch loads the prompt's beginning into the cache before typing.
    virtual bool prefetchPrefillEnabled() const = 0;
    // The prefetch state for a signpost: counts only, never the texts.
    virtual std::string prefetchState(std::span<const std::int32_t> tokens, bool generationManagerGiven,
                                      const std::vector<std::string>& previousUserInputs,
                                      const std::optional<std::vector<PCH>>& chunkMap) const = 0;

    // The manager's two context builders (they read no manager state; any thread).
    // The general-information block, cut to maxTokens when given.
    virtual std::vector<std::int32_t> environmentContext(Date date,
                                                         const PromptCoordinator::Context::AppProperties& app,
                                                         bool omitPersonalLines, std::optional<std::int64_t> maxTokens,
                                                         TokenizerProtocol& tokenizer,
                                                         const PromptTemplates& templates) const = 0;
    // The four phase-1 sections within their budgets.
    virtual PromptCoordinator::Context::P1S contextExtras(
        const std::vector<std::string>& previousUserInputs, const std::vector<std::int32_t>& pasteboardTokens,
        const std::vector<std::int32_t>& screenshotTokens, const std::vector<std::int32_t>& environmentTokens,
        const std::vector<std::int32_t>& environmentHeadingTokens, TokenizerProtocol& tokenizer,
        const PromptTemplates& templates, std::int64_t maxScreenshotTokens) const = 0;

    // ---- The overlay windows the checks drive (main thread) -----------------------------------

    // Shows the document editor's accessibility prompt beside the field.
    virtual void showGoogleDocsEnableAccessibilityPrompt(const CGRect& fieldFrame,
                                                         std::optional<CGRect> windowFrame) = 0;
    // Orders the prompt out when it is shown.
    virtual void hideGoogleDocsEnableAccessibilityPrompt() = 0;
    // The accessory button's main button: 1.0 while completing, else 0.5.
    virtual void setAccessoryButtonAlpha(double alpha) = 0;
};

}  // namespace quillet
