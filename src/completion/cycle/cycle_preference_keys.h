// The completion cycle's own table: its setting keys and the counter names its preload
// telemetry files outcomes under. Stored settings and counters are found by these names, so
// none changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"

namespace quillet {

struct CyclePreferenceKeys {
    // Bool, default on, observed: the prefetch loads the field's prompt into the cache on focus.
    static constexpr std::string_view prefillEnabled = "CompletionManager_prefillEnabled";

    // Integer, default 50, read once: how many characters before the caret the smart-quote
    // rewrite looks at for a straight quote the person typed.
    static constexpr std::string_view quoteLookBackLength = "CompletionCycle_quoteLookBackLength";

    // Bool, default off: the autocorrect probes' debug lines (times, counts, no text).
    static constexpr std::string_view autocorrectProbeDebugLog = "CompletionCycle_autocorrectProbeDebugLog";

    // Bool, default off, observed: after a partial accept the rest of the suggestion stays on
    // screen until the next cycle. Double, seconds, default 0.3, observed: how long the accept
    // waits for the field's report before it shows the rest anyway.
    static constexpr std::string_view acceptRecolorEnabled = "CompletionCycle_acceptRecolorEnabled";
    static constexpr std::string_view acceptRecolorFallbackDelay = "CompletionCycle_acceptRecolorFallbackDelay";

    // Doubles in seconds, read once: the quiet after the last cycle run that releases the
    // model's resources (60), and the wait before a cycle is run again for a field whose frame
    // had not settled (0.03).
    static constexpr std::string_view idleReleaseDelay = "CompletionCycle_idleReleaseDelay";
    static constexpr std::string_view frameSettleRetryDelay = "CompletionCycle_frameSettleRetryDelay";

    static constexpr OutsideInputKey outsideInput[] = {
        {prefillEnabled, OutsideInput::confirmFirst},        {quoteLookBackLength, OutsideInput::confirmFirst},
        {autocorrectProbeDebugLog, OutsideInput::refused},   {acceptRecolorEnabled, OutsideInput::confirmFirst},
        {acceptRecolorFallbackDelay, OutsideInput::refused}, {idleReleaseDelay, OutsideInput::refused},
        {frameSettleRetryDelay, OutsideInput::refused},
    };

    // ---- The update cycle ----
    // Bools, observed: a right-to-left line shows nothing (default off); a caret in the middle
    // of a line needs the person to be typing there (default on); the field reader may answer
    // from what it read before (default on; off while our own edits are unconfirmed).
    static constexpr std::string_view rightToLeftCompletionsDisabled = "CompletionCycle_rightToLeftCompletionsDisabled";
    static constexpr std::string_view midLineRequiresActiveTyping = "CompletionCycle_midLineRequiresActiveTyping";
    static constexpr std::string_view fieldReaderEnabled = "CompletionCycle_fieldReaderEnabled";
    // Integer, observed, default 2: how many words after the caret go to the display.
    static constexpr std::string_view wordsAfterCaretCount = "CompletionCycle_wordsAfterCaretCount";
    // Doubles in milliseconds, read once: the least wait of a deferral to a preload (5), the
    // wait for a running preload (300) and for a staged one (50).
    static constexpr std::string_view minimumDeferralWaitMs = "CompletionCycle_minimumDeferralWaitMs";
    static constexpr std::string_view preloadDeferralWaitMs = "CompletionCycle_preloadDeferralWaitMs";
    static constexpr std::string_view stagedPreloadDeferralWaitMs = "CompletionCycle_stagedPreloadDeferralWaitMs";
    // The three waits are timing bounds.
    static constexpr OutsideInputKey updateCycleOutsideInput[] = {
        {rightToLeftCompletionsDisabled, OutsideInput::confirmFirst},
        {midLineRequiresActiveTyping, OutsideInput::confirmFirst},
        {fieldReaderEnabled, OutsideInput::confirmFirst},
        {wordsAfterCaretCount, OutsideInput::confirmFirst},
        {minimumDeferralWaitMs, OutsideInput::refused},
        {preloadDeferralWaitMs, OutsideInput::refused},
        {stagedPreloadDeferralWaitMs, OutsideInput::refused},
    };

    // ---- The stitch recompute ----
    // Integer, observed, default 2: the most words of a shown suggestion that may remain for a
    // longer continuation to be generated in the background; below 1 switches it off.
    static constexpr std::string_view stitchWordLimit = "CompletionCycle_stitchWordLimit";
    static constexpr OutsideInputKey stitchOutsideInput[] = {
        {stitchWordLimit, OutsideInput::confirmFirst},
    };

    // ---- The preload strategy, as the latency telemetry's envelope reports it ----
    // Text, default "staged": the strategy's name; text, absent unless set: a name that
    // replaces it.
    static constexpr std::string_view preloadStrategy = "CompletionCycle_preloadStrategy";
    static constexpr std::string_view preloadStrategyOverride = "CompletionCycle_preloadStrategyOverride";
    static constexpr OutsideInputKey preloadStrategyOutsideInput[] = {
        {preloadStrategy, OutsideInput::confirmFirst},
        {preloadStrategyOverride, OutsideInput::confirmFirst},
    };

    static void registerOutsideInput() {
        OutsideInputRegistry::registerTable(outsideInput);
        OutsideInputRegistry::registerTable(updateCycleOutsideInput);
        OutsideInputRegistry::registerTable(stitchOutsideInput);
        OutsideInputRegistry::registerTable(preloadStrategyOutsideInput);
    }
};

// The update cycle's event and the two capture lines, which carry no field text.
struct UpdateCycleTexts {
    static constexpr std::string_view autocorrectShownEvent = "CompletionCycle.autocorrectShown";
    static constexpr double autocorrectShownSampleRate = 0.1;
    // Followed by the bundle identifier ("?" without one), the prompt's tokens and the completions.
    static constexpr std::string_view firstCompletionLine = "First completion: app ";
    // Followed by the error's kind.
    static constexpr std::string_view generationErrorLine = "Completion generation failed: ";
};

// Why a shown suggestion was taken away, as the diagnostic capture files it (the reason only,
// never the field's or the suggestion's text), and the preload-family counter of the typed keys
// that hid one.
struct HideReasons {
    static constexpr std::string_view kCaptureLabel = "HIDE";
    static constexpr std::string_view kCapturePrefix = "Suggestion hidden: ";
    static constexpr std::string_view monitorFocusChange = "focused element changed";
    static constexpr std::string_view monitorFieldRejection = "focused element not eligible";
    static constexpr std::string_view applicationEvent = "application event";
    static constexpr std::string_view keystrokeHideCounter = LatencyTelemetry::MetricNames::keystrokeHide;
};

// How a preload ended, each a counter of the preload family named kCounterPrefix + text.
struct PreloadOutcome {
    static constexpr std::string_view kCounterPrefix = LatencyTelemetry::MetricNames::preloadOutcomePrefix;

    // Serving.
    static constexpr std::string_view notReady = "notReady";
    static constexpr std::string_view ahead = "ahead";
    static constexpr std::string_view divergedAhead = "divergedAhead";
    static constexpr std::string_view divergedPast = "divergedPast";
    // The decode task.
    static constexpr std::string_view cancelledBeforeStart = "cancelledBeforeStart";
    static constexpr std::string_view managerReleased = "managerReleased";
    static constexpr std::string_view nothingToDecode = "nothingToDecode";
    static constexpr std::string_view taskCancelled = "taskCancelled";
    static constexpr std::string_view generationCancelled = "generationCancelled";
    static constexpr std::string_view fieldChanged = "fieldChanged";
    static constexpr std::string_view generationFailed = "generationFailed";
    static constexpr std::string_view noResult = "noResult";
    static constexpr std::string_view emptyResult = "emptyResult";
    static constexpr std::string_view staged = "staged";
    static constexpr std::string_view stagedEmptyFirstSuggestion = "stagedEmptyFirst";
};

}  // namespace quillet
