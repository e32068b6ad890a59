// CompletionManager: follows the focused field and completes in it with one model, one manager
// per loaded model. It owns the model and what is built on it, the observation of the field,
// the typed-key stream, the staged and running results, the acceptance bookkeeping, the
// terminal state and its collaborators: the overlay windows, the accept shortcuts, the
// inserter and the focus tracking. Its state belongs to CompletionManagerActor, except the
// locked and atomic fields (the ones the main thread touches), which any thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "completion/acceptance/completion_inserter.h"
#include "completion/cycle/decode_decisions.h"
#include "completion/cycle/previous_completion_reuse.h"
#include "completion/cycle/suggestion_episode_tracker.h"
#include "completion/manager/completion_records.h"
#include "completion/manager/field_session.h"
#include "completion/manager/previous_input_language_recheck.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/typed_key.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/terminal_support.h"
#include "foundation/bytes.h"
#include "foundation/date.h"
#include "foundation/locked.h"
#include "foundation/text/script_segmenters.h"
#include "generation/generation_executor.h"
#include "models/managed_completion_manager.h"
#include "models/model_description.h"
#include "platform/accessibility/ax_observer_deferred_release.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_font.h"
#include "platform/concurrency/async_stream.h"
#include "platform/concurrency/release_deferred_to_main_thread.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/task_holder.h"
#include "platform/net/url.h"
#include "preferences/user_defaults_object_type.h"
#include "prompt/prompt_chunk.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_templates.h"
#include "runtime/tokenizer_protocol.h"
#include "telemetry/latency/latency_telemetry_cycle_serve_path.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"

namespace quillet {

class CFM;
class CompletionOverlayManager;
struct CompletionManagerCollaborators;
class GenerationManager;
class GlobalEventMonitor;
class Model;
class NSRunningApplication;
class NBT;
class NFM;
template <ObservablePreferenceValue T>
class PreferenceObserver;

// The records (CompletionResult, SR, InFlightDecode, ...) are nested through CompletionManagerRecords.
class CompletionManager : public ManagedCompletionManager,
                          public MonitoredCompletionManager,
                          public CompletionManagerRecords,
                          public std::enable_shared_from_this<CompletionManager> {
public:
    // A manager without a model, prompt coordinator or start-up tasks: its fields at their
    // initial values and its collaborators (tests of the focus tracking use it). create makes
    // the real one.
    CompletionManager(ModelSpec modelInfo, std::int64_t completionLength);
    // The same with the calls it makes to read the field, decode, generate, accept and look up
    // word alternatives (completion_manager_collaborators.h); the shipped one in every call left
    // empty.
    using Collaborators = CompletionManagerCollaborators;
    CompletionManager(ModelSpec modelInfo, std::int64_t completionLength, Collaborators handedIn);
    // The shipped program's calls (completion_manager.cpp).
    static Collaborators shippedCollaborators();
    // Cancels what still runs and has the windows closed and the shortcuts unregistered on the
    // main queue, after the manager itself is gone.
    ~CompletionManager();

    const ModelSpec& modelInfo() const override { return modelSpec; }
    std::int64_t completionLength() const { return completionLength_; }

    // ---- The model, its generation manager and the personalisation trainer ----------------
    // Loads the described model on the calling thread (the main thread) and keeps the load's
    // milliseconds for the first construction's record; builds the prompt coordinator, sets the
    // process's accessibility time-out, makes the collaborators, the trainer (when the shared
    // database exists) and the typing-history collector, and starts the two start-up tasks.
    // None when the model cannot be loaded: one log line names the file and nothing is made.
    static std::shared_ptr<CompletionManager> create(ModelSpec modelInfo, std::optional<std::string> userPrompt);
    static std::shared_ptr<CompletionManager> create(ModelSpec modelInfo, std::optional<std::string> userPrompt,
                                                     Collaborators handedIn);
    // Handed in at construction and never replaced; read on any thread.
    const std::shared_ptr<const Collaborators> collaborators;

    // Candidate sequences searched at once and ranked results kept; the generation manager
    // carries the same limits.
    static constexpr std::int64_t kMaxSearchWidth = 9;
    static constexpr std::int64_t kMaxResultWidth = 9;
    const std::int64_t maxSearchWidth = kMaxSearchWidth;
    const std::int64_t maxResultWidth = kMaxResultWidth;
    // The most ranked completions shown at once (a setting read at creation, 1 when unset).
    const std::int64_t maxResultsToShow;
    // Every accessibility request of the process waits this long for an answer.
    static constexpr float kAccessibilityMessagingTimeout = 1.0f;

    // The description the model is loaded from and the user's prompt, kept for the manager's life;
    // the prompt coordinator that sizes the prompt (none in a manager made without create);
    // the executor every call into the generation manager runs on.
    const ModelSpec modelSpec;
    std::optional<std::string> userPrompt;
    std::shared_ptr<PromptCoordinator> promptCoordinator;
    const std::shared_ptr<GenerationExecutor> generationExecutor;
    // CompletionManagerActor: the loaded model; the milliseconds of a load that no
    // construction has reported yet; the trainer (none without a database).
    std::shared_ptr<Model> model;
    std::optional<double> pendingModelLoadMs;
    std::shared_ptr<NBT> backgroundRefresher;
    // When the cycle last ran its hourly refresh step.
    Date lastRefreshCheck = Date::distantPast();

    // The generation manager, built on first need (loading the model when it is missing) and
    // kept until the model resources are released or training has written a new table; none
    // when no model, context or prompt coordinator can be had, and tried again at the next
    // call. On CompletionManagerActor.
    std::shared_ptr<GenerationManager> generationManager() override;
    // When completions are switched off (and, through releaseIdleModelResources, after the idle
    // delay): the model and what is built on it, the decodes, the results and the terminal tasks
    // go; the next use loads the model again. Nothing on screen is hidden. On the actor.
    void releaseModelResources();
    // Starts a training run when the typing history is on, a model is loaded, the trainer is
    // idle and the model's table is missing or a day old; when the run has written a table the
    // generation manager is dropped, so that the next one loads it. On the actor.
    void trainPersonalisationIfDue();

    // The person turned completions on by hand; the battery settings then leave the focus
    // tracking running.
    bool userForceActivatedCompletions = false;
    const std::shared_ptr<CompletionAccessibilityMonitor> accessibilityMonitor;

    // Its windows are touched on the main thread only.
    const std::shared_ptr<CompletionOverlayManager> overlayManager;

    // Keyboard shortcuts: the suggestion's accept, alternative and Escape hot keys, made with
    // the manager (its two switches read from the settings then). Main thread.
    const std::shared_ptr<ShortcutManager> shortcutManager;
    // Puts accepted text into the other application, with the paste and restore delays read
    // at creation (0.01 and 0.4 seconds when unset).
    const std::shared_ptr<CompletionInserter> completionInserter;
    // Main thread, when a manager is replaced or goes: closes every overlay window, then
    // unregisters the main, the indexed and the cancel shortcuts; cancelShortcutRegistered is
    // false afterwards. Static: the destruction runs it after the manager is gone.
    static void unregisterAllShortcuts(const std::shared_ptr<CompletionOverlayManager>& overlayManager,
                                       const std::shared_ptr<ShortcutManager>& shortcutManager);
    // The repository's call for this manager's two collaborators.
    void unregisterAllShortcuts() override;

    // ---- Enablement ------------------------------------------------------------------------
    // Applications for which "AppOverrides.EnhancedUIPossiblyHelped" was sent by this manager.
    std::set<std::string> enhancedUIPossiblyHelpedBeaconedApps;

    // ---- The field session (CompletionManagerActor) ------------------------------------------
    // The observed field's state: filled by the full start, emptied by the stop and the teardown.
    std::optional<FieldSession> fieldSession;
    // The observed field's session, none between sessions: work that may run between them (a
    // hide, the idle release, the stop of the key stream) skips what it would do to a session.
    FieldSession* activeSession() { return fieldSession ? &*fieldSession : nullptr; }
    const FieldSession* activeSession() const { return fieldSession ? &*fieldSession : nullptr; }
    // What callers outside the completion pipeline read of the session: the observed field's
    // application, and the suggestion text shown last; none between sessions.
    std::optional<std::string> observedBundleIdentifier() const;
    std::optional<std::string> shownSuggestionText() const;
    using KeysInFlight = FieldSession::KeysInFlight;
    TS::ExtractionCache tuiExtractionCache;  // one per manager

    // ---- Results, display and the cycle (CompletionManagerActor unless locked) --------------
    std::uint64_t latestUpdateCycleToken = 0;  // only ever increased
    bool stitchRecomputeInFlight = false;
    // The latest stitch started, numbered, and the delivered keys it was started after: a key
    // delivered since then leaves the stitch's decode to that key's cycle, which starts a new
    // one behind its own display.
    std::uint64_t stitchNumber = 0;
    std::uint64_t stitchKeysAtStart = 0;
    // Every key the monitors deliver, counted on the thread that delivers it.
    const std::shared_ptr<std::atomic<std::uint64_t>> deliveredKeyCount =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    ACS::CMM correctionMemo;
    std::uint64_t displayEpoch = 0;  // only ever increased
    std::optional<Bytes> wordAlternativesBaseLine;
    // The main thread's display routine and reveal read and replace these two.
    Locked<std::optional<PWA>> pendingWordAlternatives;
    Locked<std::optional<TaskHandle<void>>> wordAlternativesRevealTask;
    std::optional<TaskHandle<void>> releaseModelResourcesTask;  // the idle-release timer

    // ---- Keys in flight ------------------------------------------------------------------------
    // How long a key the field does not show as expected is still taken to be on its way.
    static constexpr double kKeyInFlightSeconds = 1.0;
    void noteKeyInFlight(const FTK& key);
    // True when the reading shows every key the person pressed (the record is then dropped),
    // or the last was pressed too long ago to be still on its way.
    bool fieldShowsKeysInFlight(const CursorAttributes& reading);

    // ---- Keystroke stream ----------------------------------------------------------------------
    // The newest typed last line, shared with the keystroke path on the main thread.
    const std::shared_ptr<Locked<std::optional<Bytes>>> latestInput;
    // Made by the first stream start and kept for the next ones; the session holds the stream.
    std::shared_ptr<NFM> nsInputMonitor;
    std::shared_ptr<CFM> cgInputMonitor;

    // ---- Life cycle ------------------------------------------------------------------------------
    // Stops the typed-key stream: the monitors are detached, the stream finished and its
    // consumer cancelled, an unanchored decode job cancelled, the staged result, the pending
    // edits and the terminal tasks dropped, the tap invalidated and both monitors let go.
    // On CompletionManagerActor.
    void stopInputEvents();

    // Marks the manager active, points the monitor at it and starts the focus tracking with its
    // polling. On CompletionManagerActor.
    void start() override;
    // When the repository replaces the manager: observation, the key stream, the tasks (a
    // training run among them) and the field state go; the model, the collaborators and the
    // enablement stay until destruction. The windows and shortcuts are the repository's to
    // close. On CompletionManagerActor.
    void tearDown() override;
    // The focus tracking's name for tearDown.
    void stop() override { tearDown(); }

    // Takes the field and its context as observed, without the session's observers, monitors,
    // key stream or cycle (the focus tracking's tests set a session up with it).
    void startObservingFocusedElement(const AXUIElement& element, std::int32_t pid,
                                      std::optional<PromptCoordinator::Context> sessionContext);
    // Ends the field session: its tasks, observers, monitors, key stream and per-field state
    // go, and the main thread unregisters the session's shortcuts and orders its windows out.
    // fieldLost: focus or the application went away (the accessory button goes too). Safe to
    // call again. On CompletionManagerActor.
    void stopObservingFocusedElement(bool fieldLost) override;

    // Hide the suggestion shown for the field, the session going on.
    void hideCompletionsForMonitorFocusChange() override;
    void hideCompletionsForMonitorFieldRejection() override;
    // Puts the text mirror window's ordering out on the main queue.
    void hideTextMirrorWindow() override;

    // Ends the battery suspension of the focus tracking (which goes on with the frontmost
    // application unless it is suspended for another reason).
    void restartMonitoringFrontmostApplication();
    int restartCount() const { return restartCount_.load(); }

    // ---- The forced activation's hand-over and prefetch (completion_manager_prefetch.cpp) ----

    using FieldSessionStart = quillet::FieldSessionStart;
    // Starts the field session from what the activation gathered: stops the previous one,
    // builds the field's context with its sections, registers the field's, its window's and its
    // application's notifications, switches the mouse monitors and the key stream on and runs
    // the first cycle. Does nothing more than the stop when the manager is inactive, the
    // application is gone or has no bundle identifier, or no generation manager can be had.
    // On CompletionManagerActor.
    void startObservingFocusedElement(const FieldSessionStart& sessionStart) override;
    std::vector<FieldSessionStart> fieldSessionStarts() const { return fieldSessionStarts_.value(); }

    // The general-information block: the date line, the languages and the person's name
    // (unless omitPersonalLines), the application, window title, domain and typing context,
    // in the general-info wrapping; cut to maxTokens when given.
    static std::vector<std::int32_t> environmentContextDescription(
        Date date, const PromptCoordinator::Context::AppProperties& app, bool omitPersonalLines,
        std::optional<std::int64_t> maxTokens, TokenizerProtocol& tokenizer, const PromptTemplates& templates);
    // The four phase-1 sections (earlier inputs, clipboard, screen text, environment) within
    // their budgets, with the earlier-input section's heading, example and footer lengths. The
    // head of a long earlier input goes through the tokenizer's cache.
    static PromptCoordinator::Context::P1S buildContextExtras(
        const std::vector<std::string>& previousUserInputs, const std::vector<std::int32_t>& pasteboardTokens,
        const std::vector<std::int32_t>& screenshotTokens, const std::vector<std::int32_t>& environmentTokens,
        const std::vector<std::int32_t>& environmentHeadingTokens, TokenizerProtocol& tokenizer,
        const PromptTemplates& templates, std::int64_t maxScreenshotTokens);
    // The earlier-input section's budget for a personalisation strength's raw value:
    // raw / 50 × 600 + 200, rounded, within 200 … 800.
    static std::int64_t previousInputTokenBudget(std::int64_t strengthRawValue);
    // Whether a generation manager is built already (none is built by asking).
    bool hasGenerationManager() const override { return _generationManager != nullptr; }
    // Loads the tokens into the generation manager's key-value cache ahead of typing, as the
    // engine's prompt load with its decisions reported (cycle/prefill.cpp). On the generation
    // executor; never throws: a cancelled or failed load leaves the cache unchanged or reset,
    // and a prompt longer than the context is not loaded.
    void prefillPrompt(GenerationManager& generationManager, std::span<const std::int32_t> tokens,
                       const std::optional<std::vector<PCH>>& chunkMap) override;
    // Whether the prefetch loads the prompt's beginning into the cache before typing.
    static bool prefillEnabled();
    static PreferenceObserver<bool>& prefillEnabledSetting();  // default true
    // The message of the prefetch state's signpost: its format carries no text, so it is empty.
    static std::string prefetchStateDescription(std::span<const std::int32_t> tokens, bool generationManagerGiven,
                                                const std::vector<std::string>& previousUserInputs,
                                                const std::optional<std::vector<PCH>>& chunkMap);

    // ---- Prompt set-up and shared cycle utilities (cycle/cycle_utilities.cpp,
    // cycle/make_prompt_coordinator.cpp) ----------------------------------------------------------

    // The manager's prompt coordinator: PromptCoordinator::make, sizing the context part of
    // prompts with the general-information block and the phase-1 sections of the long sample
    // context.
    static PromptCoordinator makePromptCoordinator(TokenizerProtocol& tokenizer,
                                                   const std::optional<ModelSpec::CustomProperties>& customProperties,
                                                   const std::optional<std::string>& customInstructions,
                                                   const std::vector<std::string>& overrideInstructions);
    // The iWork applications (the typing-attribute reader's set).
    static const std::unordered_set<std::string>& iWorkBundleIdentifiers();
    // The word segmenters of Chinese and Japanese text that the settings enable: none, one
    // character per word, or runs of one script. Read at every call.
    static std::span<const WSS> enabledWordSegmentationSchemes();
    static PreferenceObserver<bool>& cjkWordSegmentationEnabledSetting();    // default true
    static PreferenceObserver<bool>& scriptRunSegmentationEnabledSetting();  // default false
    // Whether the person is typing in the middle of a line: never at the end of the line;
    // else still so, or newly so when mid-line completion is allowed, the line grew from the
    // previous one and the text after the caret stayed the same.
    static bool isActivelyTypingMidLine(bool wasTypingMidLine, bool isAtEndOfLine, bool midLineAllowed,
                                        const std::optional<std::string>& previousLastLine,
                                        const std::string& currentLastLine,
                                        const std::optional<std::string>& previousTextAfterCursor,
                                        const std::string& currentTextAfterCursor);
    // Whether the caret, at the end of the previous line, moved back within it: the line is
    // unchanged, or what the line lost now stands after the caret as its first line.
    static bool caretMovedBackWithinLine(bool wasAtEndOfLine, const std::optional<std::string>& previousLastLine,
                                         const std::string& currentLastLine, const std::string& currentTextAfterCursor);
    // With the latency log on, one info line that carries no text.
    static void latencyLogStartIfEnabled(std::string_view message);
    static PreferenceObserver<bool>& latencyLogEnabledSetting();  // default false
    // Whether a field without a caret rectangle is served through the text mirror: the
    // setting is on, the caret rectangle is unknown and the application's overrides (no
    // domain) turn it on.
    static bool isTextMirroringEnabled(const PromptCoordinator::Context& context,
                                       const std::optional<CursorAttributes>& cursorAttributes);
    // The message of a count-bearing trace line: it carries no text.
    static std::string describeCount(std::int64_t count);

    // ---- The focus tracking's view of the manager (its static members, its overlay windows) ----
    std::shared_ptr<PromptCoordinator> prefetchPromptCoordinator() const override { return promptCoordinator; }
    std::shared_ptr<GenerationExecutor> prefetchGenerationExecutor() const override { return generationExecutor; }
    bool prefetchPrefillEnabled() const override { return prefillEnabled(); }
    std::string prefetchState(std::span<const std::int32_t> tokens, bool generationManagerGiven,
                              const std::vector<std::string>& previousUserInputs,
                              const std::optional<std::vector<PCH>>& chunkMap) const override {
        return prefetchStateDescription(tokens, generationManagerGiven, previousUserInputs, chunkMap);
    }
    std::vector<std::int32_t> environmentContext(Date date, const PromptCoordinator::Context::AppProperties& app,
                                                 bool omitPersonalLines, std::optional<std::int64_t> maxTokens,
                                                 TokenizerProtocol& tokenizer,
                                                 const PromptTemplates& templates) const override {
        return environmentContextDescription(date, app, omitPersonalLines, maxTokens, tokenizer, templates);
    }
    PromptCoordinator::Context::P1S contextExtras(const std::vector<std::string>& previousUserInputs,
                                                  const std::vector<std::int32_t>& pasteboardTokens,
                                                  const std::vector<std::int32_t>& screenshotTokens,
                                                  const std::vector<std::int32_t>& environmentTokens,
                                                  const std::vector<std::int32_t>& environmentHeadingTokens,
                                                  TokenizerProtocol& tokenizer, const PromptTemplates& templates,
                                                  std::int64_t maxScreenshotTokens) const override {
        return buildContextExtras(previousUserInputs, pasteboardTokens, screenshotTokens, environmentTokens,
                                  environmentHeadingTokens, tokenizer, templates, maxScreenshotTokens);
    }
    void showGoogleDocsEnableAccessibilityPrompt(const CGRect& fieldFrame, std::optional<CGRect> windowFrame) override;
    void hideGoogleDocsEnableAccessibilityPrompt() override;
    void setAccessoryButtonAlpha(double alpha) override;

    // ---- The cycle, the decode job a key starts, clearing, hiding and accepting --------------
    // The prompt a key-triggered decode asks for when its delay is over; none when there is
    // nothing to decode.
    using KeyTriggeredPromptProvider = std::function<Task<std::optional<PromptCoordinator::PAR>>()>;

    // CompletionManagerActor: one update cycle for the field (followUp: started by the cycle).
    Task<void> runUpdateCycle(AXUIElement element, bool followUp);
    // The body of a decode job a typed key started; gives what the job's task yields. A
    // confirmed job decodes the confirmed line, any other is a preload of expectedEditCount edits.
    static Task<InFlightDecode::Outcome> runKeyTriggeredDecode(
        std::int64_t delayMs, std::string text, Date date, bool anchorConfirmed,
        std::weak_ptr<CompletionManager> manager, KeyTriggeredPromptProvider promptProvider, UUID jobID,
        Bytes expectedLastLine, std::shared_ptr<GenerationExecutor> executor, std::int64_t expectedEditCount,
        bool jobConfirmed, std::shared_ptr<Locked<std::optional<InFlightDecode::LoadTelemetry>>> loadTelemetry,
        AXUIElement element);
    // Whether the caret admits a completion, and whether an emoji completion still fits the line.
    bool caretAllowsCompletion(const CursorAttributes& snapshot,
                               const std::optional<PromptCoordinator::Context>& fieldContext);
    bool emojiCompletionStillApplies(const std::string& lineText,
                                     const std::optional<PromptCoordinator::Context>& fieldContext);
    // Clears what is displayed, increases displayEpoch and hides the overlay on the main thread.
    void clearDisplayedCompletion(bool unregisterMainShortcuts);
    // Runs the hide on the main queue while the manager exists.
    void hideOverlayOnMainQueue(std::function<void(CompletionManager&)> hide);
    // A scroll or another application event hides the shown completion.
    void hideCompletionsForApplicationEvent();
    // Main thread, from the cancel shortcut: the Escape behaviour on CompletionManagerActor,
    // then back. True when the manager was gone and nothing was done.
    static Task<bool> applyEscapeBehaviorTask(std::weak_ptr<CompletionManager> manager);
    // CompletionManagerActor: accepts a completion (the shown one when preferDisplayed).
    Task<void> accept(std::int64_t completionIndex, bool preferDisplayed, bool nextWord,
                      std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                      std::optional<CompletionResult> result);
    // After an insertion step: shows the accept display still owed, else nothing.
    void refreshOverlayAfterInsertion();

    // ---- Decode jobs: the input check, the generation run, staging and serving, the
    // smart-quote rewrite and the cycle's telemetry hooks (completion/cycle/) ---------------
    using InputCheck = quillet::InputCheck;
    using ServedAutocorrectResolution = quillet::ServedAutocorrectResolution;
    using CompletionGenerationDeferral = quillet::CompletionGenerationDeferral;
    using CompletionDecodeJob = quillet::CompletionDecodeJob;
    using LoadTelemetryBox = std::shared_ptr<Locked<std::optional<InFlightDecode::LoadTelemetry>>>;

    // The check a generation asks at every step: the latest input against reference (the
    // job's line); a confirmed job aborts on a deletion, a preload keeps going.
    static std::function<InputCheck()> makeInputCheck(Bytes reference, bool abortOnRetraction,
                                                      std::shared_ptr<Locked<std::optional<Bytes>>> latestInput);

    // One generation of a decode job on executor: the continuations, post-processed by the
    // request; none for an emoji search without a constraint. Throws CancellationError when
    // cancelled (setting cancelledBeforeLoad when nothing was loaded) and the generation's
    // errors unchanged. Records one generation sample when a shared collector exists. Generates
    // through the collaborators' generate call.
    static Task<std::optional<std::vector<TZS>>> runDecodeGeneration(
        std::shared_ptr<GenerationExecutor> executor, CompletionDecodeJob job, PromptCoordinator::PAR prompt,
        std::shared_ptr<GenerationManager> generationManager, std::function<InputCheck()> inputCheck,
        LoadTelemetryBox loadTelemetry, bool isFirstOfFieldSession, std::uint64_t fieldSessionEpoch,
        std::shared_ptr<Locked<bool>> cancelledBeforeLoad, std::shared_ptr<const Collaborators> collaborators);

    // The task of one decode job, on CompletionManagerActor: waits delayMs, builds the prompt,
    // generates and stages the result (serving it at once against the line read last). Never
    // throws; yields the continuations (none when there was nothing to decode) or the failure.
    static Task<InFlightDecode::Outcome> runDecodeTask(std::int64_t delayMs, std::string label, Date jobStart,
                                                       bool anchorConfirmed, std::weak_ptr<CompletionManager> manager,
                                                       KeyTriggeredPromptProvider promptOperation, UUID jobID,
                                                       Bytes jobLine, std::shared_ptr<GenerationExecutor> executor,
                                                       CompletionDecodeJob job, LoadTelemetryBox loadTelemetry,
                                                       std::optional<AXUIElement> fieldElement);
    // The end of a decode task: clears its in-flight slot, counts how it ended and, when the
    // field is still the job's, stages the rewritten continuations and serves them.
    void stageDecodeResult(const InFlightDecode::Outcome& outcome, const PromptCoordinator::PAR& prompt,
                           const Bytes& jobLine, bool anchorConfirmed, const std::optional<AXUIElement>& fieldElement,
                           const UUID& jobID, const std::string& label, Date jobStart, double decodeDuration);

    // Serves the staged result against the typed line when it still applies (it becomes
    // previousCompletion), keeps it while the user is behind it, drops it when the typed text
    // left it or a further previous completion wins. Never waits. On CompletionManagerActor.
    void serveStagedResult(const std::optional<Bytes>& typedLine, double waitedMs, bool wasReady);
    // Whether the staged result's first suggestion for the typed line reaches strictly
    // further than the previous completion's and continues it.
    bool stagedResultReachesFurther(const SR& staged, std::span<const std::uint8_t> typedLine) const;

    // The continuations as the user's own typing would look: typographic quotes (unless the
    // person types straight ones or the application turns them off) and the spelling variant.
    std::vector<TZS> rewriteCompletionText(std::vector<TZS> continuations, const CompletionRequest& request) const;

    // The cycle's telemetry hooks: counts only, each recorded in a task of its own.
    void recordDisplayOutcomeTelemetry(int outcome, const CompletionResult& result, const std::string& typedLine,
                                       const std::string& remainder);
    void recordAutocorrectShownTelemetry();
    void recordAutocorrectAcceptedTelemetry();
    void recordAcceptanceSample(const LatencyTelemetry::AcceptanceSample& sample);
    static LatencyTelemetry::AcceptanceKind acceptanceKind(EmojiCompletionSupport::CompletionType completionType,
                                                           const std::optional<ACS::ACR>& autocorrect);
    // Words (spacedWordCount, as the statistics count them) and characters.
    static std::pair<std::int64_t, std::int64_t> countWordsAndCharacters(std::string_view text);
    // When a shared collector exists: the record, with the application's segment, in a task.
    void startTelemetryTask(std::function<void(LatencyTelemetryCollector&, const std::string& segment)> record);

    // ---- Cycle and latency bookkeeping (completion_manager_bookkeeping.cpp) ------------------
    // Each recording computes its values on CompletionManagerActor and hands them to the shared
    // latency collector in a task nobody awaits; without a collector nothing is recorded.

    // The application label of the field's samples: "other" without a bundle identifier.
    std::string telemetryAppSegment() const;
    // After an insertion: its milliseconds since the completion was triggered and its flags.
    void recordInsertionLatency(double completionTriggeredMs, bool nextWordOnly, bool rapidBypass, bool midLine);
    // ---- Field session: start and stop, field notifications, settling and clicks, the
    // earlier inputs' language recheck (completion_manager_field_session.cpp,
    // completion_manager_field_notifications.cpp, completion_manager_language_recheck.cpp) --------

    // The start's hand-overs are kept for fieldSessionStarts() only while this is set (tests of
    // the focus tracking); otherwise nothing of a start outlives its session.
    bool recordsFieldSessionStarts = false;
    // Registers the one observer of the field's application whose deactivation, hiding or
    // focused-window change ends the session; the bundle identifier is kept. On the actor.
    void observeApplicationForResetting(const NSRunningApplication& application);
    // Whether keys for the field must be posted to the whole system: only without a window
    // element, when the field's first window ancestor (within 50 elements) is a dialog, a
    // system dialog or a system floating window. Its switch: globalEventPostingDetectionSetting.
    static bool detectGlobalEventPosting(const AXUIElement& field, const std::optional<AXUIElement>& window);
    static PreferenceObserver<bool>& globalEventPostingDetectionSetting();  // default true
    // The user name the prompt shows for the account (the prompt context's rule).
    static std::optional<std::string> sessionUserName();

    // Main thread, the three observers' callbacks and the two monitors' handlers; each holds
    // the manager weakly and hops to the actor for any state change.
    void handleTextFieldNotification(const AXObserver& observer, const AXUIElement& element,
                                     const std::string& notification);
    void handleLayoutNotification(const std::string& notification);
    void handleApplicationNotification(const AXObserver& observer);
    void handleScrollWheel();
    void handleLeftMouseUp();
    // The settling waits in milliseconds, each read once: after a value or selection change
    // (5), the same in a terminal whose caret a capture found (30), after a click (100).
    static double fieldSettleDelayMs();
    static double terminalSettleDelayMs();
    static double clickSettleDelayMs();

    // The start's arming of the recheck, after the new context is stored: only when it is
    // allowed and the start's text before the caret (none without a snapshot) has no language.
    void armPreviousInputLanguageRecheck(const std::optional<CursorAttributes>& snapshot,
                                         const std::optional<std::string>& pasteboardText,
                                         const std::optional<std::string>& environmentContext,
                                         const std::optional<std::string>& environmentContextDescription,
                                         const std::optional<std::string>& customInstructions,
                                         const std::set<std::string>& activationLanguagesBeingWritten);
    // Offered the decode job's caret snapshot before its prompt is built: once the text before
    // the caret has a language, the earlier inputs are chosen again for it. On the actor.
    void recheckPreviousInputLanguage(const CursorAttributes& snapshot, const PromptCoordinator::Context& fieldContext);
    // The recheck's task: selects the earlier inputs again and, when they differ and the same
    // session is current, rebuilds the stored context with them. On the actor.
    static Task<void> reselectPreviousInputs(std::shared_ptr<CompletionManager> manager, PILR recheck,
                                             PromptCoordinator::Context fieldContext, CursorAttributes snapshot);
    // Whether the start arms the recheck: its switch, the prompt chunk map, the reuse of the text
    // before the caret not "always" and the language policy not "off", read in this order.
    static bool previousInputLanguageRecheckAllowed();
    static PreferenceObserver<bool>& previousInputLanguageRecheckSetting();  // default false
    // The field's text length for the latency telemetry, from the cycle's snapshot (or the
    // field's character count when it failed).
    void measureFieldTextLength(const std::optional<CursorAttributes>& snapshot, const AXUIElement& field,
                                double cursorAttributesMs);

    // The counters the bookkeeping adds one to.
    struct TelemetryCounters {
        using Names = LatencyTelemetry::MetricNames;
        static constexpr const char* cycleSkippedForPendingEdits = Names::cycleSkippedForPendingEdits;
        static constexpr const char* cycleSuperseded = Names::cycleSuperseded;
        static constexpr const char* fieldSessionWithoutKeystroke = Names::fieldSessionWithoutKeystroke;
        static constexpr const char* terminalCaretRetry = Names::terminalCaretRetry;
    };
    // How a displayed cycle was served: by the decode's prompt size and reuse, else its path.
    static LatencyTelemetry::CycleOutcome cycleOutcome(bool displayed,
                                                       const std::optional<LatencyTelemetryCycleServePath>& path);
    // At the end of every cycle: the field's first display (once per session), then the cycle
    // with its serve path, first-generation mark, key latencies and mid-line flag of this token.
    void recordCycleTelemetry(bool displayed, std::uint64_t token);
    // A cycle ended while the program's own insertion was being reconciled, or for a newer one.
    void countCycleSkippedForPendingEdits();
    void countCycleSuperseded();
    // From the decode job: marks the cycle as having waited on the first generation (a mark
    // once set for the token stays).
    void loadTelemetrySnapshot(const InFlightDecode& decode, std::uint64_t token);
    // The fresh-decode serve path of a generation's work (GenerationManager::GenerationWorkTelemetry):
    // its hole-decoded and first-decode tokens, the reuse kind (coldRebuild when none).
    template <class GenerationWork>
    static LatencyTelemetryCycleServePath freshDecodeTelemetryValues(
        const GenerationWork& work, std::optional<LatencyTelemetry::ReuseKind> reuseKind) {
        const std::int64_t holeDecoded = work.promptLoad ? work.promptLoad->holeDecodedTokens : 0;
        return LatencyTelemetryCycleServePath::freshDecode(holeDecoded + work.firstDecodeTokens,
                                                           reuseKind.value_or(LatencyTelemetry::ReuseKind::coldRebuild),
                                                           work.wasFirstGeneration);
    }
    // Every typed key: focus to the first key, once per field session (keyTime in media-clock seconds).
    void recordFirstKeystrokeTelemetry(double keyTime);
    // The field session's stop: a session that saw no key is counted.
    void recordFieldSessionEndTelemetry();
    // The field session's start: the configuration envelope, captured on the main thread.
    void refreshTelemetryEnvelope();
    void recordExtractionTelemetry(const LatencyTelemetry::ExtractionSample& sample);
    static void recordPromptLoadTelemetry(const LatencyTelemetry::GenerationSample& sample, bool cancelled);

    // ---- Terminal support (completion_manager_terminal.cpp) -----------------------------------
    // The cycle's helpers for terminal fields, on CompletionManagerActor. Their tasks run on the
    // global executor, hold the manager weakly and end by running a follow-up cycle.

    // Right after the program's own insertion in Apple's Terminal: the input predicted from the
    // previous reading and the pending edits (trimmed, with its 0 or 1 trailing spaces), which
    // the cycle takes for the terminal's input. None when an edit deleted characters, since
    // the prediction cannot apply deletions.
    std::optional<std::pair<std::string, std::int64_t>> terminalExtractionIfApplicable();
    // A reading that assumed trailing spaces: a screenshot checks them (throttled by the least
    // interval) and, when they were wrong, overrides the reading and runs the cycle again.
    void scheduleTerminalConfirmation(std::string textBeforeCaret, TS::DeferredConfirmation confirmation);
    // A reading whose caret cell was ambiguous: the cycle runs once more after the retry delay,
    // once per input.
    void scheduleTerminalCursorRetry(const CursorAttributes& attributes, const AXUIElement& element, bool followUp);

    // ---- Typed-key stream and per-key handling (completion_manager_typed_keys.cpp) -------------
    // The settings of the key path, read at every use. keystrokeTrackingEnabled also gates
    // type-through, the field start's first-keystroke record and the terminal prediction.
    static PreferenceObserver<bool>& keystrokeTrackingEnabledSetting();           // default true
    static PreferenceObserver<std::string>& keystrokeMonitorKindSetting();        // default: the tap
    static PreferenceObserver<std::int64_t>& keyTriggeredDecodeDelayMsSetting();  // default 5
    static PreferenceObserver<bool>& dismissSuggestionOnDivergentKeySetting();    // default true
    // Debug entries without text on the key path, the field session and the terminal support.
    static PreferenceObserver<bool>& verboseCompletionLogSetting();  // default false
    static bool keystrokeTrackingEnabled();
    static bool verboseCompletionLog();
    // The value of keystrokeMonitorKind that selects the global monitor; any other selects the tap.
    static constexpr std::string_view kGlobalMonitorKind = "globalMonitor";
    // What each stream start stores in keystrokeMonitorName for the latency telemetry.
    static constexpr std::string_view kGlobalMonitorName = "globalMonitor";
    static constexpr std::string_view kEventTapName = "eventTap";
    // The monitor the last stream start put to work, none before the first.
    static Locked<std::optional<std::string>>& keystrokeMonitorName();

    // CompletionManagerActor, last step of a field start: with key tracking or a signpost
    // switch on, a new stream, its consumer task and the chosen monitor started on it (the
    // global monitor when the tap cannot be made).
    void startKeystrokeMonitoring();
    // The field session's stop of the stream: both monitors detached (kept for the next start),
    // the stream finished and its consumer cancelled. stopInputEvents does this first.
    void stopKeystrokeInput();
    // Main thread, the monitors' handler: the key's time for the telemetry, its signpost, and
    // the key into the stream (never blocks).
    static void enqueueTypedKey(const FTK& key, const AsyncStream<FTK>& stream, Locked<std::uint64_t>& keySequence);
    // The consumer task's body on CompletionManagerActor: each key to handleTypedKey while the
    // manager exists, until the stream is finished or the task cancelled.
    static Task<void> consumeTypedKeys(AsyncStream<FTK> stream, std::weak_ptr<CompletionManager> manager);
    // CompletionManagerActor: one typed key against the expected edits, the shown suggestion,
    // the staged result and the running decode job; never reads the field.
    void handleTypedKey(const FTK& key);
    // The prompt provider of a key-triggered decode job: on CompletionManagerActor, the prompt
    // for the snapshot with the typed input before the caret; none when the manager is gone or
    // inactive, has no context or generation manager, or the field changed under the keys.
    static KeyTriggeredPromptProvider buildKeyTriggeredPrompt(std::weak_ptr<CompletionManager> manager,
                                                              CursorAttributes snapshot, std::string input,
                                                              std::int64_t expectedEdits);
    // The space or an ASCII letter; every other character breaks the prediction.
    static bool isWordKey(std::string_view character);
    // A breaking key: the expected edits go (and stay off until the next read of the field),
    // with the unanchored decode job, the unanchored staged result and latestInput.
    void resetTypedKeyPredictions();
    // The per-key checks against the new caret line's bytes: each says whether the key leaves
    // what it looked at in place and the handler is done.
    bool keepsDisplayedSuggestion(const Bytes& typed);
    bool keepsStagedResult(const Bytes& typed);
    bool keepsInFlightDecode(const Bytes& typed);
    // Replaces an unanchored running job with one for the typed input, started at once.
    void startKeyTriggeredDecode(std::string newLastLine, const Bytes& typed, const AXUIElement& element);

    // ---- Type-through (completion_manager_type_through.cpp) --------------------------------------
    // CompletionManagerActor, from the update cycle right after it read the field: the expected
    // edits the field shows are confirmed and go, those it is still applying stay, and when it
    // shows something else they all go with the unanchored staged result. Clears
    // pendingEditsStale. Nothing happens with key tracking off.
    void typeThrough(const std::optional<CursorAttributes>& snapshot);

    // ---- Insertion of accepted text and reconciliation of our own edits
    // (acceptance/completion_manager_insertion.cpp) ----------------------------------------------
    // CompletionManagerActor, with each cycle's snapshot (none when the field could not be read):
    // confirms, extends or drops the insertion session's pending edits, and follows type-through
    // of the rest of the accepted suggestion. True while the field still settles under our own
    // edits: the cycle then ends at once, without type-through, serving or decoding.
    bool reconcilePendingEdits(const std::optional<CursorAttributes>& cursorAttributes);
    // Once the pending-edit time-out and 0.05 s more have passed with edits still pending, runs
    // the update cycle for the element; replaces (and cancels) the running poll. Holds the
    // manager weakly. On CompletionManagerActor.
    void startInsertionPoll(const AXUIElement& element);
    // Inserts the text on the main thread and counts it in today's long or short statistics
    // whatever the insertion did; the inserter's result (true: the pasteboard was used).
    Task<bool> performInsertion(std::string text, bool countsAsLong, InsertionTarget target);
    // Main thread: count Delete key pairs, to the process when its pid is known, else at the HID
    // tap while the frontmost application is the target (by bundle identifier); false when that
    // check stopped them. A negative count posts none.
    static bool postBackspaces(std::int64_t count, std::optional<std::int32_t> pid, std::string_view bundleIdentifier);
    // The process that gets the key events of the context's field: the key-event helper of the
    // split-input host when it runs, else none when the field needs global posting, else the
    // application's pid.
    std::optional<std::int32_t> targetProcessIdentifier(const PromptCoordinator::Context& fieldContext) const;
    // The bytes after an exact byte prefix, decoded as UTF-8; none when bytes do not begin with
    // prefix or the rest is no valid UTF-8.
    static std::optional<std::string> textAfterBytePrefix(std::span<const std::uint8_t> bytes,
                                                          std::span<const std::uint8_t> prefix);
    // The insertion tasks of the accept, run on CompletionManagerActor one after another: each
    // waits for the task stored before it (previous), holds the manager weakly and ends before
    // inserting when cancelled or when the manager is gone. acceptStart is the accept's media
    // time; the latency reported runs from it to the end of the insertion.
    // A next word taken from an open session: after a 0.01 s pause; then the overlay is refreshed.
    static TaskHandle<void> nextWordInsertionTask(std::weak_ptr<CompletionManager> manager,
                                                  std::optional<TaskHandle<void>> previous, std::string word,
                                                  InsertionTarget target, double acceptStart);
    // A word alternative.
    static TaskHandle<void> plainInsertionTask(std::weak_ptr<CompletionManager> manager,
                                               std::optional<TaskHandle<void>> previous, std::string text,
                                               InsertionTarget target);
    // The general accept: backspaceCount Deletes, then the text, together or not at all.
    static TaskHandle<void> correctingInsertionTask(std::weak_ptr<CompletionManager> manager,
                                                    std::optional<TaskHandle<void>> previous,
                                                    std::int64_t backspaceCount, InsertionTarget target,
                                                    std::string text, bool nextWord, bool midLine, double acceptStart);

    // ---- Autocorrect probes, previous-result reuse and the served correction
    // (completion/cycle/autocorrect_probes.cpp, previous_result_reuse.cpp,
    // served_autocorrect.cpp) ----------------------------------------------------------------
    // All of them hop to CompletionManagerActor first and run there; model work goes to the
    // generation executor. Verdicts are kept in correctionMemo, which only the actor touches.
    using PreviousCompletionReuse = quillet::PreviousCompletionReuse;
    using Correction = std::optional<ACS::ACR>;
    using AutocorrectOnlyResult = std::optional<std::pair<CompletionResult, CompletionResult::Completion>>;

    // Debug lines of the probes, without text. Default off, refused to outside input.
    static PreferenceObserver<bool>& autocorrectProbeDebugLogSetting();

    // The mid-word check of the word being typed (trailingWord as ACS::trailingWord gives it),
    // with referenceText the text that would follow it; scoringPrompt, when not empty, is
    // loaded instead of building a prompt. Never throws.
    Task<Correction> scoreAutocorrectCandidates(std::string referenceText, std::string trailingWord,
                                                std::string textBeforeCaret, PromptCoordinator::Context fieldContext,
                                                std::optional<CursorAttributes> cursorAttributes,
                                                std::optional<std::vector<std::int32_t>> scoringPrompt);
    // The previous-word check of the last word before at most five separators. Never throws.
    Task<Correction> probeAutocorrect(std::string textBeforeCaret, PromptCoordinator::Context fieldContext,
                                      std::optional<CursorAttributes> cursorAttributes, std::uint64_t cycleCounter);
    // The mid-word check, else (or when its correction no longer fits the line) the
    // previous-word check; each correction revalidated against lineBytes.
    Task<Correction> resolveAutocorrect(std::string textBeforeCaret, Bytes lineBytes, std::string typedText,
                                        std::optional<std::vector<std::int32_t>> scoringPrompt,
                                        PromptCoordinator::Context fieldContext, CursorAttributes cursorAttributes);
    // When a result served without a decode is corrected: before it is served, or behind its
    // display (the rest of a suggestion typed into goes out at once, the spelling check after).
    enum class CorrectionTiming { beforeServing, afterDisplay };
    // Whether a correction may follow the display it belongs to: corrections are shown, and
    // none is shown now (a shown one would vanish and come back at every key).
    bool correctionMayFollowDisplay() const;
    // Whether the previous result still covers the typed line, with a fresh correction. Throws
    // CancellationError when cycleToken is no longer current or the task was cancelled after
    // the probes. previousCompletion is left unchanged. With afterDisplay (when a correction
    // may follow the display) the result comes without one and correctionAfterDisplayToken
    // names the cycle, which then asks reusedResultCorrection behind its display.
    Task<PreviousCompletionReuse> reusePreviousCompletion(CursorAttributes cursorAttributes, Bytes typedLine,
                                                          PromptCoordinator::Context fieldContext,
                                                          std::uint64_t cycleToken,
                                                          CorrectionTiming timing = CorrectionTiming::beforeServing);
    // The correction of a re-served result on the typed line: the mid-word check against the
    // typed text, else the previous-word check.
    Task<Correction> reusedResultCorrection(CursorAttributes cursorAttributes, Bytes typedLine, CompletionResult reused,
                                            PromptCoordinator::Context fieldContext);
    // A result without continuation, carrying only the correction of the word before the caret;
    // stored as previousCompletion. None when there is nothing to correct or the cycle is stale.
    // The tokenizer must outlive the call (the caller holds the generation manager).
    Task<AutocorrectOnlyResult> makeAutocorrectOnlyResult(CursorAttributes cursorAttributes,
                                                          PromptCoordinator::Context fieldContext,
                                                          TokenizerProtocol& tokenizer, std::uint64_t cycleToken);
    // The correction to serve beside a result served without a decode job. Never throws.
    Task<ServedAutocorrectResolution> resolveServedAutocorrect(std::string referenceText,
                                                               EmojiCompletionSupport::CompletionType completionType,
                                                               std::optional<std::vector<std::int32_t>> scoringPrompt,
                                                               CursorAttributes cursorAttributes,
                                                               PromptCoordinator::Context fieldContext);
    // Whether the checks run at all for this context: the master switch and the application's
    // or page's "autocorrectDisabled" override.
    bool autocorrectChecksAllowed(const PromptCoordinator::Context& fieldContext) const;
    // The index of the candidate (1 and on) that beats scores[0] + margin, each winner raising
    // the bar to its own score: ties keep the earlier one, a score that is not a number never
    // wins. None without a winner.
    static std::optional<std::size_t> bestScoredCandidate(const std::vector<double>& scores, double margin);
    // What a probe's debug line may say of a failure: its kind, never its message.
    static std::string errorDescription(const std::exception_ptr& error);

    // ---- Word alternatives lookup (completion/cycle/word_alternatives_lookup.cpp) -------------
    // WordAlternativesFound (completion_records.h): the alternatives of the next word and the
    // text the search gives with them.
    // The model's next-word search, the settings' filter and the fresh read of the typed line,
    // handed in by the reveal step.
    struct WordAlternativesSource {
        std::function<Task<std::optional<WordAlternativesFound>>()> search;
        std::function<std::vector<std::string>(std::vector<std::string>)> filter;
        std::function<std::optional<Bytes>()> readTypedLineAfresh;
    };
    // Runs the search; none when a newer cycle started meanwhile, fewer than two words pass the
    // filter or every word is too short to show. Otherwise the words replace the previous
    // completion's alternatives and wordAlternativesBaseLine is the line read afresh. Never throws.
    Task<std::optional<WordAlternativesFound>> loadWordAlternatives(WordAlternativesSource source);
    // Every word is short: fewer than two characters from its first word character on, counted
    // with the characters of the text given with them.
    static bool allWordAlternativesShort(const std::vector<std::string>& words, const std::optional<std::string>& text);

    // ---- Word alternatives: the builder (acceptance/word_alternatives_builder.cpp) and the
    // candidates of a generation (cycle/word_alternative_candidates.cpp); pure, any thread -----
    // A word the builder may offer and the summed log probability of the tokens it spans.
    struct WordAlternativeEntry {
        std::string word;
        double score = 0;
    };
    // The words that may stand instead of the next word of candidates[0] (the shown suggestion):
    // each candidate is read after typedBytes, its word taken from behind referenceBytes. At most
    // maxCount words, none twice; the first candidate's word leads when leadWithSuggestedWord
    // and the kind hint allow it. Candidates that do not line up or decode give no word.
    static std::vector<std::string> wordAlternatives(const std::vector<TZS>& candidates,
                                                     std::span<const std::uint8_t> typedBytes,
                                                     std::span<const std::uint8_t> referenceBytes,
                                                     std::optional<bool> nextIsNonText, bool leadWithSuggestedWord,
                                                     int maxCount);
    // Whether a is offered before b: by score, except that among scores within 1.0 of each other
    // a word sharing less of topWord's beginning goes first. Not transitive, so it orders only
    // by the builder's insertion.
    static bool wordAlternativePrecedes(const WordAlternativeEntry& a, const WordAlternativeEntry& b,
                                        const std::optional<std::string>& topWord);
    // Whether the completions continue typedBytes (the line now; baseBytes is the line they were
    // made for) with something other than text: true when every judged next character is a
    // space or separator, false when one is text, none when no completion reaches past it.
    static std::optional<bool> nextCharacterIsNonText(const std::vector<TZS>& completions,
                                                      std::span<const std::uint8_t> baseBytes,
                                                      std::span<const std::uint8_t> typedBytes);
    // The builder behind the feature's gates (the mode and a regular request), with the lead
    // setting and at most 5 words; empty when a gate is closed.
    static std::vector<std::string> generationWordAlternatives(
        const std::vector<TZS>& candidates, const EmojiCompletionSupport::CompletionType& completionType,
        std::span<const std::uint8_t> typedBytes, std::span<const std::uint8_t> referenceBytes,
        std::optional<bool> nextIsNonText);

    // ---- Decode jobs (completion/cycle/decode_job.cpp) ----------------------------------------
    // DecodeJobResult (completion_records.h): the result to show and its completion that
    // matches the typed line; none: nothing to show.

    // CompletionManagerActor: what the model is to do for the typed line of cursorAttributes,
    // and what the cycle shows. Re-serves the previous result, joins or cancels the running
    // decode, or builds the prompt and decodes; none when it declines (inactive, no context,
    // no generation manager; preGenerationDeclineToken is then cycleToken). Throws
    // CompletionGenerationDeferral when a preload ahead of the field is to be waited for
    // (only with allowsPreloadDeferral and no deletion), CancellationError when cycleToken went
    // stale or the task was cancelled after a wait, and what reusePreviousCompletion throws.
    Task<DecodeJobResult> runDecodeJob(CursorAttributes cursorAttributes, std::int64_t cycleNumber,
                                       std::uint64_t cycleToken, bool allowsPreloadDeferral, bool textWasDeleted);
    // Whether previousCompletion's line begins the typed line and one of its completions, in
    // order, matches it (one without tokens only when the lines are equal).
    bool previousCompletionCoversLine(std::span<const std::uint8_t> typedLine) const;

    // ---- Display dispatch and the text-mirror step (completion/cycle/display_dispatch.cpp) ----
    // CompletionManagerActor, the cycle's last step: the last checks on the manager and the
    // caret, the beacon, the anchor rectangle and a new displayEpoch, then the display routine
    // started on the main thread (not awaited). 0 when a display task was started, 1 when
    // nothing was dispatched. wordsAfterCaret is the cycle's and is handed on unchanged;
    // cycleNumber only labels the signpost interval.
    int dispatchCompletionDisplay(const CompletionResult& result, const TZS& completion,
                                  const CursorAttributes& cursorAttributes, const AXUIElement& element,
                                  const std::string& wordsAfterCaret, std::uint64_t cycleNumber,
                                  const CGRect& visibleFieldFrame);
    // CompletionManagerActor, in mirror mode: refreshes the text mirror on the main queue,
    // previewing remainder at the caret when the caret's place allows it.
    void updateTextMirror(const CGRect& fieldFrame, const std::optional<CGRect>& windowFrame,
                          const CursorAttributes& cursorAttributes, const std::optional<std::string>& remainder);
    // Once per application and manager, before a display: "AppOverrides.EnhancedUIPossiblyHelped"
    // when the application's own stored override entry asks for the enhanced interface.
    void sendEnhancedUIPossiblyHelpedBeacon();
    // Whether the mirror may preview a completion at a caret inside a line: never for a
    // terminal agent's prompt or where "midLineCompletionsDisabled" is set for the application
    // or page; otherwise, with midLineRequiresActiveTyping on, only while the person is typing
    // there.
    bool mirrorMidLinePreviewAllowed(const CursorAttributes& cursorAttributes,
                                     const std::optional<std::string>& bundleIdentifier,
                                     const std::optional<std::string>& url) const;
    // Observed settings the cycle shares.
    static PreferenceObserver<bool>& midLineRequiresActiveTypingSetting();     // default true
    static PreferenceObserver<bool>& rightToLeftCompletionsDisabledSetting();  // default false

    // ---- Hiding and clearing the shown suggestion (completion/cycle/hide_suggestion.cpp) ------
    // Each operation changes the manager's fields on CompletionManagerActor at once and leaves
    // the window work to a main-thread half that holds the manager weakly and carries the new
    // displayEpoch; the overlay manager's appliedDisplayEpoch drops a half older than the last
    // display or hide applied, so the halves may run in any order.

    // Main thread, clearDisplayedCompletion's half: the suggestion windows, the indexed
    // shortcuts and the word-alternative reveal; the main accept shortcuts (and Escape, while
    // it is registered only with a suggestion) too when unregisterMainShortcuts.
    void hideOverlayAndShortcuts(std::uint64_t epoch, bool unregisterMainShortcuts);
    // The lighter hide of a typed key: previousCompletion, the caret snapshot and the
    // correction memo stay, so that the next cycle can serve the same completion again.
    void hideDisplayedSuggestion();
    // Main thread, hideDisplayedSuggestion's half: hideOverlayAndShortcuts without the main
    // accept shortcuts and Escape.
    void hideSuggestionWindowsForEpoch(std::uint64_t epoch);
    // The per-key step for a typed key that is no accept key: a signpost, one preload-family
    // count when a latency collector exists, then hideDisplayedSuggestion.
    void noteKeystroke();
    // The single-window hides, each ordering its window out on the main queue when it exists
    // and is visible. The text mirror, the smart-insert warning and the field prompts (the
    // smart-insert warning, then the Docs prompt) hold the manager weakly; the accessory
    // button's hide keeps it alive until it runs.
    void hideTextMirrorOnMainQueue();
    void hideSmartInsertWarningOnMainQueue();
    void hideFieldPromptWindowsOnMainQueue();
    void hideAccessoryButtonOnMainQueue();
    // The hide steps behind them (main thread), for hideOverlayOnMainQueue.
    static void hideTextMirror(CompletionManager& manager);
    static void hideSmartInsertWarning(CompletionManager& manager);
    static void hideFieldPromptWindows(CompletionManager& manager);
    static void hideAccessoryButton(CompletionManager& manager);
    // The focus monitor's and the application observer's hides share this: a capture line with
    // the reason when something was shown, the running cycle cancelled and made stale, the
    // whole display cleared, the text mirror and the accessory button ordered out.
    void hideCompletionsWithReason(std::string_view reason);
    // Main thread: the word-alternative reveal cancelled and its pending geometry dropped.
    void dropWordAlternativeReveal();

    // ---- Keeping the rest on screen after a partial accept (completion/cycle/accept_display.cpp)
    // With acceptRecolorEnabled on, the accept records what remains of the suggestion with a new
    // display epoch; the field's first report of the insertion, or the fallback after
    // acceptRecolorFallbackDelay, shows it: the single completion recoloured to the rest, or
    // every suggestion window hidden. A newer display or hide wins on the main thread.
    static PreferenceObserver<bool>& acceptRecolorEnabledSetting();          // default false
    static PreferenceObserver<double>& acceptRecolorFallbackDelaySetting();  // seconds, default 0.3
    // CompletionManagerActor: replaces any earlier record and cancels its fallback.
    void recordPendingAcceptDisplay(std::string greySuffix, bool recolorable);
    // CompletionManagerActor, after the insertion was sent: the fallback task, when a record is
    // pending.
    void armAcceptDisplayFallback();
    // The fallback's body: sleeps the delay, then applies the record on the actor while the
    // manager exists; a cancelled sleep ends it quietly.
    static Task<void> runAcceptDisplayFallback(std::weak_ptr<CompletionManager> manager, double delaySeconds);
    // CompletionManagerActor: takes the pending record (the first of the field's report and
    // the fallback wins), cancels the fallback and shows the record.
    void applyPendingAcceptDisplay();
    // CompletionManagerActor: the main-thread half for the record, unless the setting went off.
    void showAcceptDisplay(std::string greySuffix, bool recolorable, std::uint64_t epoch);
    // Main thread: the overlay manager's recolour; when it applied, the indexed shortcuts and
    // the word-alternative reveal go (the main accept shortcuts stay).
    void applyAcceptDisplayOnMain(const std::string& greySuffix, bool recolorable, std::uint64_t epoch);

    // ---- The suggestion display at the caret (acceptance/completion_manager_display.cpp) --------
    // What the cycle hands the display, all captured when it decided to display.
    struct DisplayRequest {
        std::weak_ptr<CompletionManager> manager;  // nothing is shown once it is gone
        std::uint64_t displayEpoch = 0;            // displayEpoch after the cycle raised it
        PromptCoordinator::Context context{};
        CursorAttributes cursorAttributes{};
        CompletionResult result{};
        bool isSingleLineField = false;  // the focused element is a text field or combo box
        TZS completion{};                // the suggestion to show
        AXUIElement element{};
        std::optional<std::string> followingText;  // shown after the suggestion
        bool ellipsisBeforeFollowingText = false;
        CGRect fieldFrame{};  // the field's visible frame (the window's for a Docs page)
    };
    // Hops to the main thread and runs display while the request's manager exists. The cycle
    // starts it in a task of its own and does not wait for it.
    static Task<void> displayCompletionOnMainActor(DisplayRequest request);
    // Main thread: shows a served completion for the display request.
    Task<void> display(DisplayRequest request);
    // Points within which a caret counts as near a single-line field's trailing edge.
    static constexpr CGFloat kTrailingEdgeDistance = 50.0;
    // Whether the caret is close to the trailing edge of a single-line field (one less than two
    // lines high): the left edge for a right-to-left line, else the right.
    static bool isCaretNearTrailingFieldEdge(const CursorAttributes& cursorAttributes, bool isSingleLineField,
                                             const CGRect& caretRect, const CGRect& fieldFrame);
    // The text a list shows instead of the caret: none without useSecondaryText or for an empty
    // suggestion, the empty text beside a correction (the list draws the correction).
    static std::optional<std::string> secondaryOverlayText(bool useSecondaryText, const CompletionResult& result,
                                                           const TZS& completion);
    // The typed part of the word a listed suggestion continues: the letters, numbers and "_"
    // before the caret. None beside a correction, without a secondary text or a list font.
    static std::optional<std::string> typedWordPrefix(const CompletionResult& result,
                                                      const std::optional<std::string>& secondaryText,
                                                      const std::optional<NSFont>& listFont,
                                                      const CursorAttributes& cursorAttributes);

    // One numbered shortcut per listed row, each accepting its row's completion of the result.
    void registerListedShortcuts(const std::vector<std::size_t>& rowCompletionIndices, const CompletionResult& result);

    // ---- Idle release, the cycle's follow-up tasks and Escape (completion/cycle/idle_release.cpp,
    // cycle_follow_ups.cpp, escape_behavior_apply.cpp) ---------------------------------------------
    // The idle timer's body, kept in releaseModelResourcesTask: after idleReleaseDelay with no
    // cycle run, releaseModelResources; a cancelled sleep releases nothing. On the actor.
    static Task<void> runIdleReleaseTimer(std::weak_ptr<CompletionManager> manager);
    // The cycle's arming of the idle timer: a new timer replaces (and cancels) the pending one.
    // On CompletionManagerActor.
    void armIdleReleaseTimer();
    // The idle timer's release: releaseModelResources, except that while a suggestion can be
    // accepted the records its accept needs (previousCompletion, previousDisplay,
    // displayedAcceptSnapshot, previousCursorAttributes) stay. On the actor.
    void releaseIdleModelResources();
    // Main thread: the shared caret-line alignment cache emptied (the release's last step).
    static void clearCaretLineAlignmentCache();
    // The personalisation trainer's callback: on CompletionManagerActor, later, the generation
    // manager goes (while the manager exists). Any thread; keeps the manager weakly.
    static void releaseGenerationManagerLater(std::weak_ptr<CompletionManager> manager);

    // Follow-up bodies, each for a task on CompletionManagerActor that holds the manager weakly
    // and is kept by nobody. The three fixed waits ignore cancellation; each ends without effect
    // once the manager is gone or no element is observed.
    // After 0.5 s: while the observed element's frame is still fieldFrame exactly, the focus
    // tracking re-evaluates the focused field.
    static Task<void> recheckClearedField(std::weak_ptr<CompletionManager> manager, CGRect fieldFrame);
    // After 0.15 s: a follow-up cycle for the observed element.
    static Task<void> rerunCycleAfterPause(std::weak_ptr<CompletionManager> manager);
    // After frameSettleRetryDelay: a follow-up cycle while the visible field frame is still
    // visibleFieldFrame exactly.
    static Task<void> rerunCycleWhenFrameSettles(std::weak_ptr<CompletionManager> manager, CGRect visibleFieldFrame);
    // The body the cycle keeps in currentCompletionTask: whichever ends first, the decode task
    // (none never ends) or timeoutMs; the decode is never cancelled by the race. Unless this task
    // was cancelled, a follow-up cycle while the observed element is still element.
    static Task<void> awaitDecodeOrTimeout(std::weak_ptr<CompletionManager> manager,
                                           std::optional<TaskHandle<InFlightDecode::Outcome>> task, double timeoutMs,
                                           AXUIElement element);
    // The end of a run: the run's caret attributes become previousCursorAttributes while its
    // token is current, its task not cancelled and neither skip flag set. On the actor.
    void recordCycleCursorAttributes(std::uint64_t token, bool skippedUnsettled, bool skippedForFollowUp,
                                     std::optional<CursorAttributes> attributes);
    // The text before the caret lost its end (and only that): shorter in bytes, a prefix of the
    // previous one, the text after the caret unchanged.
    static bool detectTextDeletion(const CursorAttributes& previous, const CursorAttributes& current);

    // Hand-offs the cycle starts and never waits for.
    // On the typing-history collector: its current snapshot updated from the attributes, with
    // the field's frame.
    static void updateSnapshotFieldFrame(CursorAttributes attributes, CGRect fieldFrame);
    // The collector's recordInput with discard set.
    static void recordInputForHistory();
    // Main thread: the caret-line alignment with the cycle's arguments.
    static void alignCaretLineOnMain(AXUIElement element, CGRect caretRect, NSFont font,
                                     std::optional<std::uint32_t> windowNumber, std::string bundleIdentifier,
                                     std::int64_t textLength);
    // Main queue, while the manager exists: the accessory button beside the field.
    void showAccessoryButtonOnMain(CGRect fieldFrame, std::optional<CGRect> containerFrame);

    // Escape while a suggestion is shown: the episode ends and the field is suspended as the
    // Escape setting says. On CompletionManagerActor.
    void applyEscapeBehavior();
    // The field is dropped and kept away by the focus tracking's own rules (the pause or the
    // suspended process); also the shell's switch-off. On CompletionManagerActor.
    void suspendCompletionsInCurrentField();

    // ---- Shortcut actions, display resets and main-thread task bodies (acceptance/) ---------
    // The actions the display registers with the shortcut manager. Each registration gets its
    // own weak box; an action fired after the manager went does nothing.
    struct AcceptShortcutActions {
        ShortcutManager::Action fullAccept;
        ShortcutManager::Action nextWord;
        ShortcutManager::Action passTab;
        ShortcutManager::Action reveal;
    };
    static AcceptShortcutActions makeAcceptShortcutActions(std::weak_ptr<CompletionManager> manager);
    // Accepts by the pressed number from the result the display showed, not the current one.
    static ShortcutManager::IndexedAction makeIndexedAcceptAction(std::weak_ptr<CompletionManager> manager,
                                                                  CompletionResult result);
    static ShortcutManager::Action makeCancelAction(std::weak_ptr<CompletionManager> manager);
    // Main-executor tasks that nothing awaits or keeps.
    static void startAcceptTask(std::weak_ptr<CompletionManager> manager, bool nextWord);
    static void startRevealWordAlternativesTask(std::weak_ptr<CompletionManager> manager);
    static void startIndexedAcceptTask(std::weak_ptr<CompletionManager> manager, std::int64_t index,
                                       CompletionResult result);
    static Task<void> acceptFullCompletionTask(std::weak_ptr<CompletionManager> manager);
    static Task<void> acceptNextWordTask(std::weak_ptr<CompletionManager> manager);
    static Task<void> revealWordAlternativesTask(std::weak_ptr<CompletionManager> manager);
    // True when the manager was gone and nothing was done.
    static Task<bool> acceptIndexedSuggestionTask(std::int64_t index, std::weak_ptr<CompletionManager> manager,
                                                  CompletionResult result);
    // Posts a flag-free Tab down and up to the frontmost application, unless that is this
    // process or the events cannot be made.
    static void passTabToFrontmostApplication();
    // Main thread: shows the word alternatives for the current line.
    void revealWordAlternatives();
    // Main thread: keeps the placed suggestion's geometry for the list and arms the pause timer.
    void scheduleWordAlternativesReveal(std::optional<NSFont> font, bool isFlipped,
                                        bool cursorRectIsFromPreviousCharacter, bool isRTL,
                                        bool replacesBelowCursorPill, CGRect cursorRect);
    // The observed application's layout changed: the shown suggestion is stale, so the running
    // work is cancelled, the cycle token raised and the display cleared.
    void handleLayoutChange(const std::string& notification);
    // ---- end of the acceptance block --------------------------------------------------------

    // ---- Accepting (completion/acceptance/): the accept routine's branches and the steps they
    // share. accept (above) runs the common start, then one of the branches.
    // What the common start hands a branch: the interval every way out ends, and the press's
    // media time, which the insert tasks measure their latency from.
    struct AcceptStart {
        Signposts::Interval interval;
        double startTime = 0.0;
    };
    // The next-word continuation of an open insertion session (its remaining text not empty):
    // one read of the caret line, no model work. False when the line is not one the session
    // explains: the session has ended and the caller runs the press as a regular next-word
    // accept. Never suspends.
    bool continueInsertionSession(const AcceptStart& start);
    // A word alternative, after the accept's common checks, with their reading of the field.
    void acceptWordAlternative(std::int64_t wordAlternativeIndex, const CursorAttributes& attributes,
                               const AcceptStart& start);
    // With the latency log on, one info line stamped with the current time; it carries no text.
    static void writeAcceptLatencyLine(std::string_view event);
    // The accept's report of an inserted text: its words and characters, the accept signpost
    // event and, when the shared collector exists, an acceptance sample in a task of its own.
    // Nothing for an empty text.
    void reportAcceptedText(LatencyTelemetry::AcceptanceKind kind, LatencyTelemetry::AcceptMode mode,
                            std::string_view text, bool latchesEpisode);
    // The poll after an insertion, for the observed element when one is held.
    void startInsertionPollForAccept();
    // ---- end of the accepting block ---------------------------------------------------------

    // ---- Word alternatives computation (completion/cycle/word_alternatives_computation.cpp) ---
    // CompletionManagerActor: the alternatives of the word at the caret from one short, narrow
    // generation there, with the word before the caret they complete or replace. None when a
    // gate is closed, an input is missing, the generation fails or fewer than two words come.
    Task<std::optional<WordAlternativesFound>> computeWordAlternatives();
    // CompletionManagerActor: the reveal's lookup over computeWordAlternatives; none when a cycle
    // overtook it or too little survives the spelling filter. On words, the previous completion
    // keeps them and wordAlternativesBaseLine is the caret line read afresh.
    Task<std::optional<WordAlternativesFound>> waitForWordAlternativesReveal();
    // CompletionManagerActor: the alternatives the spelling checker allows after the text before
    // the caret, in order. All of them when autocorrection is off here or the field cannot be read.
    std::vector<std::string> spellCheckedWordAlternatives(const std::vector<std::string>& alternatives);
    // One alternative after the field's text: one that begins with a word character continues
    // word (textBeforeWord is text without it); any other is a new word after text and its lead.
    // Dropped only when the checker flags it and has guesses for it; a failed check keeps it.
    static bool spellingAllowsWordAlternative(std::string_view alternative, std::string_view word,
                                              std::string_view textBeforeWord, std::string_view text);
    // Fewer than two characters from the alternative's first word character on, counted with the
    // wordLength characters of the word it completes.
    static bool isTrivialWordAlternative(std::string_view alternative, std::size_t wordLength);
    // The caret line's bytes from a fresh read of the observed field; none without a field, a
    // context or a reading.
    std::optional<Bytes> currentLineBytes();
    // ---- end of the word alternatives computation block --------------------------------------

    // ---- The regular accept and autocorrection at accept (acceptance/completion_manager_accept.cpp,
    // accept_text.cpp, accept_autocorrect.cpp). accept's common start and checks run there too.
    // What the common checks read: the field's context, its element and the current attributes.
    struct AcceptReading {
        PromptCoordinator::Context context;
        AXUIElement element;
        CursorAttributes attributes;
    };
    // The text a regular accept chose and the request it came from; fromSnapshot: taken from
    // the displayed snapshot (no autocorrection then).
    struct AcceptChoice {
        std::string text;
        CompletionRequest request;
        bool fromSnapshot = false;
    };
    // The text shaped against the field: trimmed of what the field holds after the caret, cut to
    // its next word when asked; remainingText is what a next-word accept leaves.
    struct ShapedAcceptText {
        std::string text;
        std::string remainingText;
    };
    // What an applied correction types and how many characters it deletes first.
    struct AcceptCorrectionEdit {
        std::string text;
        std::int64_t deletes = 0;
    };
    // The common checks, in order: active, a context, the suggestion still acceptable, an
    // observed element, a reading of it without suppression or selection, a served result.
    // None at the first that fails.
    std::optional<AcceptReading> readFieldForAccept();
    // The caret stands where the suggestion was made: the lines before the caret's line and the
    // rest of its line after the caret are those of the earlier reading (typing or deleting at
    // the caret changes neither). The text before the caret is a window that slides while the
    // person types, so one of the two earlier parts may have lost lines at its front; where both
    // readings know where the caret's line begins in the field, it begins at the same place.
    static bool caretStandsWhereSuggested(const CursorAttributes& current, const CursorAttributes& earlier);
    // Rules 1 to 3 of choosing the text for the typed line (bytes): the displayed snapshot, the
    // first matching completion of result, or its completion at completionIndex. None ends the
    // accept with nothing changed.
    static std::optional<AcceptChoice> chooseAcceptText(bool preferDisplayed, std::int64_t completionIndex,
                                                        const std::optional<DisplayedAcceptSnapshot>& snapshot,
                                                        const CompletionResult& result,
                                                        std::span<const std::uint8_t> typed);
    // Trims the text by what the caret's line holds after the caret and, for a next word, cuts
    // it with the accept settings (a trimmed text may take its space along).
    static ShapedAcceptText shapeAcceptText(std::string text, std::string_view textAfterCursor, bool nextWord);
    // The regular accept after the common checks: choosing, claiming, autocorrection, shaping,
    // the session, the report and the follow-up tasks. Ends the accept's interval.
    Task<void> acceptRegular(std::int64_t completionIndex, bool preferDisplayed, bool nextWord,
                             std::optional<CompletionResult> result, AcceptReading reading, AcceptStart start);
    // After the claim and any suspension: the manager still active, the claim in place, the same
    // element; after a suspension also a fresh reading of the same line at the same place.
    bool acceptStillValid(const AcceptReading& reading, bool suspended);
    // The probes for the word before the caret (the caller checked that autocorrection is
    // allowed here): the mid-word one with the chosen text, else the previous-word one; each
    // correction revalidated against the typed line. Never throws.
    Task<Correction> autocorrectionForAccept(std::string text, AcceptReading reading);
    // The characters both words begin with, compared character by character.
    static std::size_t correctionSharedStart(std::string_view originalWord, std::string_view correctedWord);
    // The edit of a correction: its corrected prefix after the shared start (a space after it
    // when the correction predicts one and addSpace), and its backspaces less the shared start.
    static AcceptCorrectionEdit correctionEdit(const ACS::ACR& correction, bool addSpace);
    // The applied correction's analytics event and telemetry.
    void reportAppliedCorrection(const ACS::ACR& correction);
    // ---- end of the regular accept block ----------------------------------------------------

    // ---- The insertion session's next-word continuation and the word-alternative accept
    // (acceptance/insertion_session_continuation.cpp, acceptance/word_alternative_accept.cpp) --
    // A session brought up to a reading of the caret line (observed: the caret line before the
    // caret; a terminal's whole text before it when whitespaceInsensitive): the edits the
    // reading shows landed are dropped (all of them when every edit landed, the referenceLine
    // then being the observed line), and a prefix of remainingText that the person typed after
    // them leaves remainingText. None when the session does not explain the line: neither its
    // edits (landed, confirmed through or still landing) nor, with none pending, referenceLine,
    // each optionally followed by such a typed prefix, or when the observed line begins
    // elsewhere in the field than the session's (where both are known).
    static std::optional<IRC::SessionState> sessionStateForReading(
        const IRC::SessionState& state, std::string_view observed, bool whitespaceInsensitive,
        std::optional<std::int64_t> lineStart = std::nullopt);
    // ---- end of the session block -------------------------------------------------------------

    // ---- Word alternatives at the caret: the pause timer and the reveal
    // (acceptance/word_alternatives_reveal.cpp), the panel (acceptance/word_alternatives_panel.cpp)
    // and the choice of a row. Main thread. revealWordAlternatives and
    // scheduleWordAlternativesReveal are declared with the shortcut actions above. -----------------
    // How long "No alternatives found." stays before the reveal hides it.
    static constexpr double kNoWordAlternativesMessageSeconds = 2.5;
    static constexpr std::string_view kNoWordAlternativesMessage = "No alternatives found.";
    // The reveal task kept in wordAlternativesRevealTask: the words for the current line, then
    // the panel; without words the message (hidden again after its time unless the task was
    // cancelled first), or nothing when the placed suggestion replaces the below-caret pill.
    // Ends without effect once the manager is gone or the task is cancelled.
    static Task<void> runWordAlternativesReveal(std::weak_ptr<CompletionManager> manager);
    // The numbered shortcut of row index: accepts that word of the shown list, in a main task
    // of its own that nothing keeps.
    void chooseWordAlternative(std::int64_t index);
    // That task's body (acceptance/completion_manager_shortcut_actions.cpp, beside the other
    // accepts the shortcuts start): true when the manager was gone and nothing was done.
    static Task<bool> chooseWordAlternativeTask(std::weak_ptr<CompletionManager> manager, std::int64_t index);
    // The words as a numbered list in the inline window beside the pending caret, and the
    // numbered shortcuts bound to exactly these rows (none for an empty list), whether or not
    // the panel could be placed. Nothing at all without pending geometry.
    void showWordAlternatives(const std::vector<std::string>& words, const std::optional<std::string>& typedPrefix);
    // The message in the same place; the numbered shortcuts stay as they are.
    void showNoWordAlternativesMessage();
    // ---- end of the word-alternatives block -------------------------------------------------

    // ---- Update cycle (completion/cycle/update_cycle.cpp, update_cycle_continuation.cpp) ------
    // runUpdateCycle (above) is the cycle: one read of the field, the gates, the serving or the
    // decode job, and the hand-over to the display. Its settings (beside the right-to-left and
    // mid-line ones of the display dispatch):
    static PreferenceObserver<bool>& fieldReaderEnabledSetting();            // default true
    static PreferenceObserver<std::int64_t>& wordsAfterCaretCountSetting();  // default 2
    // The waits of a deferral to a preload, in milliseconds, each read once: the least (5), with
    // a running preload (300) and with a staged one (50).
    static double minimumDeferralWaitMs();
    static double preloadDeferralWaitMs();
    static double stagedPreloadDeferralWaitMs();
    // The runs begun, each counted once it is on the actor (benchmarks and tests count cycles).
    std::uint64_t updateCycleRunCount = 0;
    // The per-application override that turns mid-line completion off.
    static constexpr std::string_view kMidLineCompletionsDisabledOverride = "midLineCompletionsDisabled";
    // After a fresh cycle displayed a suggestion: when only a few words of it remain, starts a
    // longer continuation of it in the background (completion/cycle/stitch_recompute.cpp).
    // Whether a task was started; the cycle ignores the answer.
    bool startStitchRecompute(const CompletionResult& servedResult, bool measureFromPreviousCursor,
                              const std::string& remainingText, const std::vector<TWP>& remainingTokens,
                              const std::string& lineText, const Bytes& lineBytes,
                              const CursorAttributes& cursorAttributes, const AXUIElement& element,
                              std::uint64_t generationID);

    // ---- Stitch recompute (completion/cycle/stitch_recompute.cpp) ------------------------------
    // What startStitchRecompute hands the task it starts.
    struct StitchTask {
        std::shared_ptr<GenerationManager> generationManager;
        // The prompt as if the remaining suggestion had been typed, and the most tokens to add.
        std::vector<std::int32_t> stitchedPromptTokens;
        PromptCoordinator::PAR prompt;
        std::int64_t budget = 1;
        std::uint64_t fieldSessionEpoch = 0;
        std::uint64_t generationID = 0;
        // The field observed when the task was started; a different one later means the person
        // moved on and nothing is swapped in.
        std::optional<AXUIElement> shownElement;
        // The remaining suggestion as tokens and text, and the caret line it follows.
        std::vector<TWP> remainingTokens;
        std::string remainingText;
        Bytes lineBytes;
        std::string lineText;
        // The element of the update cycle run after a swap.
        AXUIElement element;
        // Its number and the delivered keys it was started after, with the live count.
        std::uint64_t number = 0;
        std::uint64_t keysAtStart = 0;
        std::shared_ptr<const std::atomic<std::uint64_t>> deliveredKeys;
    };
    // The stitch task: the generation on the generation executor, then, when the manager still
    // exists, is active, observes the same field and the longer continuation still fits what
    // is shown, the swap into the insertion session's remaining text or previousCompletion and
    // a follow-up update cycle. A key delivered after the start skips the generation: the key
    // is shown first. Holds the manager weakly and is never cancelled; while it is the latest
    // stitch, clears stitchRecomputeInFlight on every end on which the manager still exists.
    static Task<void> runStitchRecompute(std::weak_ptr<CompletionManager> manager, StitchTask task);
    // The stitch generation's milliseconds to the shared latency collector, in a task of its own;
    // nothing without a collector.
    static void reportStitchGenerationDuration(double milliseconds);
    // How many words of a suggestion may remain for a stitch to start (default 2); below 1
    // switches stitching off. Observed.
    static PreferenceObserver<std::int64_t>& stitchWordLimitSetting();
    // ---- end of the stitch recompute block ---------------------------------------------------

private:
    // The staged result, the unconfirmed edits and the terminal tasks, which a release and the
    // stop of the key stream drop while the session goes on.
    void dropStagedWorkAndTerminalTasks();
    // releaseModelResources; with keepAcceptRecords the records an accept of the shown
    // suggestion reads stay (ShownSuggestion::releaseResults).
    void releaseModelResources(bool keepAcceptRecords);

    // Builds, stores and reports one generation manager (the accessor's work after its cache).
    std::shared_ptr<GenerationManager> makeGenerationManager();

    std::int64_t completionLength_;
    // The built generation manager (CompletionManagerActor).
    std::shared_ptr<GenerationManager> _generationManager;
    std::atomic<int> restartCount_{0};
    Locked<std::vector<FieldSessionStart>> fieldSessionStarts_;
};

}  // namespace quillet
