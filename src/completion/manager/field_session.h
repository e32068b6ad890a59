// FieldSession: what the completion manager keeps for one observed field, from the start of its
// observation to its stop. The manager holds it in an optional that the start fills and the
// stop empties, so that nothing of one field reaches the next; its destruction cancels its
// tasks, ends its key stream and hands its observers to their deferred release. What one
// concern keeps lives in a part of its own (the observed field, the decode work, the shown
// suggestion, the insertion state, the terminal follow-up, the telemetry marks), which says
// what may change it.
// CompletionManagerActor only: what the main thread reads stays in the manager's locked boxes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "completion/manager/completion_records.h"
#include "completion/manager/previous_input_language_recheck.h"
#include "completion/manager/session/decode_work.h"
#include "completion/manager/session/insertion_state.h"
#include "completion/manager/session/observed_field.h"
#include "completion/manager/session/shown_suggestion.h"
#include "completion/manager/session/telemetry_marks.h"
#include "completion/manager/session/terminal_follow_up.h"
#include "completion/manager/typed_key.h"
#include "platform/accessibility/ax_observer_deferred_release.h"
#include "platform/concurrency/async_stream.h"
#include "platform/concurrency/task.h"

namespace quillet {

class GlobalEventMonitor;

struct FieldSession {
    using Records = CompletionManagerRecords;
    using KeysInFlight = InsertionState::KeysInFlight;

    FieldSession();
    ~FieldSession();
    FieldSession(const FieldSession&) = delete;
    FieldSession& operator=(const FieldSession&) = delete;

    // ---- What the start made for the field ----------------------------------------------------
    std::optional<PILR> previousInputLanguageRecheck;
    // Observers on the field, its application and the layout; released on the main queue.
    AXObserverDeferredRelease _textFieldObserverForCompletion;
    AXObserverDeferredRelease _applicationObserverForResetting;
    AXObserverDeferredRelease _layoutChangeObserver;
    // Made by the start, switched off by the stop before they go.
    std::unique_ptr<GlobalEventMonitor> scrollWheelMonitor;
    std::unique_ptr<GlobalEventMonitor> mouseClickMonitor;

    // ---- The parts ------------------------------------------------------------------------------
    ObservedField field;
    DecodeWork decode;
    ShownSuggestion shown;
    InsertionState insertion;
    TerminalFollowUp terminal;
    TelemetryMarks marks;

    // ---- Keystroke stream --------------------------------------------------------------------------
    std::optional<AsyncStream<FTK>> inputEventsContinuation;
    std::optional<TaskHandle<void>> inputEventsTask;
};

}  // namespace quillet
