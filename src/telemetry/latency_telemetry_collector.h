// The shared latency-telemetry collector: absent until telemetry collection is set up, so that
// reports are dropped. The record operations every subsystem reports its samples through (the
// process's collector folds them, LatencyTelemetryStoreCollector), the updates callers hand to
// `record` themselves, the keystroke clock, and the model-load record every generation-manager
// construction leaves pending.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/signposts/signpost_events.h"
#include "foundation/json/json_value.h"
#include "foundation/locked.h"
#include "telemetry/latency_telemetry_metric_names.h"
#include "telemetry/latency_telemetry_model.h"

namespace quillet {

namespace LatencyTelemetry {

// ---- Updates the callers hand to `record` themselves ----------------------------------------
// The counter names are the metric table's; these stay for the callers that name them so.
struct CounterNames {
    static constexpr const char* displayed = MetricNames::displayed;
    static constexpr const char* notDisplayed = MetricNames::notDisplayed;
    static constexpr const char* newEpisodes = MetricNames::newEpisodes;
    static constexpr const char* autocorrectShown = MetricNames::autocorrectShown;
    static constexpr const char* accepted = MetricNames::accepted;
    static constexpr const char* latched = MetricNames::latched;
    static constexpr const char* acceptedWords = MetricNames::acceptedWords;
    static constexpr const char* acceptedCharacters = MetricNames::acceptedCharacters;
};

// Adds 1 to the counter of the manager's preload events named by the text.
BucketUpdate countSuffixed(std::string_view text);
// Adds 1 to the counter of the cycle's preload outcomes named by the text.
BucketUpdate countPreloadOutcome(std::string_view text);
// Adds 1 to the displayed or the not-displayed counter.
BucketUpdate countEither(bool displayed);
// A generation that ended before the engine timed it: the generation counter, the preload
// generations for a preload job, and both untimed counters.
BucketUpdate countEventSet(bool isPreloadJob);
// Adds 1 to one fixed counter.
BucketUpdate countOne(std::string_view counter);
// One prompt load's work: its path's counter and the two work sums, all with the first-of-field
// suffix when `suffixed`; otherwise a prefill (`extra`) also counts the prefill counter.
BucketUpdate applyPromptLoadWork(bool suffixed, std::string_view label, std::int64_t a, std::int64_t b, bool extra);

}  // namespace LatencyTelemetry

class LatencyTelemetryCollector {
public:
    // One prompt load: the path it took, two counts (holes and kept tokens of a regrouping,
    // else 0 and 0) and its two flags.
    struct GenerationWork {
        std::string pathLabel;
        int first = 0;
        int second = 0;
        bool firstOfFieldSession = false;
        bool prefill = false;

        friend bool operator==(const GenerationWork&, const GenerationWork&) = default;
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
        LatencyTelemetry::CycleOutcome outcome = LatencyTelemetry::CycleOutcome::hidden;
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
        LatencyTelemetry::ReuseKind reuseKind = LatencyTelemetry::ReuseKind::coldRebuild;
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
        LatencyTelemetry::ExtractionPath path = LatencyTelemetry::ExtractionPath::unknown;
        std::int64_t fieldCharacterCount = 0;
        double cursorAttributesMs = 0;
        std::optional<double> tuiCursorConfirmMs;  // the terminal caret confirmation
        bool failed = false;

        friend bool operator==(const ExtractionSample&, const ExtractionSample&) = default;
    };

    // ---- The decode job's and the cycle's records (completion/cycle/) -------------------------

    // How a suggestion was accepted.
    enum class AcceptMode { fullCompletion, nextWord, rapidBypass, wordAlternative };

    // One acceptance: counts only, never the accepted text.
    struct AcceptanceSample {
        std::string appSegment;
        LatencyTelemetry::AcceptanceKind kind = LatencyTelemetry::AcceptanceKind::word;
        AcceptMode mode = AcceptMode::fullCompletion;
        std::int64_t acceptedWords = 0;
        std::int64_t acceptedCharacters = 0;
        bool latchesEpisode = false;

        friend bool operator==(const AcceptanceSample&, const AcceptanceSample&) = default;
    };

    // A served preload: "exact" or "prefix", the wait for it, whether it was ready, its decode
    // time and its age, in milliseconds. The wait only counts for a preload that was not ready.
    // A collector without the preload family keeps none.
    virtual void recordPreload(const std::string& /*kind*/, double /*waitedMs*/, bool /*wasReady*/, double /*decodeMs*/,
                               double /*ageMs*/) {}

    virtual ~LatencyTelemetryCollector() = default;

    // One prompt load's work, in the reuse family; called from a task of the reporter's own.
    virtual void applyGenerationWork(const GenerationWork& work) = 0;
    // Records the sample in the activation family; a collector without that family keeps none.
    virtual void recordActivation(const ActivationSample& /*sample*/) {}

    // ---- Samples of the completion manager ---------------------------------------------------
    // Each is called from a task nobody awaits; a collector without the family keeps nothing.
    virtual void recordCycle(const CycleSample& /*sample*/) {}
    // Focus to the first display; a sample of a cold model load only counts.
    virtual void recordActivationLatency(double /*ms*/, const std::string& /*appSegment*/,
                                         const std::string& /*ocrOutcome*/, bool /*modelColdLoad*/) {}
    // Focus to the first typed key.
    virtual void recordActivationOutcome(double /*ms*/, const std::string& /*appSegment*/,
                                         const std::string& /*ocrOutcome*/) {}
    // Applies the update to today's bucket of the family named by the parts joined with "|".
    virtual void record(LatencyTelemetry::Family /*family*/, const std::vector<std::string>& /*bucketParts*/,
                        const LatencyTelemetry::BucketUpdate& /*update*/) {}
    // One run of the engine; a cancelled run only counts. The first after a model load settles
    // the pending model-load record.
    virtual void recordPromptLoad(const GenerationSample& /*sample*/, bool /*cancelled*/) {}
    // A generation's duration outside the engine's own sample (the stitch's recompute).
    virtual void recordGeneration(double /*ms*/) {}
    virtual void recordInsertion(const InsertionSample& /*sample*/) {}
    virtual void recordExtraction(const ExtractionSample& /*sample*/) {}
    // The screenshot confirmation of a terminal's caret, in the bucket (segment, "termPage", "all").
    virtual void recordTerminalExtraction(const std::string& /*appSegment*/, double /*ms*/) {}

    // ---- The keystroke clock -----------------------------------------------------------------
    // Two process-wide boxes that exist whether or not a collector does: the time stamp of the
    // newest typed key (media-clock seconds), which the key path writes and the field's change
    // notification takes; and the observation that notification leaves for the next display.
    struct KeystrokeObservation {
        std::optional<double> keyTime;
        double axTime = 0;

        friend bool operator==(const KeystrokeObservation&, const KeystrokeObservation&) = default;
    };
    static Locked<std::optional<double>>& pendingKeystrokeTime();
    static Locked<std::optional<KeystrokeObservation>>& pendingKeystrokeObservation();
    // The rule an offered observation goes through: one without a key time that follows a kept
    // one with a key time by at most 0.05 s leaves the kept one; any other replaces it.
    static void dedupeRepeatedEvent(std::optional<KeystrokeObservation>& pending, const KeystrokeObservation& offered);
    static void offerKeystrokeObservation(const KeystrokeObservation& offered);
    // Takes the pending observation, measured against the media clock now: key to notification
    // and key to display when it had a key time, notification to display always; none when
    // nothing was pending.
    static std::optional<Signposts::KeystrokeLatencies> keystrokeLatencySnapshot();

    // ---- The model-load record ----------------------------------------------------------------

    // Attribute names of the record, and the event it is sent under.
    static constexpr const char* kModelLoadEvent = "Model.Load";
    struct ModelLoadAttributes {
        static constexpr const char* modelKey = "modelKey";
        static constexpr const char* modelFamily = "modelFamily";
        static constexpr const char* kind = "kind";
        static constexpr const char* totalMs = "totalMs";
        static constexpr const char* contextMs = "contextMs";
        static constexpr const char* modelWasLoaded = "modelWasLoaded";
        static constexpr const char* chip = "chip";
        static constexpr const char* ramTier = "ramTier";
        static constexpr const char* modelLoadMs = "modelLoadMs";
        // Added when the first generation after the load sends the record.
        static constexpr const char* promptTokens = "promptTokens";
        static constexpr const char* firstGenerationMs = "firstGenerationMs";
    };

    // Set up once, before the collector is installed.
    std::function<bool()> isCollectionEnabled = [] { return false; };
    std::function<void(const std::string& event, const JSONValue::Object& attributes)> eventSink;

    // With collection on: sends the pending record, if any, and leaves this construction's
    // record pending until the next prompt load or construction. Times are truncated to whole
    // milliseconds; the model-load time is left out of a context reload's record.
    void recordModelLoad(const std::string& key, const std::string& family, const std::string& kind, double totalMs,
                         double modelLoadMs, bool isContextReload, double contextMs, bool modelWasLoaded);

    // Sends the pending record, if any, with the first generation's prompt tokens and its
    // whole milliseconds where given, and clears it. The gate is not asked again: a record is
    // only left pending while collection is on.
    void emitPendingModelLoad(std::optional<std::int64_t> promptTokens, std::optional<double> durationMs);

    void setCurrentEnvelope(std::optional<LatencyTelemetry::Envelope> envelope);
    // Makes the envelope the current configuration and hashes it; an equal one changes nothing.
    void updateEnvelope(const LatencyTelemetry::Envelope& envelope);
    std::optional<LatencyTelemetry::Envelope> currentEnvelope() const;
    // The current envelope with its configuration hash, read together; none before the first.
    struct Configuration {
        LatencyTelemetry::Envelope envelope;
        std::string hash;
    };
    std::optional<Configuration> currentConfiguration() const;
    std::optional<JSONValue::Object> pendingModelLoad() const;
    // The collector's own send of the pending record (with the next prompt load's figures).
    std::optional<JSONValue::Object> takePendingModelLoad();

    // None while collection is not set up.
    static std::shared_ptr<LatencyTelemetryCollector> shared();
    // Start-up installs the collector (and tests their own); none removes it. install returns
    // the one it replaces, for ScopedInstall.
    static void setShared(std::shared_ptr<LatencyTelemetryCollector> collector);
    static std::shared_ptr<LatencyTelemetryCollector> install(std::shared_ptr<LatencyTelemetryCollector> collector);

private:
    struct ModelLoadState {
        std::optional<LatencyTelemetry::Envelope> currentEnvelope;
        std::string currentConfigHash;
        std::optional<JSONValue::Object> pendingModelLoad;
    };
    Locked<ModelLoadState> modelLoadState_;
};

namespace LatencyTelemetry {
// The acceptance's update: the accepted counter, and for a word its mode's counters, its latch
// and the word and character sums.
BucketUpdate applyAcceptance(const LatencyTelemetryCollector::AcceptanceSample& sample);
}  // namespace LatencyTelemetry

}  // namespace quillet
