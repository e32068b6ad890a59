// The families' updates applied to an empty bucket: valid-range edges, outliers, the count-only
// paths, the preload's hidden decode time, the acceptance modes, the prompt-load work, and the
// bucket labels.
#include "telemetry/latency/latency_telemetry_sample_updates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/latency/latency_telemetry_counter_updates.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"

namespace quillet::LatencyTelemetry {
namespace {

using M = MetricNames;
using Counters = std::map<std::string, std::int64_t>;

// Runs one update on a bucket that starts empty, so whatever the caller reads afterwards was added
// by that update alone. The bucket is returned by value, and no state passes from one call to the
// next.
BucketAggregate applied(const BucketUpdate& update) {
    BucketAggregate bucket;
    update(bucket);
    return bucket;
}

// Histogram names with their sample counts.
std::map<std::string, std::int64_t> histogramCounts(const BucketAggregate& bucket) {
    // The result is ordered by name, because it is a std::map. Tests that copy its keys into a
    // vector therefore need their expected names in the string order of the metric names.
    std::map<std::string, std::int64_t> counts;
    for (const auto& [name, histogram] : bucket.histograms) {
        std::int64_t n = 0;
        // Every bin is added, the one below the first included: bins of {-1: 1} still give a count
        // of 1, so a sample of 0 is not lost here.
        for (const auto& [bin, count] : histogram.bins) n += count;
        counts[name] = n;
    }
    return counts;
}

TEST(LatencyTelemetryLabelsTest, DecodedTokenClassesFieldSizesPowerAndThermal) {
    // The lower edge belongs to the higher class: 15 is still "lt16" while 16 is already "lt256",
    // and 256 opens "ge256".
    const std::pair<std::int64_t, std::string_view> tokens[] = {
        {0, "lt16"}, {15, "lt16"}, {16, "lt256"}, {255, "lt256"}, {256, "ge256"}};
    for (const auto& [count, label] : tokens) EXPECT_EQ(decodedTokenClass(count), label) << count;
    // Here the upper edge is inclusive, the reverse of the token classes: 100 stays in "le100" and
    // 101 moves on to "le1k".
    const std::pair<std::int64_t, std::string_view> sizes[] = {
        {0, "le100"},     {100, "le100"},    {101, "le1k"},      {1000, "le1k"},    {1001, "le10k"},
        {10000, "le10k"}, {10001, "le100k"}, {100000, "le100k"}, {100001, "gt100k"}};
    for (const auto& [count, label] : sizes) EXPECT_EQ(fieldSizeClass(count), label) << count;
    EXPECT_EQ(powerLabel(true), "batt");
    EXPECT_EQ(powerLabel(false), "ac");
    EXPECT_EQ(thermalLabel(true), "throttled");
    EXPECT_EQ(thermalLabel(false), "nom");
}

TEST(LatencyTelemetryUpdatesTest, CycleSamples) {
    struct Case {
        const char* name;
        CycleSample sample;
        // Compared as a whole map, so a counter that should not have been touched fails the case
        // just as a missing one does.
        Counters counters;
        std::vector<std::string> histograms;
    };
    // Segment and outcome are fixed, so the cases differ only in latencies and flags. The three
    // latencies share one type and are passed by position, in the order of CycleSample's fields;
    // swapping two would still compile.
    const auto cycle = [](std::optional<double> keyToAx, std::optional<double> keyToDisplay,
                          std::optional<double> axToDisplay, bool excluded = false, bool midLine = false) {
        return CycleSample{"native", CycleOutcome::displayedFresh, keyToAx, keyToDisplay, axToDisplay, excluded,
                           midLine};
    };
    // One latency out of range discards all three histograms, but the cycle is still counted next
    // to the outlier. The bound is exclusive: 9999.9 is recorded, 10000 is not. With both key
    // latencies absent the cycle also counts as one without a key event, even if the
    // notification's latency of 4 is there. An excluded first generation adds its own counter and
    // nothing else, so its mid-line flag leaves no trace.
    const Case cases[] = {
        {"all three latencies", cycle(3, 12, 9), {{M::cycles, 1}}, {M::axToDisplayMs, M::keyToAxMs, M::keyToDisplayMs}},
        {"no latencies: counted without a key event, no histogram",
         cycle(std::nullopt, std::nullopt, std::nullopt),
         {{M::cycles, 1}, {M::cyclesWithoutKeyEvent, 1}},
         {}},
        {"no key event, the notification's latency",
         cycle(std::nullopt, std::nullopt, 4),
         {{M::cycles, 1}, {M::cyclesWithoutKeyEvent, 1}},
         {M::axToDisplayMs}},
        {"just below the bound",
         cycle(0, 9999.9, 0),
         {{M::cycles, 1}},
         {M::axToDisplayMs, M::keyToAxMs, M::keyToDisplayMs}},
        {"10000 ms is an outlier though the others are valid",
         cycle(3, 10000, 9),
         {{M::cycles, 1}, {M::outlier, 1}},
         {}},
        {"a negative latency is an outlier", cycle(-0.5, 12, 9), {{M::cycles, 1}, {M::outlier, 1}}, {}},
        {"a first generation only counts", cycle(3, 12, 9, true, true), {{M::excludedFirstGeneration, 1}}, {}},
        {"mid-line",
         cycle(3, 12, 9, false, true),
         {{M::cycles, 1}, {M::midLine, 1}},
         {M::axToDisplayMs, M::keyToAxMs, M::keyToDisplayMs}},
    };
    for (const Case& c : cases) {
        const BucketAggregate bucket = applied(cycleUpdate(c.sample));
        EXPECT_EQ(bucket.counters, c.counters) << c.name;
        std::vector<std::string> histograms;
        for (const auto& [name, count] : histogramCounts(bucket)) histograms.push_back(name);
        EXPECT_EQ(histograms, c.histograms) << c.name;
        // Cycles feed counters and histograms; a sum appearing here would be a change of the
        // family's contents.
        EXPECT_TRUE(bucket.sums.empty()) << c.name;
    }
}

// A valid, timed baseline that the tests copy and then change in a field or two. Flags, reused
// tokens and saved seed tokens keep their defaults of false and 0, so none of the optional
// counters appears unless a test asks for it.
GenerationSample generation() {
    GenerationSample s;
    s.reuseKind = ReuseKind::lcpAppend;
    s.decodedTokens = 40;
    s.promptTokensTotal = 300;
    s.lcpWouldDecodeTokens = 120;
    s.promptDecodeCalls = 2;
    s.laneWaitMs = 1.5;
    // The fraction shows where truncation happens: 20.9 becomes 20 before squaring, so the sum of
    // squares is 400 and not 436. In the same way 31.2 becomes 31 and gives 961.
    s.promptLoadMs = 20.9;
    s.beamDecodeMs = 31.2;
    s.generatedTokens = 7;
    s.decodeSteps = 8;
    return s;
}

TEST(LatencyTelemetryUpdatesTest, ATimedGenerationFillsItsHistogramsAndSums) {
    GenerationSample sample = generation();
    // A count above 0 is what adds the reuse counter and the reused-token sum. The numbers fit
    // together: 300 prompt tokens are 260 reused and 40 decoded.
    sample.kvReusedTokens = 260;
    // Adds a second set of entries beside the general ones: the 40 decoded tokens and the 20 ms of
    // prompt loading go into the first-of-field sums as well as the overall sums.
    sample.isFirstOfFieldSession = true;
    const BucketAggregate bucket = applied(generationUpdate(sample, false));
    EXPECT_EQ(
        bucket.counters,
        (Counters{
            {M::generations, 1}, {M::kvReuseGenerations, 1}, {M::firstOfFieldSession, 1}, {M::timedGenerations, 1}}));
    // One sample in each of six histograms. The reused and would-decode token counts have no
    // histogram; they show up in the sums only.
    EXPECT_EQ(histogramCounts(bucket), (std::map<std::string, std::int64_t>{{M::beamDecodeMs, 1},
                                                                            {M::decodedTokens, 1},
                                                                            {M::generatedTokens, 1},
                                                                            {M::laneWaitMs, 1},
                                                                            {M::promptLoadMs, 1},
                                                                            {M::promptTokens, 1}}));
    // The scale is stored with each histogram, and token counts must not be binned as durations,
    // so one of either sort is checked.
    EXPECT_EQ(bucket.histograms.at(M::promptTokens).scale, HistogramScale::count);
    EXPECT_EQ(bucket.histograms.at(M::promptLoadMs).scale, HistogramScale::milliseconds);
    // Whole milliseconds, truncated: 20.9 -> 20, 31.2 -> 31. No parked-seed sum without savings.
    EXPECT_EQ(bucket.sums, (Counters{{M::promptTokensSum, 300},
                                     {M::decodedTokensSum, 40},
                                     {M::lcpWouldDecodeTokensSum, 120},
                                     {M::kvReusedTokensSum, 260},
                                     {M::firstOfFieldSessionTokens, 40},
                                     {M::firstOfFieldSessionPromptMs, 20},
                                     {M::promptMsSum, 20},
                                     {M::promptMsSquares, 400},
                                     {M::promptDecodeCalls, 2},
                                     {M::decodeMsSum, 31},
                                     {M::decodeMsSquares, 961},
                                     {M::generatedTokensTimedSum, 7},
                                     {M::decodeSteps, 8}}));
}

TEST(LatencyTelemetryUpdatesTest, GenerationsThatOnlyCount) {
    struct Case {
        const char* name;
        GenerationSample sample;
        bool countOnly;
        Counters counters;
    };
    // Carries both the first-generation and the preload flag, to fix which wins: the exclusion
    // does, and the preload counter stays out.
    GenerationSample first = generation();
    first.isFirstGenerationAfterModelLoad = true;
    first.isPreloadJob = true;
    GenerationSample preload = generation();
    preload.isPreloadJob = true;
    // Any saving above 0 should count the generation as seeded; with countOnly set the 5 tokens
    // themselves are not summed.
    preload.parkedSeedSavedTokens = 5;
    // Exactly at the exclusive bound of the long range. The generation is still counted, but as an
    // outlier and neither as timed nor as untimed.
    GenerationSample atBound = generation();
    atBound.beamDecodeMs = 60000;
    // A single invalid duration is enough to reject the timing, although the prompt load and the
    // decode are valid.
    GenerationSample negativeWait = generation();
    negativeWait.laneWaitMs = -1;
    GenerationSample justBelow = generation();
    justBelow.promptLoadMs = 59999.9;
    // The exclusion comes before the count-only choice, so the first two cases give the same
    // single counter. A count-only generation raises two untimed counters, the family's own and
    // the one for untimed samples.
    const Case cases[] = {
        {"a first generation after a load", first, false, {{M::excludedFirstGeneration, 1}}},
        {"a first generation, count only", first, true, {{M::excludedFirstGeneration, 1}}},
        {"count only",
         preload,
         true,
         {{M::generations, 1},
          {M::preloadGenerations, 1},
          {M::parkedSeedGenerations, 1},
          {M::untimedGenerations, 1},
          {M::untimedSamples, 1}}},
        {"a decode of 60000 ms", atBound, false, {{M::generations, 1}, {M::outlier, 1}}},
        {"a negative lane wait", negativeWait, false, {{M::generations, 1}, {M::outlier, 1}}},
        {"just below 60000 ms", justBelow, false, {{M::generations, 1}, {M::timedGenerations, 1}}},
    };
    for (const Case& c : cases) {
        const BucketAggregate bucket = applied(generationUpdate(c.sample, c.countOnly));
        EXPECT_EQ(bucket.counters, c.counters) << c.name;
        // The timed case does fill histograms and sums. For every other case both must stay empty,
        // or durations that were refused would distort the averages.
        if (c.counters.contains(M::timedGenerations)) continue;
        EXPECT_TRUE(bucket.histograms.empty()) << c.name;
        EXPECT_TRUE(bucket.sums.empty()) << c.name;
    }
}

TEST(LatencyTelemetryUpdatesTest, GenerationDurations) {
    struct Case {
        double ms;
        Counters counters;
        Counters sums;
    };
    // The duration is counted before its range is tested, so 60000 and -3 raise both counters but
    // add no sum. A duration of 0 is valid and leaves a sum entry holding 0, which differs from
    // having no entry. 59999.5 is truncated to 59999.
    const Case cases[] = {
        {12.8, {{M::generationDurations, 1}}, {{M::generationDurationMs, 12}}},
        {0, {{M::generationDurations, 1}}, {{M::generationDurationMs, 0}}},
        {59999.5, {{M::generationDurations, 1}}, {{M::generationDurationMs, 59999}}},
        {60000, {{M::generationDurations, 1}, {M::outlier, 1}}, {}},
        {-3, {{M::generationDurations, 1}, {M::outlier, 1}}, {}},
    };
    for (const Case& c : cases) {
        const BucketAggregate bucket = applied(generationDurationUpdate(c.ms));
        EXPECT_EQ(bucket.counters, c.counters) << c.ms;
        EXPECT_EQ(bucket.sums, c.sums) << c.ms;
    }
}

TEST(LatencyTelemetryUpdatesTest, PreloadsAndTheDecodeTheyHid) {
    struct Case {
        const char* name;
        std::optional<double> wait;
        double decode;
        double age;
        Counters counters;
        std::optional<std::int64_t> hiddenSum;  // none: no histogram at all
    };
    const std::string served = std::string(M::servedPreloadPrefix) + "exact";
    // The hidden time is the decode minus the wait, not below 0, then truncated: 80.6 - 30 = 50.6
    // gives 50, and 80 - 90 gives 0 plus an outlier. That outlier still records its histograms,
    // whereas an age or wait of 60000 drops them all. The served counter and the wait counter are
    // raised in either case.
    const Case cases[] = {
        {"without a wait: all of the decode was hidden", std::nullopt, 80.6, 500, {{served, 1}}, 80},
        {"a wait shorter than the decode", 30, 80.6, 500, {{served, 1}, {M::preloadsWithWait, 1}}, 50},
        {"a wait longer than the decode: none hidden, one outlier",
         90,
         80,
         500,
         {{served, 1}, {M::preloadsWithWait, 1}, {M::outlier, 1}},
         0},
        {"an age of 60000 ms", std::nullopt, 80, 60000, {{served, 1}, {M::outlier, 1}}, std::nullopt},
        {"a wait of 60000 ms", 60000, 80, 5, {{served, 1}, {M::preloadsWithWait, 1}, {M::outlier, 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const BucketAggregate bucket = applied(preloadUpdate("exact", c.wait, c.decode, c.age));
        EXPECT_EQ(bucket.counters, c.counters) << c.name;
        // Tests whether a sum is expected, not whether it is 0: the case with a wait of 90 expects
        // a sum of 0 and has to go on to the checks below.
        if (!c.hiddenSum) {
            EXPECT_TRUE(bucket.histograms.empty()) << c.name;
            EXPECT_TRUE(bucket.sums.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(bucket.sums, (Counters{{M::preloadHiddenMsSum, *c.hiddenSum}})) << c.name;
        // Without a wait there must be no wait histogram at all; recording 0 instead would mix
        // preloads that were ready with ones that were waited for.
        EXPECT_EQ(bucket.histograms.contains(M::preloadWaitMs), c.wait.has_value()) << c.name;
        EXPECT_TRUE(bucket.histograms.contains(M::preloadDecodeMs) && bucket.histograms.contains(M::preloadAgeMs) &&
                    bucket.histograms.contains(M::preloadHiddenMs))
            << c.name;
    }
    // A hidden time of 0 falls below the first bin.
    EXPECT_EQ(applied(preloadUpdate("exact", 90, 80, 5)).histograms.at(M::preloadHiddenMs).bins,
              (std::map<std::int64_t, std::int64_t>{{-1, 1}}));
}

TEST(LatencyTelemetryUpdatesTest, Activations) {
    // Positional, in field order: total 420, prologue 3, capture 50, screenshot reading 120,
    // prefill 40, fetching inputs 9, first display 400, then the three flags, each of which raises
    // its own counter.
    ActivationSample full{"native", "captured", 420, 3, 50, 120, 40, 9, 400, true, true, true};
    const BucketAggregate bucket = applied(activationUpdate(full));
    EXPECT_EQ(bucket.counters,
              (Counters{{M::activations, 1}, {M::coldModelLoads, 1}, {M::ocrTimeouts, 1}, {M::ocrSkipped, 1}}));
    // The total and the six optional durations make seven; an absent one would lower the number.
    EXPECT_EQ(histogramCounts(bucket).size(), 7u);

    // The prologue is judged on its own: out of range, it loses its histogram without marking the
    // sample as an outlier.
    ActivationSample badPrologue = full;
    badPrologue.prologueMs = 60000;
    EXPECT_FALSE(applied(activationUpdate(badPrologue)).histograms.contains(M::prologueMs))
        << "an invalid prologue is left out";
    EXPECT_FALSE(applied(activationUpdate(badPrologue)).counters.contains(M::outlier)) << "without an outlier";

    // The total and the first display decide over the whole sample. If either is invalid, even the
    // activation counter and the flags' counters are left out, unlike a cycle, which is still
    // counted.
    ActivationSample badTotal = full;
    badTotal.totalMs = 60000;
    ActivationSample badFirstDisplay = full;
    badFirstDisplay.timeToFirstDisplayMs = -1;
    for (const auto& sample : {badTotal, badFirstDisplay}) {
        const BucketAggregate outlier = applied(activationUpdate(sample));
        EXPECT_EQ(outlier.counters, (Counters{{M::outlier, 1}}));
        EXPECT_TRUE(outlier.histograms.empty());
    }

    // The two activation records: the first display shares the sample's histogram.
    EXPECT_EQ(histogramCounts(applied(activationLatencyUpdate(false, 59999))),
              (std::map<std::string, std::int64_t>{{M::timeToFirstDisplayMs, 1}}));
    // A valid count-only activation raises the untimed counter. The range is tested first, so the
    // next check, with 60000, yields an outlier instead.
    EXPECT_EQ(applied(activationLatencyUpdate(true, 800)).counters, (Counters{{M::untimedActivations, 1}}));
    EXPECT_EQ(applied(activationLatencyUpdate(true, 60000)).counters, (Counters{{M::outlier, 1}}));
    // 0 is the inclusive lower edge and is recorded, while 60000 below is already out of range.
    EXPECT_EQ(histogramCounts(applied(activationOutcomeUpdate(0))),
              (std::map<std::string, std::int64_t>{{M::activationOutcomeMs, 1}}));
    EXPECT_EQ(applied(activationOutcomeUpdate(60000)).counters, (Counters{{M::outlier, 1}}));
}

TEST(LatencyTelemetryUpdatesTest, InsertionsAndExtractions) {
    struct InsertionCase {
        InsertionSample sample;
        Counters counters;
    };
    // An outlier discards the whole insertion: at 10000 ms neither the acceptance nor any of the
    // three flags is counted, though at 9999 all four are.
    const InsertionCase insertions[] = {
        {{"native", 12, false, false, false}, {{M::accepted, 1}}},
        {{"native", 9999, true, true, true},
         {{M::accepted, 1}, {M::midLine, 1}, {M::nextWordOnly, 1}, {M::rapidBypass, 1}}},
        {{"native", 10000, true, true, true}, {{M::outlier, 1}}},
    };
    for (const InsertionCase& c : insertions) {
        const BucketAggregate bucket = applied(insertionUpdate(c.sample));
        EXPECT_EQ(bucket.counters, c.counters) << c.sample.completionTriggeredMs;
        EXPECT_EQ(bucket.histograms.contains(M::insertionMs), !c.counters.contains(M::outlier));
    }

    struct ExtractionCase {
        ExtractionSample sample;
        Counters counters;
        std::vector<std::string> histograms;
    };
    // The third and fourth values are the field's characters and the cursor read in milliseconds;
    // only the latter is tested. At 10000 ms the valid confirmation of 3 ms is dropped too, yet
    // the extraction stays counted, unlike an insertion. A failed reading keeps its durations.
    const ExtractionCase extractions[] = {
        {{"native", ExtractionPath::value, 10, 4, std::nullopt, false}, {{M::extractions, 1}}, {M::fieldReadMs}},
        {{"terminal", ExtractionPath::terminalLastPage, 10, 4, 12000, true},
         {{M::extractions, 1}, {M::failedExtractions, 1}},
         {M::fieldReadMs, M::terminalConfirmMs}},  // the confirmation has no range test
        {{"native", ExtractionPath::value, 10, 10000, 3, false}, {{M::extractions, 1}, {M::outlier, 1}}, {}},
    };
    for (const ExtractionCase& c : extractions) {
        const BucketAggregate bucket = applied(extractionUpdate(c.sample));
        EXPECT_EQ(bucket.counters, c.counters) << c.sample.cursorAttributesMs;
        std::vector<std::string> histograms;
        for (const auto& [name, count] : histogramCounts(bucket)) histograms.push_back(name);
        EXPECT_EQ(histograms, c.histograms) << c.sample.cursorAttributesMs;
    }
    // A confirmation is counted whether or not its duration is valid, so 10000 ms raises the
    // outlier counter in addition.
    EXPECT_EQ(applied(terminalExtractionUpdate(9999)).counters, (Counters{{M::terminalConfirmations, 1}}));
    EXPECT_EQ(applied(terminalExtractionUpdate(10000)).counters,
              (Counters{{M::terminalConfirmations, 1}, {M::outlier, 1}}));
}

TEST(LatencyTelemetryUpdatesTest, AcceptancesByKindAndMode) {
    using Mode = AcceptMode;
    struct Case {
        AcceptanceKind kind;
        Mode mode;
        bool latches;
        Counters counters;
    };
    // A rapid bypass is also a next-word acceptance and raises both counters. Mode and latch
    // matter for words only: the emoji and autocorrect cases set the latch flag and still get
    // nothing beyond the accepted counter.
    const Case cases[] = {
        {AcceptanceKind::word, Mode::fullCompletion, true, {{M::accepted, 1}, {M::fullCompletion, 1}, {M::latched, 1}}},
        {AcceptanceKind::word, Mode::nextWord, false, {{M::accepted, 1}, {M::nextWord, 1}}},
        {AcceptanceKind::word, Mode::rapidBypass, false, {{M::accepted, 1}, {M::nextWord, 1}, {M::rapidBypass, 1}}},
        {AcceptanceKind::word, Mode::wordAlternative, false, {{M::accepted, 1}, {M::wordAlternative, 1}}},
        {AcceptanceKind::emoji, Mode::fullCompletion, true, {{M::accepted, 1}}},
        {AcceptanceKind::autocorrect, Mode::nextWord, true, {{M::accepted, 1}}},
    };
    for (const Case& c : cases) {
        const BucketAggregate bucket = applied(acceptanceUpdate({"native", c.kind, c.mode, 3, 17, c.latches}));
        EXPECT_EQ(bucket.counters, c.counters) << static_cast<int>(c.mode);
        // The sample always carries 3 words and 17 characters, so the empty sums for emoji and
        // autocorrect show that the kind, not a zero count, keeps them out.
        const Counters sums =
            c.kind == AcceptanceKind::word ? Counters{{M::acceptedWords, 3}, {M::acceptedCharacters, 17}} : Counters{};
        EXPECT_EQ(bucket.sums, sums) << static_cast<int>(c.mode);
    }
}

TEST(LatencyTelemetryUpdatesTest, PromptLoadWorkWithAndWithoutTheFirstOfFieldSuffix) {
    // Held as a std::string so that the names below can be joined to it with +.
    const std::string first = M::firstOfFieldSessionSuffix;
    // Both flags are set, and the first load of a field session wins: the path, holes and
    // kept-token names all take the suffix, the plain names stay untouched and no prefill counter
    // appears.
    const BucketAggregate suffixed = applied(promptLoadWorkUpdate({"splice", 3, 40, true, true}));
    EXPECT_EQ(suffixed.counters, (Counters{{"splice" + first, 1}}));
    EXPECT_EQ(suffixed.sums, (Counters{{M::promptLoadHoles + first, 3}, {M::promptLoadKeptTokens + first, 40}}));

    const BucketAggregate plain = applied(promptLoadWorkUpdate({"splice", 3, 40, false, false}));
    EXPECT_EQ(plain.counters, (Counters{{"splice", 1}}));
    EXPECT_EQ(plain.sums, (Counters{{M::promptLoadHoles, 3}, {M::promptLoadKeptTokens, 40}}));

    // Outside a first load, a prefill is counted twice: once under its path, "cold", and once
    // under the path with the prefill suffix.
    const BucketAggregate prefill = applied(promptLoadWorkUpdate({"cold", 0, 0, false, true}));
    EXPECT_EQ(prefill.counters, (Counters{{"cold", 1}, {std::string("cold") + M::prefillSuffix, 1}}));
}

TEST(LatencyTelemetryUpdatesTest, TheCallersCounterSets) {
    // The same counters as a count-only generation without a parked seed, so both routes add up in
    // one bucket. The preload flag adds one counter and changes none of the others.
    EXPECT_EQ(applied(countUntimedGeneration(false)).counters,
              (Counters{{M::generations, 1}, {M::untimedGenerations, 1}, {M::untimedSamples, 1}}));
    EXPECT_EQ(
        applied(countUntimedGeneration(true)).counters,
        (Counters{
            {M::generations, 1}, {M::preloadGenerations, 1}, {M::untimedGenerations, 1}, {M::untimedSamples, 1}}));
    EXPECT_EQ(applied(countDisplayOutcome(true)).counters, (Counters{{M::displayed, 1}}));
    EXPECT_EQ(applied(countDisplayOutcome(false)).counters, (Counters{{M::notDisplayed, 1}}));
    // The two prefixed counters never meet.
    const auto outcome = applied(countPreloadOutcome("ahead")).counters;
    const auto event = applied(countPreloadEvent("ahead")).counters;
    // Asserted rather than expected, because the lines below dereference begin(), which an empty
    // map does not allow.
    ASSERT_EQ(outcome.size(), 1u);
    ASSERT_EQ(event.size(), 1u);
    EXPECT_EQ(outcome.begin()->first, std::string(M::preloadOutcomePrefix) + "ahead");
    EXPECT_EQ(event.begin()->first, std::string(M::preloadEventPrefix) + "ahead");
    // The same label under both prefixes must give two keys; in a shared bucket the counts would
    // otherwise be added together.
    EXPECT_NE(outcome.begin()->first, event.begin()->first);
}

}  // namespace
}  // namespace quillet::LatencyTelemetry
