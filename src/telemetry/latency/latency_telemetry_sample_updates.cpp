/*
 * Translates each kind of latency sample into a `BucketUpdate`, a function that later writes the
 * sample's counters, sums and histograms into the bucket it is given. The builders compute nothing
 * on the bucket themselves; they copy what they need into the returned function, so it can run
 * after the caller's sample is gone. Most of the work inside is deciding what an invalid duration,
 * an excluded first generation or an untimed run may still contribute. The label functions near
 * the top supply short class names for a token count, a field size and the machine's power and
 * thermal state.
 */
#include "telemetry/latency/latency_telemetry_sample_updates.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "telemetry/latency/latency_telemetry_metric_names.h"

namespace quillet::LatencyTelemetry {

namespace {

using M = MetricNames;

// Whole milliseconds, truncated toward zero.
std::int64_t wholeMs(double ms) { return static_cast<std::int64_t>(std::trunc(ms)); }

}  // namespace

// The range includes 0 and excludes the bound. NaN fails both comparisons, so it is rejected along
// with negative and infinite values; `wholeMs` relies on this, as converting such a value to an
// integer is undefined.
bool isValidDuration(double ms, double boundMs) { return ms >= 0 && ms < boundMs; }

// Upper limits are exclusive: 15 is `lt16`, 16 is `lt256` and 256 is `ge256`.
std::string_view decodedTokenClass(std::int64_t decodedTokens) {
    if (decodedTokens < 16) return "lt16";
    if (decodedTokens < 256) return "lt256";
    return "ge256";
}

std::string_view powerLabel(bool onBattery) { return onBattery ? "batt" : "ac"; }

std::string_view thermalLabel(bool thermalThrottled) { return thermalThrottled ? "throttled" : "nom"; }

// Upper limits are inclusive here, unlike in `decodedTokenClass`: 100 is `le100` and 101 is
// `le1k`.
std::string_view fieldSizeClass(std::int64_t fieldCharacterCount) {
    if (fieldCharacterCount <= 100) return "le100";
    if (fieldCharacterCount <= 1000) return "le1k";
    if (fieldCharacterCount <= 10000) return "le10k";
    if (fieldCharacterCount <= 100000) return "le100k";
    return "gt100k";
}

// Counts the cycle first and times it second, so a cycle with a bad duration still shows in
// `cycles` but adds nothing to the histograms.
BucketUpdate cycleUpdate(const CycleSample& sample) {
    return [sample](BucketAggregate& bucket) {
        // An excluded cycle leaves this one counter and is not part of `cycles`.
        if (sample.excludedFirstGeneration) {
            bucket.addCounter(1, M::excludedFirstGeneration);
            return;
        }
        bucket.addCounter(1, M::cycles);
        if (sample.midLine) bucket.addCounter(1, M::midLine);
        if (!sample.keyToAxMs) bucket.addCounter(1, M::cyclesWithoutKeyEvent);
        // All three are checked before any is recorded, so a sample never enters the histograms in
        // part. Returning at the first bad one means a cycle counts as one outlier even if two of
        // its durations are invalid.
        for (const std::optional<double>& ms : {sample.keyToAxMs, sample.keyToDisplayMs, sample.axToDisplayMs}) {
            if (ms && !isValidDuration(*ms, kShortValidRangeMs)) {
                bucket.addCounter(1, M::outlier);
                return;
            }
        }
        if (sample.keyToAxMs) bucket.recordMilliseconds(*sample.keyToAxMs, M::keyToAxMs);
        if (sample.keyToDisplayMs) bucket.recordMilliseconds(*sample.keyToDisplayMs, M::keyToDisplayMs);
        if (sample.axToDisplayMs) bucket.recordMilliseconds(*sample.axToDisplayMs, M::axToDisplayMs);
    };
}

// Works in stages, each of which may end the update: the exclusion, the plain counters, the
// untimed exit, the range check, and then the histograms and sums.
BucketUpdate generationUpdate(const GenerationSample& sample, bool countOnly) {
    return [sample, countOnly](BucketAggregate& bucket) {
        // Tested before `countOnly`, so a cancelled first generation counts as excluded and not as
        // untimed.
        if (sample.isFirstGenerationAfterModelLoad) {
            bucket.addCounter(1, M::excludedFirstGeneration);
            return;
        }
        bucket.addCounter(1, M::generations);
        if (sample.isPreloadJob) bucket.addCounter(1, M::preloadGenerations);
        if (sample.kvReusedTokens >= 1) bucket.addCounter(1, M::kvReuseGenerations);
        if (sample.parkedSeedSavedTokens >= 1) bucket.addCounter(1, M::parkedSeedGenerations);
        // The durations of such a run are never looked at, so it can't become an outlier.
        if (countOnly) {
            bucket.addCounter(1, M::untimedGenerations);
            bucket.addCounter(1, M::untimedSamples);
            return;
        }
        // Token figures are held back as well when one of these fails, so the token and time sums
        // cover the same runs.
        for (double ms : {sample.laneWaitMs, sample.promptLoadMs, sample.beamDecodeMs}) {
            if (!isValidDuration(ms, kLongValidRangeMs)) {
                bucket.addCounter(1, M::outlier);
                return;
            }
        }
        bucket.recordMilliseconds(sample.laneWaitMs, M::laneWaitMs);
        bucket.recordMilliseconds(sample.promptLoadMs, M::promptLoadMs);
        bucket.recordMilliseconds(sample.beamDecodeMs, M::beamDecodeMs);
        bucket.recordCount(sample.promptTokensTotal, M::promptTokens);
        bucket.recordCount(sample.decodedTokens, M::decodedTokens);
        bucket.recordCount(sample.generatedTokens, M::generatedTokens);

        bucket.addSum(sample.promptTokensTotal, M::promptTokensSum);
        bucket.addSum(sample.decodedTokens, M::decodedTokensSum);
        bucket.addSum(sample.lcpWouldDecodeTokens, M::lcpWouldDecodeTokensSum);
        // The number of reusing runs was counted above, before the timing checks, so it also
        // includes runs whose tokens never reach this sum.
        if (sample.kvReusedTokens >= 1) bucket.addSum(sample.kvReusedTokens, M::kvReusedTokensSum);
        if (sample.parkedSeedSavedTokens >= 1) bucket.addSum(sample.parkedSeedSavedTokens, M::parkedSeedSavedTokensSum);

        // The sums use truncated values while the histogram got the full ones: 40.7 ms adds 40
        // here and 1,600 to the squares.
        const std::int64_t p = wholeMs(sample.promptLoadMs);
        const std::int64_t d = wholeMs(sample.beamDecodeMs);
        // These runs are added here and again in the general sums below, so the first-of-session
        // figures are a subset and not a separate share.
        if (sample.isFirstOfFieldSession) {
            bucket.addCounter(1, M::firstOfFieldSession);
            bucket.addSum(sample.decodedTokens, M::firstOfFieldSessionTokens);
            bucket.addSum(p, M::firstOfFieldSessionPromptMs);
        }
        // The sums of squares let the report derive variances; durations below a minute keep
        // them far from the 64-bit limit.
        bucket.addCounter(1, M::timedGenerations);
        // The count, sum and squares belong together and must be raised for the same runs. Prompt
        // times of 40 and 60 ms give n = 2, sum 100 and squares 5,200: mean 50, variance 2,600 -
        // 2,500 = 100.
        bucket.addSum(p, M::promptMsSum);
        bucket.addSum(p * p, M::promptMsSquares);
        bucket.addSum(sample.promptDecodeCalls, M::promptDecodeCalls);
        bucket.addSum(d, M::decodeMsSum);
        bucket.addSum(d * d, M::decodeMsSquares);
        bucket.addSum(sample.generatedTokens, M::generatedTokensTimedSum);
        bucket.addSum(sample.decodeSteps, M::decodeSteps);
    };
}

// Keeps a count and a sum but no histogram. The count includes outliers, so a mean has to subtract
// them first.
BucketUpdate generationDurationUpdate(double ms) {
    return [ms](BucketAggregate& bucket) {
        bucket.addCounter(1, M::generationDurations);
        if (isValidDuration(ms, kLongValidRangeMs))
            bucket.addSum(wholeMs(ms), M::generationDurationMs);
        else
            bucket.addCounter(1, M::outlier);
    };
}

// No `waitMs` means that nobody waited for the preload, which is different from a wait of 0: the
// latter still raises `preloadsWithWait`.
BucketUpdate preloadUpdate(std::string_view label, std::optional<double> waitMs, double decodeMs, double ageMs) {
    // The counter name is built here and owned by the function, because `label` is a view whose
    // text may be gone when the update runs.
    return [counter = M::servedPreloadPrefix + std::string(label), waitMs, decodeMs, ageMs](BucketAggregate& bucket) {
        bucket.addCounter(1, counter);
        if (waitMs) bucket.addCounter(1, M::preloadsWithWait);
        // An invalid wait, decode or age drops the timings of the whole sample, but the two
        // counters above stand.
        if (!isValidDuration(decodeMs, kLongValidRangeMs) || !isValidDuration(ageMs, kLongValidRangeMs) ||
            (waitMs && !isValidDuration(*waitMs, kLongValidRangeMs))) {
            bucket.addCounter(1, M::outlier);
            return;
        }
        bucket.recordMilliseconds(decodeMs, M::preloadDecodeMs);
        bucket.recordMilliseconds(ageMs, M::preloadAgeMs);
        if (waitMs) bucket.recordMilliseconds(*waitMs, M::preloadWaitMs);
        // The hidden part is the decode time the user did not wait through: 80 ms of decode with a
        // 30 ms wait hides 50 ms.
        double hidden = waitMs ? decodeMs - *waitMs : decodeMs;
        // A wait longer than the decode, say 80 ms against 30, is counted as an outlier yet kept:
        // decode, age and wait are already recorded, and the hidden time goes in as 0.
        if (hidden < 0) {
            bucket.addCounter(1, M::outlier);
            hidden = 0;
        }
        bucket.recordMilliseconds(hidden, M::preloadHiddenMs);
        bucket.addSum(wholeMs(hidden), M::preloadHiddenMsSum);
    };
}

// Validates before it counts, unlike `cycleUpdate`: an activation with a bad duration raises
// `outlier` and is missing from `activations` and from the flag counters.
BucketUpdate activationUpdate(const ActivationSample& sample) {
    return [sample](BucketAggregate& bucket) {
        bool valid = isValidDuration(sample.totalMs, kLongValidRangeMs);
        // The prologue takes no part: an invalid one is only left out below.
        for (const std::optional<double>& ms : {sample.captureMs, sample.ocrMs, sample.kvPrefillMs,
                                                sample.fetchUserInputsMs, sample.timeToFirstDisplayMs})
            if (ms && !isValidDuration(*ms, kLongValidRangeMs)) valid = false;
        // Reached after all durations were looked at, so several bad ones still make one outlier.
        if (!valid) {
            bucket.addCounter(1, M::outlier);
            return;
        }
        bucket.addCounter(1, M::activations);
        if (sample.modelColdLoad) bucket.addCounter(1, M::coldModelLoads);
        if (sample.ocrTimedOut) bucket.addCounter(1, M::ocrTimeouts);
        if (sample.ocrSkippedConcurrency) bucket.addCounter(1, M::ocrSkipped);
        bucket.recordMilliseconds(sample.totalMs, M::activationTotalMs);
        if (sample.prologueMs && isValidDuration(*sample.prologueMs, kLongValidRangeMs))
            bucket.recordMilliseconds(*sample.prologueMs, M::prologueMs);
        if (sample.captureMs) bucket.recordMilliseconds(*sample.captureMs, M::captureMs);
        if (sample.ocrMs) bucket.recordMilliseconds(*sample.ocrMs, M::ocrMs);
        if (sample.kvPrefillMs) bucket.recordMilliseconds(*sample.kvPrefillMs, M::kvPrefillMs);
        if (sample.fetchUserInputsMs) bucket.recordMilliseconds(*sample.fetchUserInputsMs, M::fetchUserInputsMs);
        if (sample.timeToFirstDisplayMs)
            bucket.recordMilliseconds(*sample.timeToFirstDisplayMs, M::timeToFirstDisplayMs);
    };
}

// The range check comes before `countOnly`, so an untimed activation with a negative duration is
// an outlier and not an untimed one.
BucketUpdate activationLatencyUpdate(bool countOnly, double ms) {
    return [countOnly, ms](BucketAggregate& bucket) {
        if (!isValidDuration(ms, kLongValidRangeMs))
            bucket.addCounter(1, M::outlier);
        else if (countOnly)
            bucket.addCounter(1, M::untimedActivations);
        else
            bucket.recordMilliseconds(ms, M::timeToFirstDisplayMs);
    };
}

// A valid duration goes to the histogram alone; no counter records how many there were.
BucketUpdate activationOutcomeUpdate(double ms) {
    return [ms](BucketAggregate& bucket) {
        if (isValidDuration(ms, kLongValidRangeMs))
            bucket.recordMilliseconds(ms, M::activationOutcomeMs);
        else
            bucket.addCounter(1, M::outlier);
    };
}

// As in `activationUpdate`, an outlier is not counted as accepted, and its flags are dropped with
// it.
BucketUpdate insertionUpdate(const InsertionSample& sample) {
    return [sample](BucketAggregate& bucket) {
        if (!isValidDuration(sample.completionTriggeredMs, kShortValidRangeMs)) {
            bucket.addCounter(1, M::outlier);
            return;
        }
        bucket.addCounter(1, M::accepted);
        if (sample.midLine) bucket.addCounter(1, M::midLine);
        if (sample.nextWordOnly) bucket.addCounter(1, M::nextWordOnly);
        if (sample.rapidBypass) bucket.addCounter(1, M::rapidBypass);
        bucket.recordMilliseconds(sample.completionTriggeredMs, M::insertionMs);
    };
}

// Every extraction is counted before its duration is checked, failed ones included, and a failed
// one with a valid duration is still timed.
BucketUpdate extractionUpdate(const ExtractionSample& sample) {
    return [sample](BucketAggregate& bucket) {
        bucket.addCounter(1, M::extractions);
        if (sample.failed) bucket.addCounter(1, M::failedExtractions);
        if (!isValidDuration(sample.cursorAttributesMs, kShortValidRangeMs)) {
            bucket.addCounter(1, M::outlier);
            return;
        }
        bucket.recordMilliseconds(sample.cursorAttributesMs, M::fieldReadMs);
        if (sample.tuiCursorConfirmMs) bucket.recordMilliseconds(*sample.tuiCursorConfirmMs, M::terminalConfirmMs);
    };
}

// Raises the same histogram as a confirmation time inside `extractionUpdate`, but with its own
// counter, which includes outliers.
BucketUpdate terminalExtractionUpdate(double ms) {
    return [ms](BucketAggregate& bucket) {
        bucket.addCounter(1, M::terminalConfirmations);
        if (isValidDuration(ms, kShortValidRangeMs))
            bucket.recordMilliseconds(ms, M::terminalConfirmMs);
        else
            bucket.addCounter(1, M::outlier);
    };
}

// Work for the first load of a field session goes to suffixed names and the rest to plain ones, so
// the two groups never mix and a total needs both.
BucketUpdate promptLoadWorkUpdate(const PromptLoadWork& work) {
    return [work](BucketAggregate& bucket) {
        // This path returns before the prefill test, so a prefill on a first load leaves no
        // counter of its own.
        if (work.firstOfFieldSession) {
            const std::string suffix = M::firstOfFieldSessionSuffix;
            bucket.addCounter(1, work.pathLabel + suffix);
            bucket.addSum(work.holes, M::promptLoadHoles + suffix);
            bucket.addSum(work.keptTokens, M::promptLoadKeptTokens + suffix);
            return;
        }
        bucket.addCounter(1, work.pathLabel);
        // Raised on top of the plain path counter, so prefills are a part of that count.
        if (work.prefill) bucket.addCounter(1, work.pathLabel + M::prefillSuffix);
        bucket.addSum(work.holes, M::promptLoadHoles);
        bucket.addSum(work.keptTokens, M::promptLoadKeptTokens);
    };
}

// Counts each acceptance; mode, latch, words and characters follow for the word kind alone.
BucketUpdate acceptanceUpdate(const AcceptanceSample& sample) {
    return [sample](BucketAggregate& bucket) {
        bucket.addCounter(1, M::accepted);
        if (sample.kind != AcceptanceKind::word) return;
        // There is no default case, so a compiler can warn when a mode is added and not handled;
        // until then such a mode would raise no mode counter.
        switch (sample.mode) {
            case AcceptMode::fullCompletion:
                bucket.addCounter(1, M::fullCompletion);
                break;
            case AcceptMode::nextWord:
                bucket.addCounter(1, M::nextWord);
                break;
            case AcceptMode::rapidBypass:
                // A rapid accept is a next-word accept too.
                bucket.addCounter(1, M::nextWord);
                // Because both counters rise, adding up the mode counters counts a rapid accept
                // twice; next-word accepts that were not rapid are `nextWord` minus `rapidBypass`.
                bucket.addCounter(1, M::rapidBypass);
                break;
            case AcceptMode::wordAlternative:
                bucket.addCounter(1, M::wordAlternative);
                break;
        }
        if (sample.latchesEpisode) bucket.addCounter(1, M::latched);
        bucket.addSum(sample.acceptedWords, M::acceptedWords);
        bucket.addSum(sample.acceptedCharacters, M::acceptedCharacters);
    };
}

}  // namespace quillet::LatencyTelemetry
