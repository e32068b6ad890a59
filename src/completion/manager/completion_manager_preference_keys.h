// The user-defaults keys of the completion manager's own settings. Stored settings are found
// by their key, so a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct CompletionManagerPreferenceKeys {
    // Integer, default 1, read once per manager: the most ranked completions shown at once.
    static constexpr std::string_view maxResultsToShow = "CompletionManager_maxResultsToShow";
    // Doubles in seconds, read once per manager: the inserter's wait before pasting (default
    // 0.01) and before putting the pasteboard back (default 0.4).
    static constexpr std::string_view pasteDelay = "CompletionInserter_pasteDelay";
    static constexpr std::string_view pasteboardRestoreDelay = "CompletionInserter_pasteboardRestoreDelay";
    // Boolean, default off: the latency log lines of the cycle, the display and the accept.
    static constexpr std::string_view latencyLogEnabled = "CompletionManager_latencyLogEnabled";
    // Booleans read at every use: word segmentation of Chinese and Japanese text (default on),
    // and by runs of one script rather than single characters (default off).
    static constexpr std::string_view cjkWordSegmentationEnabled = "CompletionManager_cjkWordSegmentationEnabled";
    static constexpr std::string_view scriptRunSegmentationEnabled = "CompletionManager_scriptRunSegmentationEnabled";

    // ---- Secure input incidents ----
    // Boolean, default on, observed: suggestions shown while secure input holds back an accept
    // shortcut are recorded as incidents.
    static constexpr std::string_view secureInputIncidentRecordingEnabled =
        "SecureInputIncidentRecorder_recordingEnabled";
    // JSON arrays of at most 10 entries each: the incidents, oldest first, and the totals per holder.
    static constexpr std::string_view secureInputIncidents = "SecureInputIncidentRecorder_incidents";
    static constexpr std::string_view secureInputHolderTotals = "SecureInputIncidentRecorder_holderTotals";

    // ---- Typed keys ----
    // Boolean, default on: the per-key handling, type-through and the terminal prediction (a
    // feature switch, no consent: its key keeps clear of the words outside input refuses).
    static constexpr std::string_view keystrokeTrackingEnabled = "CompletionManager_perKeyHandlingEnabled";
    // Text: "globalMonitor" selects the global key-down monitor, anything else the event tap.
    static constexpr std::string_view keystrokeMonitorKind = "CompletionManager_keystrokeMonitorKind";
    // Integer milliseconds, default 5: a key-triggered decode's wait before it builds its prompt.
    static constexpr std::string_view keyTriggeredDecodeDelayMs = "CompletionManager_keyTriggeredDecodeDelayMs";
    // Boolean, default on: a key that leaves the shown suggestion hides it at once.
    static constexpr std::string_view dismissSuggestionOnDivergentKey =
        "CompletionManager_dismissSuggestionOnDivergentKey";
    // Boolean, default off: debug entries without text on the key path and the field session.
    static constexpr std::string_view verboseCompletionLog = "CompletionManager_verboseCompletionLog";
    // ---- Field session ----
    // Boolean, default on: a field without a window element whose window is a dialog or a
    // floating window has its keys posted to the whole system.
    static constexpr std::string_view globalEventPostingDetectionEnabled =
        "CompletionManager_globalEventPostingDetectionEnabled";
    // Doubles in milliseconds, read once: the wait after a field's value or selection changed
    // (default 5), the same in a terminal whose caret a capture found (30), after a click (100).
    static constexpr std::string_view fieldSettleDelayMs = "CompletionManager_fieldSettleDelayMs";
    static constexpr std::string_view terminalSettleDelayMs = "CompletionManager_terminalSettleDelayMs";
    static constexpr std::string_view clickSettleDelayMs = "CompletionManager_clickSettleDelayMs";
    // Boolean, default off: the earlier inputs are chosen again once the typed text's language
    // is known.
    static constexpr std::string_view previousInputLanguageRecheckEnabled =
        "CompletionManager_previousInputLanguageRecheckEnabled";
    // The settling waits are timing bounds.
    static constexpr OutsideInputKey fieldSessionOutsideInput[] = {
        {globalEventPostingDetectionEnabled, OutsideInput::confirmFirst},
        {fieldSettleDelayMs, OutsideInput::refused},
        {terminalSettleDelayMs, OutsideInput::refused},
        {clickSettleDelayMs, OutsideInput::refused},
        {previousInputLanguageRecheckEnabled, OutsideInput::confirmFirst},
    };

    // Whether input from outside may change each key (see OutsideInputRegistry): the delays
    // are timing bounds and the latency log and the secure-input records diagnostics, so those
    // are refused.
    static constexpr OutsideInputKey outsideInput[] = {
        {maxResultsToShow, OutsideInput::confirmFirst},
        {pasteDelay, OutsideInput::refused},
        {pasteboardRestoreDelay, OutsideInput::refused},
        {latencyLogEnabled, OutsideInput::refused},
        {cjkWordSegmentationEnabled, OutsideInput::confirmFirst},
        {scriptRunSegmentationEnabled, OutsideInput::confirmFirst},
        // Diagnostics: the recording switch and its stored lists.
        {secureInputIncidentRecordingEnabled, OutsideInput::refused},
        {secureInputIncidents, OutsideInput::refused},
        {secureInputHolderTotals, OutsideInput::refused},
        // Typed keys: the decode delay is a timing bound and the verbose log diagnostics.
        {keystrokeTrackingEnabled, OutsideInput::confirmFirst},
        {keystrokeMonitorKind, OutsideInput::confirmFirst},
        {keyTriggeredDecodeDelayMs, OutsideInput::refused},
        {dismissSuggestionOnDivergentKey, OutsideInput::confirmFirst},
        {verboseCompletionLog, OutsideInput::refused},
    };
    static void registerOutsideInput() {
        OutsideInputRegistry::registerTable(outsideInput);
        OutsideInputRegistry::registerTable(fieldSessionOutsideInput);
    }
};

}  // namespace quillet
