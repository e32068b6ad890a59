// FieldSession: what the completion manager keeps for one observed field, from the start of its
// observation to its stop. The manager holds it in an optional that the start fills and the
// stop empties, so that nothing of one field reaches the next; its destruction cancels its
// tasks, ends its key stream and hands its observers to their deferred release.
// CompletionManagerActor only: what the main thread reads stays in the manager's locked boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "completion/cycle/suggestion_episode_tracker.h"
#include "completion/manager/completion_records.h"
#include "completion/manager/previous_input_language_recheck.h"
#include "completion/manager/typed_key.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/terminal_support.h"
#include "foundation/concurrency/ax_observer_deferred_release.h"
#include "foundation/concurrency/task_holder.h"
#include "foundation/date.h"
#include "platform/concurrency/async_stream.h"
#include "platform/concurrency/task.h"
#include "telemetry/latency_telemetry_cycle_serve_path.h"

namespace quillet {

class GlobalEventMonitor;

struct FieldSession {
    using Records = CompletionManagerRecords;

    FieldSession();
    ~FieldSession();
    FieldSession(const FieldSession&) = delete;
    FieldSession& operator=(const FieldSession&) = delete;

    // ---- The field and its application ----------------------------------------------------
    std::optional<std::string> appBundleIdentifier;  // of the observed field's application
    bool fieldRequiresGlobalEventPosting = false;
    std::optional<PILR> previousInputLanguageRecheck;
    // Observers on the field, its application and the layout; released on the main queue.
    AXObserverDeferredRelease _textFieldObserverForCompletion;
    AXObserverDeferredRelease _applicationObserverForResetting;
    AXObserverDeferredRelease _layoutChangeObserver;
    // Made by the start, switched off by the stop before they go.
    std::unique_ptr<GlobalEventMonitor> scrollWheelMonitor;
    std::unique_ptr<GlobalEventMonitor> mouseClickMonitor;
    bool pendingFirstGenerationOfFieldSession = false;
    bool userIsActivelyTypingMidLine = false;

    // ---- Results and display ------------------------------------------------------------------
    std::optional<CursorAttributes> previousCursorAttributes;  // the last cycle's snapshot
    std::optional<Records::InFlightDecode> inFlightDecode;
    std::optional<Records::SR> stagedResult;
    std::optional<Records::CompletionResult> previousCompletion;  // the result served last
    std::optional<Records::PreviousDisplay> previousDisplay;
    std::optional<Records::DisplayedAcceptSnapshot> displayedAcceptSnapshot;  // what an accept takes
    std::optional<std::string> lastAnalyticsShownAutocorrectIdentity;
    SuggestionEpisodeTracker suggestionEpisodes;

    // ---- Acceptance and insertion ---------------------------------------------------------------
    bool canInsertCompletions = false;
    std::optional<double> acceptTimelineStart;
    std::optional<Records::InsertionSession> insertionSession;
    TaskHolder<void> insertionPollTask;
    std::optional<TaskHandle<void>> pendingInsertionTask;
    std::optional<Records::PendingAcceptDisplay> pendingAcceptDisplay;
    TaskHolder<void> acceptDisplayFallbackTask;
    std::optional<std::string> expectedTextWithSmartInsert;
    std::vector<IRC::EM> pendingEdits;  // committed to the field, not yet seen in a read
    bool pendingEditsStale = false;
    // The person's keys the field may not show yet: an application can apply keys well after
    // they were pressed, and what an accept types lands after them. `expected` is the caret
    // line they leave (up to the caret, and after it), none when a key's effect is not known.
    struct KeysInFlight {
        std::optional<std::pair<std::string, std::string>> expected;
        Date lastKey;
    };
    std::optional<KeysInFlight> keysInFlight;

    // ---- Keystroke stream --------------------------------------------------------------------------
    std::optional<AsyncStream<FTK>> inputEventsContinuation;
    std::optional<TaskHandle<void>> inputEventsTask;

    // ---- Terminal support ----------------------------------------------------------------------------
    TaskHolder<void> terminalConfirmationTask;
    std::optional<TS::ExtractionResult> pendingTerminalConfirmationOverride;
    TaskHolder<void> terminalCursorRetryTask;
    std::optional<std::string> terminalCursorRetryInput;

    // ---- Telemetry marks -------------------------------------------------------------------------------
    bool hasLoggedFirstCompletion = false;
    bool hasLoggedFirstInsert = false;
    bool hasLoggedGenerationError = false;
    std::optional<std::pair<std::uint64_t, LatencyTelemetryCycleServePath>> cycleServePath;
    std::optional<std::pair<std::uint64_t, bool>> cycleWaitedOnFirstGeneration;
    std::optional<std::pair<std::uint64_t, bool>> cycleMidLine;
    std::optional<std::uint64_t> preGenerationDeclineToken;
    // The cycle whose re-served result went out before its correction was looked for: the cycle
    // looks for it behind the display.
    std::optional<std::uint64_t> correctionAfterDisplayToken;
    // (start, OCR outcome, model cold load) and (start, OCR outcome), media-clock seconds.
    std::optional<std::tuple<double, std::string, bool>> firstDisplayTelemetry;
    std::optional<std::pair<double, std::string>> firstKeystrokeTelemetry;
};

}  // namespace quillet
