// The completion cycle's own table: its setting keys and the counter names its preload
// telemetry files outcomes under. Stored settings and counters are found by these names, so
// none changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct CyclePreferenceKeys {
    // Integer, default 50, read once: how many characters before the caret the smart-quote
    // rewrite looks at for a straight quote the person typed.
    static constexpr std::string_view quoteLookBackLength = "CompletionCycle_quoteLookBackLength";

    // Bool, default off: the autocorrect probes' debug lines (times, counts, no text).
    static constexpr std::string_view autocorrectProbeDebugLog = "CompletionCycle_autocorrectProbeDebugLog";

    static constexpr OutsideInputKey outsideInput[] = {
        {quoteLookBackLength, OutsideInput::confirmFirst},
        {autocorrectProbeDebugLog, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

// How a preload ended, each a counter of the preload family named kCounterPrefix + text.
struct PreloadOutcome {
    static constexpr std::string_view kCounterPrefix = "preloadOutcome.";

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
