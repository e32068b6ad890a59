// Every histogram, sum and counter name the latency samples write, one string per role, in one
// table. They travel in the daily reports and are compared across versions: never change one
// that has shipped, and give a new role a new name.
#pragma once

namespace quillet::LatencyTelemetry {

struct MetricNames {
    // ---- Shared by several families ------------------------------------------------------------
    // A duration outside its family's valid range.
    static constexpr const char* outlier = "outlier";
    // A first generation after a model load (cycle and generation families): only counted.
    static constexpr const char* excludedFirstGeneration = "excludedFirstGen";
    // The caret was not at the end of its line (cycle and insertion families).
    static constexpr const char* midLine = "midLine";
    // An accepted completion (insertion and acceptance families).
    static constexpr const char* accepted = "accepted";
    // A rapid next-word accept (insertion and acceptance families).
    static constexpr const char* rapidBypass = "mode.rapidBypass";
    // The time from focus to the first display (both activation records).
    static constexpr const char* timeToFirstDisplayMs = "firstDisplayMs";

    // ---- Cycle -------------------------------------------------------------------------------------
    static constexpr const char* cycles = "cycles";
    static constexpr const char* cyclesWithoutKeyEvent = "noKeyEvent";
    static constexpr const char* keyToAxMs = "keyToAxMs";
    static constexpr const char* keyToDisplayMs = "keyToDisplayMs";
    static constexpr const char* axToDisplayMs = "axToDisplayMs";
    // Bucket "counters": how display attempts ended, and the cycles that ended early.
    static constexpr const char* displayed = "displayed";
    static constexpr const char* notDisplayed = "notDisplayed";
    static constexpr const char* cycleSkippedForPendingEdits = "cycleSkippedPendingEdits";
    static constexpr const char* cycleSuperseded = "cycleSuperseded";

    // ---- Generation ----------------------------------------------------------------------------------
    static constexpr const char* generations = "generations";
    static constexpr const char* preloadGenerations = "preloadGenerations";
    static constexpr const char* kvReuseGenerations = "kvReuse";
    static constexpr const char* parkedSeedGenerations = "parkedSeed";
    static constexpr const char* untimedGenerations = "untimedGenerations";
    static constexpr const char* untimedSamples = "untimedSamples";
    static constexpr const char* laneWaitMs = "laneWaitMs";
    static constexpr const char* promptLoadMs = "promptLoadMs";
    static constexpr const char* beamDecodeMs = "beamDecodeMs";
    static constexpr const char* promptTokens = "promptTokens";
    static constexpr const char* decodedTokens = "decodedTokens";
    static constexpr const char* generatedTokens = "generatedTokens";
    static constexpr const char* promptTokensSum = "promptTokensSum";
    static constexpr const char* decodedTokensSum = "decodedTokensSum";
    static constexpr const char* lcpWouldDecodeTokensSum = "lcpWouldDecodeSum";
    static constexpr const char* kvReusedTokensSum = "kvReusedSum";
    static constexpr const char* parkedSeedSavedTokensSum = "parkedSeedSavedSum";
    static constexpr const char* firstOfFieldSession = "firstOfField";
    static constexpr const char* firstOfFieldSessionTokens = "firstOfFieldTokens";
    static constexpr const char* firstOfFieldSessionPromptMs = "firstOfFieldPromptMs";
    static constexpr const char* timedGenerations = "timedGenerations";
    static constexpr const char* promptMsSum = "promptMsSum";
    static constexpr const char* promptMsSquares = "promptMsSq";
    static constexpr const char* promptDecodeCalls = "promptDecodeCalls";
    static constexpr const char* decodeMsSum = "decodeMsSum";
    static constexpr const char* decodeMsSquares = "decodeMsSq";
    static constexpr const char* generatedTokensTimedSum = "generatedTokensTimedSum";
    static constexpr const char* decodeSteps = "decodeSteps";
    // Bucket "counters": generation durations outside the engine's own sample.
    static constexpr const char* generationDurations = "durations";
    static constexpr const char* generationDurationMs = "durationMs";

    // ---- Reuse (prompt-load work) ---------------------------------------------------------------
    // Counters are named by the load's path label; the two work sums by these names. The first
    // load of a field session carries its own suffix on all three; a prefill load the second
    // suffix on its counter.
    static constexpr const char* promptLoadHoles = "holes";
    static constexpr const char* promptLoadKeptTokens = "kept";
    static constexpr const char* firstOfFieldSessionSuffix = ".first";
    static constexpr const char* prefillSuffix = ".prefill";

    // ---- Preload -------------------------------------------------------------------------------------
    // A served preload, by its kind.
    static constexpr const char* servedPreloadPrefix = "served.";
    // How a preload of the cycle ended (the cycle's outcome texts follow it).
    static constexpr const char* preloadOutcomePrefix = "preloadOutcome.";
    // Any other preload event of the completion manager.
    static constexpr const char* preloadEventPrefix = "preloadEvent.";
    static constexpr const char* preloadsWithWait = "withWait";
    static constexpr const char* preloadWaitMs = "waitMs";
    static constexpr const char* preloadDecodeMs = "decodeMs";
    static constexpr const char* preloadAgeMs = "ageMs";
    // The decode time the preload hid: its decode less the wait for it.
    static constexpr const char* preloadHiddenMs = "hiddenMs";
    static constexpr const char* preloadHiddenMsSum = "hiddenMsSum";
    static constexpr const char* keystrokeHide = "keystrokeHide";

    // ---- Activation ----------------------------------------------------------------------------------
    static constexpr const char* activations = "activations";
    static constexpr const char* coldModelLoads = "coldLoad";
    static constexpr const char* ocrTimeouts = "ocrTimeout";
    static constexpr const char* ocrSkipped = "ocrSkipped";
    static constexpr const char* untimedActivations = "untimedActivations";
    static constexpr const char* activationTotalMs = "totalMs";
    static constexpr const char* prologueMs = "prologueMs";
    static constexpr const char* captureMs = "captureMs";
    static constexpr const char* ocrMs = "ocrMs";
    static constexpr const char* kvPrefillMs = "kvPrefillMs";
    static constexpr const char* fetchUserInputsMs = "fetchUserInputsMs";
    // Focus to the first typed key.
    static constexpr const char* activationOutcomeMs = "firstKeyMs";
    static constexpr const char* fieldSessionWithoutKeystroke = "sessionWithoutKeystroke";

    // ---- Insertion -----------------------------------------------------------------------------------
    static constexpr const char* nextWordOnly = "nextWordOnly";
    static constexpr const char* insertionMs = "insertionMs";
    static constexpr const char* insertionPollRuns = "insertionPollRuns";

    // ---- Extraction ----------------------------------------------------------------------------------
    static constexpr const char* extractions = "extractions";
    static constexpr const char* failedExtractions = "failed";
    static constexpr const char* fieldReadMs = "fieldReadMs";
    static constexpr const char* terminalConfirmMs = "termConfirmMs";
    static constexpr const char* terminalConfirmations = "termConfirm";
    static constexpr const char* terminalCaretRetry = "termCaretRetry";

    // ---- Acceptance ----------------------------------------------------------------------------------
    static constexpr const char* fullCompletion = "mode.fullCompletion";
    static constexpr const char* nextWord = "mode.nextWord";
    static constexpr const char* wordAlternative = "mode.wordAlternative";
    static constexpr const char* latched = "latched";
    static constexpr const char* acceptedWords = "acceptedWords";
    static constexpr const char* acceptedCharacters = "acceptedCharacters";
    static constexpr const char* newEpisodes = "newEpisode";
    static constexpr const char* autocorrectShown = "autocorrectShown";
};

}  // namespace quillet::LatencyTelemetry
