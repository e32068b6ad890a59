// The samples the subsystems hand the latency collector, one kind per family: durations in
// milliseconds, counts and flags, never the text they were measured on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "telemetry/latency/latency_telemetry_model.h"

namespace quillet::LatencyTelemetry {

// One prompt load's work, in the reuse family: the path it took, the holes and kept tokens of
// a regrouping (0 and 0 on every other path), and whether it was the first load of its field
// session or a prefill.
struct PromptLoadWork {
    std::string pathLabel;
    int holes = 0;
    int keptTokens = 0;
    bool firstOfFieldSession = false;
    bool prefill = false;

    friend bool operator==(const PromptLoadWork&, const PromptLoadWork&) = default;
};

// One activation of a field, from the focus to the hand-over to the completion manager.
// Durations in milliseconds; none where the stage did not run or was not measured.
struct ActivationSample {
    std::string appSegment;
    std::string ocrOutcome;  // the screenshot status
    double totalMs = 0;
    std::optional<double> prologueMs;
    std::optional<double> captureMs;
    std::optional<double> ocrMs;
    std::optional<double> kvPrefillMs;
    std::optional<double> fetchUserInputsMs;
    std::optional<double> timeToFirstDisplayMs;
    bool modelColdLoad = false;
    bool ocrTimedOut = false;
    bool ocrSkippedConcurrency = false;

    friend bool operator==(const ActivationSample&, const ActivationSample&) = default;
};

// One update cycle of the completion manager; latencies in milliseconds, absent where the
// keystroke clock had none.
struct CycleSample {
    std::string appSegment;
    CycleOutcome outcome = CycleOutcome::hidden;
    std::optional<double> keyToAxMs;
    std::optional<double> keyToDisplayMs;
    std::optional<double> axToDisplayMs;
    // Served by a first generation, whose latency is not representative: only counted.
    bool excludedFirstGeneration = false;
    bool midLine = false;

    friend bool operator==(const CycleSample&, const CycleSample&) = default;
};

// One run of the generation engine.
struct GenerationSample {
    ReuseKind reuseKind = ReuseKind::coldRebuild;
    std::int64_t decodedTokens = 0;
    std::int64_t promptTokensTotal = 0;
    std::int64_t lcpWouldDecodeTokens = 0;
    std::int64_t promptDecodeCalls = 0;
    double laneWaitMs = 0;
    double promptLoadMs = 0;
    double beamDecodeMs = 0;
    std::int64_t generatedTokens = 0;
    std::int64_t decodeSteps = 0;
    bool isPreloadJob = false;
    bool isFirstGenerationAfterModelLoad = false;
    bool onBattery = false;
    bool thermalThrottled = false;
    std::int64_t kvReusedTokens = 0;
    std::int64_t parkedSeedSavedTokens = 0;
    bool isFirstOfFieldSession = false;

    friend bool operator==(const GenerationSample&, const GenerationSample&) = default;
};

// One insertion of an accepted completion.
struct InsertionSample {
    std::string appSegment;
    double completionTriggeredMs = 0;
    bool nextWordOnly = false;
    bool rapidBypass = false;
    bool midLine = false;

    friend bool operator==(const InsertionSample&, const InsertionSample&) = default;
};

// One reading of the field's text.
struct ExtractionSample {
    std::string appSegment;
    ExtractionPath path = ExtractionPath::unknown;
    std::int64_t fieldCharacterCount = 0;
    double cursorAttributesMs = 0;
    std::optional<double> tuiCursorConfirmMs;  // the terminal caret confirmation
    bool failed = false;

    friend bool operator==(const ExtractionSample&, const ExtractionSample&) = default;
};

// How a suggestion was accepted.
enum class AcceptMode { fullCompletion, nextWord, rapidBypass, wordAlternative };

// One acceptance: counts only, never the accepted text.
struct AcceptanceSample {
    std::string appSegment;
    AcceptanceKind kind = AcceptanceKind::word;
    AcceptMode mode = AcceptMode::fullCompletion;
    std::int64_t acceptedWords = 0;
    std::int64_t acceptedCharacters = 0;
    bool latchesEpisode = false;

    friend bool operator==(const AcceptanceSample&, const AcceptanceSample&) = default;
};

}  // namespace quillet::LatencyTelemetry
