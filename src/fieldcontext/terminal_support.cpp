/*
 * Holds the terminal settings and the shared state behind them as function-local statics. Each
 * accessor creates its observer at the first call, which C++ makes safe against concurrent first
 * calls, and afterwards returns a reference to that same object. `terminalSettings` bundles four
 * such observers by reference, so its readers see the same objects as callers of the single
 * accessors. The debug gate reads its setting before `debugLog` builds a message.
 */
#include "fieldcontext/terminal_support.h"

#include "diagnostics/logging/log.h"
#include "fieldcontext/field_context_preference_keys.h"
#include "preferences/preference_observer.h"

namespace quillet::TS {

namespace {
using Keys = FieldContextPreferenceKeys;

}  // namespace

PreferenceObserver<TerminalCompletionMode>& terminalCompletionMode() {
    // The static handle keeps the observer alive for the references given out; a local one would
    // leave them dangling.
    static auto observer = PreferenceObserver<TerminalCompletionMode>::create(
        MainAppPreferences::sharedInstance(), Keys::terminalCompletionMode, TerminalCompletionMode::detectPrompt);
    return *observer;
}

PreferenceObserver<MultiLineNormalizationMode>& multiLineNormalizationMode() {
    static auto observer = PreferenceObserver<MultiLineNormalizationMode>::create(
        MainAppPreferences::sharedInstance(), Keys::multiLineNormalizationMode,
        MultiLineNormalizationMode::keepNewlines);
    return *observer;
}

PreferenceObserver<bool>& terminalDebugLogging() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::terminalDebugLogging, false);
    return *observer;
}

PreferenceObserver<bool>& terminalCaretGapCheck() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::terminalCaretGapCheck, true);
    return *observer;
}

PreferenceObserver<bool>& terminalMenuParsing() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::terminalMenuParsing, true);
    return *observer;
}

PreferenceObserver<bool>& terminalInputPredictionEnabled() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::terminalInputPredictionEnabled, true);
    return *observer;
}

PreferenceObserver<std::int64_t>& terminalExtractionCacheLifetimeMs() {
    static auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(Keys::terminalExtractionCacheLifetimeMs, 0);
    return *observer;
}

PreferenceObserver<bool>& terminalConfirmationCacheGate() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::terminalConfirmationCacheGate, true);
    return *observer;
}

PreferenceObserver<std::int64_t>& terminalConfirmationDelayMs() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(Keys::terminalConfirmationDelayMs, 35);
    return *observer;
}

PreferenceObserver<bool>& numberedChoiceCompletionsEnabled() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::numberedChoiceCompletionsEnabled, true);
    return *observer;
}

const TerminalSettings& terminalSettings() {
    // This observer and the next have no accessor of their own. They must be static, since
    // `settings` stores references to them and outlives the call.
    static const auto deferredConfirmation =
        PreferenceObserver<bool>::makeBoolObserver(Keys::terminalPredictionSwitch, true);
    static const auto minInterval =
        PreferenceObserver<std::int64_t>::makeIntObserver(Keys::terminalScreenshotMinIntervalMs, 0);
    // Initialised by position, so the order must follow the fields of `TerminalSettings`: swapping
    // the two integer observers, or the two bool ones, would still compile.
    static const TerminalSettings settings{*deferredConfirmation, terminalConfirmationDelayMs(), *minInterval,
                                           terminalConfirmationCacheGate()};
    return settings;
}

// Returns the lock-guarded object and not a copy of the flag, so all callers share one state.
Locked<bool>& screenshotCaretActive() {
    static Locked<bool> active(false);
    return active;
}

bool terminalDebugLoggingEnabled() { return terminalDebugLogging().value(); }

// Does not check the gate itself; `debugLog` does that first, and a direct call writes regardless
// of the setting.
void writeDebugEntry(std::string message) { Log::log(LogLevel::debug, message); }

}  // namespace quillet::TS
