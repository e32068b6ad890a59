// The completion manager's latency bookkeeping with a recording collector on the manual
// runtime: what each recording hands the collector, what is taken once, and what stays
// without a collector.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/keystroke_clock.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Collector = LatencyTelemetryCollector;
using LatencyTelemetry::CycleOutcome;
using LatencyTelemetry::ReuseKind;
using Path = LatencyTelemetryCycleServePath;

// Starts a bare session on the manager but installs no collector. Each test that needs one creates
// its own, which lets one test begin without any.
class CompletionManagerBookkeepingTest : public sim::SimTest {
protected:
    CompletionManagerBookkeepingTest() { startBareSession(*manager); }
    // The pending observation lives outside the manager. One left behind would give key latencies
    // to the first cycle of the next test.
    ~CompletionManagerBookkeepingTest() override { KeystrokeClock::pendingObservation().exchange(std::nullopt); }

    // Runs `body` on the actor and then drains the runtime, so the detached recordings have
    // reached the collector when it returns. That is also why the bodies may capture locals by
    // reference.
    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    // A field session begun now in an editor reported by its kind, after a cold model load.
    void beginFieldSession() {
        // Arms both marks, the display and the keystroke, with the current time. Calling it again
        // arms them anew, which the tests use to start a second field session on the same manager.
        onActor([&] {
            sessionOf(*manager).field.noteApplication("com.example.Editor");
            sessionOf(*manager).marks.awaitFirstDisplay({CACurrentMediaTime(), std::string("ocrDone"), true});
            sessionOf(*manager).marks.awaitFirstKeystroke({CACurrentMediaTime(), std::string("ocrDone")});
        });
    }
    void cycle(bool displayed, std::uint64_t token) {
        onActor([&] { manager->recordCycleTelemetry(displayed, token); });
    }

    // Initialised with the member, so it exists before the constructor body starts the session on
    // it.
    const std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
};

// Each row notes a path for token 7 and then records a cycle, usually for the same token.
TEST_F(CompletionManagerBookkeepingTest, TheCycleOutcomeFollowsTheServePathOfItsOwnToken) {
    const ScopedRecordingLatencyTelemetry telemetry;
    struct Case {
        const char* name;
        bool displayed;
        std::optional<Path> path;  // kept for token 7
        std::uint64_t token;
        CycleOutcome outcome;
        bool excluded;
    };
    // The rows at 15, 16 and 256 tokens pin the borders: 16 is the first medium count and 256 the
    // first load. The first-generation row changes only the exclusion flag, not the outcome. The
    // foreign-token row holds a cold first generation, so reading it by mistake would show up as
    // both a load and an exclusion.
    const Case cases[] = {
        {"200 tokens appended", true, Path::freshDecode(200, ReuseKind::lcpAppend, false), 7,
         CycleOutcome::displayedFreshMedium, false},
        {"16 tokens", true, Path::freshDecode(16, ReuseKind::lcpAppend, false), 7, CycleOutcome::displayedFreshMedium,
         false},
        {"15 tokens", true, Path::freshDecode(15, ReuseKind::lcpAppend, false), 7, CycleOutcome::displayedFresh, false},
        {"10 tokens", true, Path::freshDecode(10, ReuseKind::fullyCached, false), 7, CycleOutcome::displayedFresh,
         false},
        {"256 tokens", true, Path::freshDecode(256, ReuseKind::regrouped, false), 7, CycleOutcome::displayedFreshLoad,
         false},
        {"300 tokens", true, Path::freshDecode(300, ReuseKind::lcpAppend, false), 7, CycleOutcome::displayedFreshLoad,
         false},
        {"cold rebuild", true, Path::freshDecode(10, ReuseKind::coldRebuild, false), 7,
         CycleOutcome::displayedFreshLoad, false},
        {"first generation", true, Path::freshDecode(10, ReuseKind::lcpAppend, true), 7, CycleOutcome::displayedFresh,
         true},
        {"foreign token", true, Path::freshDecode(10, ReuseKind::coldRebuild, true), 8, CycleOutcome::displayedReuse,
         false},
        {"no path", true, std::nullopt, 7, CycleOutcome::displayedReuse, false},
        {"preload adopted", true, Path::preloadPromoted(true), 7, CycleOutcome::displayedPreloadAdopted, false},
        {"preload ready", true, Path::preloadPromoted(false), 7, CycleOutcome::displayedPreloadReady, false},
        {"keep-alive", true, Path::keepAliveWait(), 7, CycleOutcome::displayedKeepAlive, false},
        {"reuse", true, Path::reuse(), 7, CycleOutcome::displayedReuse, false},
        {"autocorrection only", true, Path::autocorrectOnly(), 7, CycleOutcome::displayedReuse, false},
        {"hidden", false, Path::freshDecode(10, ReuseKind::lcpAppend, false), 7, CycleOutcome::hidden, false},
    };
    for (const Case& c : cases) {
        // Leaves only this row's calls, so index 0 below is its cycle.
        telemetry.collector->clear();
        onActor([&] {
            // Drops the path of the row before; without this the "no path" row would still find
            // one for token 7.
            sessionOf(*manager).marks = TelemetryMarks{};
            if (c.path) sessionOf(*manager).marks.noteServePath(7, *c.path);
            manager->recordCycleTelemetry(c.displayed, c.token);
        });
        const auto cycles = telemetry.collector->calls().cycles;
        ASSERT_EQ(cycles.size(), 1u) << c.name;
        EXPECT_EQ(cycles[0].outcome, c.outcome) << c.name;
        EXPECT_EQ(cycles[0].excludedFirstGeneration, c.excluded) << c.name;
        // No application was noted for the session, so the label is the fallback.
        EXPECT_EQ(cycles[0].appSegment, "other") << c.name;
    }
}

// Follows two tokens through three cycles: token 3 with its marks, token 4 before anything was
// noted for it, and token 4 after its own snapshot.
TEST_F(CompletionManagerBookkeepingTest, TheWaitMarkAndTheMidLineFlagCountOnlyForTheirToken) {
    const ScopedRecordingLatencyTelemetry telemetry;
    const auto loadTelemetry =
        std::make_shared<Locked<std::optional<CompletionManager::InFlightDecode::LoadTelemetry>>>(
            CompletionManager::InFlightDecode::LoadTelemetry{10, ReuseKind::lcpAppend, true});
    // The task is there only to complete the decode; loadTelemetrySnapshot reads `loadTelemetry`
    // and never waits for the outcome.
    CompletionManager::InFlightDecode first{.task = Task<CompletionManager::InFlightDecode::Outcome>::detached(
                                                [] { return CompletionManager::InFlightDecode::Outcome{}; }),
                                            .loadTelemetry = loadTelemetry};
    CompletionManager::InFlightDecode later = first;
    // Takes the null-pointer branch, which counts as no first generation. `first` keeps its own
    // pointer.
    later.loadTelemetry = nullptr;
    onActor([&] {
        manager->loadTelemetrySnapshot(first, 3);
        // A second job of the same cycle that was no first generation keeps the mark.
        manager->loadTelemetrySnapshot(later, 3);
        sessionOf(*manager).marks.noteMidLine(3, true);
        manager->recordCycleTelemetry(true, 3);
        manager->recordCycleTelemetry(true, 4);
        // A new token starts from the job's own flag.
        manager->loadTelemetrySnapshot(later, 4);
        manager->recordCycleTelemetry(true, 4);
    });
    const auto cycles = telemetry.collector->calls().cycles;
    ASSERT_EQ(cycles.size(), 3u);
    EXPECT_TRUE(cycles[0].excludedFirstGeneration);
    EXPECT_TRUE(cycles[0].midLine);
    // Token 4 has neither the wait nor the mid-line mark of token 3, although both cycles run in
    // the same session.
    EXPECT_FALSE(cycles[1].excludedFirstGeneration);
    EXPECT_FALSE(cycles[1].midLine);
    EXPECT_FALSE(cycles[2].excludedFirstGeneration);
}

// Times the activation across a hidden cycle. The figure runs from the start of the field session,
// so the two advances of 250 ms add up to 500 and the hidden cycle does not restart it.
TEST_F(CompletionManagerBookkeepingTest, TheFirstDisplayIsRecordedOnceAndSurvivesHiddenCycles) {
    const ScopedRecordingLatencyTelemetry telemetry;
    beginFieldSession();
    runtime.advance(250ms);
    cycle(false, 1);
    // The hidden cycle must neither record an activation nor take the mark.
    EXPECT_TRUE(telemetry.collector->calls().activationLatencies.empty());
    runtime.advance(250ms);
    cycle(true, 2);
    cycle(true, 3);
    const auto calls = telemetry.collector->calls();
    ASSERT_EQ(calls.activationLatencies.size(), 1u);
    EXPECT_EQ(calls.activationLatencies[0],
              (RecordingLatencyTelemetryCollector::ActivationLatency{500, "native", "ocrDone", true}));
    // The hidden cycle and both displayed ones give a sample each, though only one gives an
    // activation.
    EXPECT_EQ(calls.cycles.size(), 3u);
    EXPECT_FALSE(sessionOf(*manager).marks.firstDisplayTelemetry());
}

// With the key at 0, the notification at 20 ms and the display at 50 ms, the three figures are 20,
// 50 and 30.
TEST_F(CompletionManagerBookkeepingTest, KeyLatenciesComeFromTheNotificationBeforeTheDisplay) {
    const ScopedRecordingLatencyTelemetry telemetry;
    const double keyTime = CACurrentMediaTime();
    runtime.advance(20ms);
    KeystrokeClock::offerObservation({keyTime, CACurrentMediaTime()});
    runtime.advance(30ms);
    cycle(true, 1);  // a notification the key caused
    // No key time is known here, so only the span from the notification to the display can be
    // computed: 10 ms.
    KeystrokeClock::offerObservation({std::nullopt, CACurrentMediaTime()});
    runtime.advance(10ms);
    cycle(true, 2);  // a notification without a recent key
    cycle(true, 3);  // no notification since
    const auto cycles = telemetry.collector->calls().cycles;
    ASSERT_EQ(cycles.size(), 3u);
    ASSERT_TRUE(cycles[0].keyToAxMs && cycles[0].keyToDisplayMs && cycles[0].axToDisplayMs);
    EXPECT_NEAR(*cycles[0].keyToAxMs, 20, 1e-6);
    EXPECT_NEAR(*cycles[0].keyToDisplayMs, 50, 1e-6);
    EXPECT_NEAR(*cycles[0].axToDisplayMs, 30, 1e-6);
    EXPECT_FALSE(cycles[1].keyToAxMs);
    EXPECT_FALSE(cycles[1].keyToDisplayMs);
    ASSERT_TRUE(cycles[1].axToDisplayMs);
    EXPECT_NEAR(*cycles[1].axToDisplayMs, 10, 1e-6);
    // The second cycle used up its observation, so the third has nothing to measure from.
    EXPECT_FALSE(cycles[2].keyToAxMs || cycles[2].keyToDisplayMs || cycles[2].axToDisplayMs);
}

// Checks both ends of the keystroke mark: first a session that ends without a key, then one where
// a key takes the mark before the end.
TEST_F(CompletionManagerBookkeepingTest, AFieldLeftWithoutAKeyIsCountedAndOneWithKeysIsTimed) {
    const ScopedRecordingLatencyTelemetry telemetry;
    beginFieldSession();
    onActor([&] { manager->recordFieldSessionEndTelemetry(); });
    onActor([&] { manager->recordFieldSessionEndTelemetry(); });  // taken: nothing more
    auto calls = telemetry.collector->calls();
    ASSERT_EQ(calls.records.size(), 1u);
    EXPECT_EQ(calls.records[0].family, LatencyTelemetry::Family::activation);
    EXPECT_EQ(calls.records[0].bucketParts, (std::vector<std::string>{"native", "ocrDone"}));
    // The whole map is compared, so a second increment or another counter in the same record would
    // fail.
    EXPECT_EQ(
        calls.records[0].applied.counters,
        (std::map<std::string, std::int64_t>{{CompletionManager::TelemetryCounters::fieldSessionWithoutKeystroke, 1}}));
    EXPECT_TRUE(calls.activationOutcomes.empty());

    telemetry.collector->clear();
    // Arms the mark again, since the first half of the test has taken it.
    beginFieldSession();
    const double start = CACurrentMediaTime();
    // The clock stands still here and the key times are passed in. The first gives 0.75 s, or 750
    // ms; the second key and the session's end find the mark already taken.
    onActor([&] {
        manager->recordFirstKeystrokeTelemetry(start + 0.75);
        manager->recordFirstKeystrokeTelemetry(start + 0.9);
        manager->recordFieldSessionEndTelemetry();
    });
    calls = telemetry.collector->calls();
    ASSERT_EQ(calls.activationOutcomes.size(), 1u);
    EXPECT_EQ(calls.activationOutcomes[0],
              (RecordingLatencyTelemetryCollector::ActivationOutcome{750, "native", "ocrDone"}));
    EXPECT_TRUE(calls.records.empty());
}

// The two marks behave differently without a collector: recordCycleTelemetry returns before it
// takes the display, while the first key and the session's end take the keystroke mark before they
// look for a collector.
TEST_F(CompletionManagerBookkeepingTest, WithoutACollectorTheKeyAndTheStopStillTakeTheirFigures) {
    beginFieldSession();
    onActor([&] {
        manager->recordCycleTelemetry(true, 1);
        manager->recordFirstKeystrokeTelemetry(CACurrentMediaTime());
    });
    EXPECT_TRUE(sessionOf(*manager).marks.firstDisplayTelemetry()) << "kept for a later display";
    EXPECT_FALSE(sessionOf(*manager).marks.firstKeystrokeTelemetry());

    // Arms the keystroke mark again, so the session's end is tested on a mark that no key has
    // taken.
    beginFieldSession();
    onActor([&] { manager->recordFieldSessionEndTelemetry(); });
    EXPECT_FALSE(sessionOf(*manager).marks.firstKeystrokeTelemetry());

    // A collector installed later sees the display the field still owes.
    const ScopedRecordingLatencyTelemetry telemetry;
    cycle(true, 2);
    EXPECT_EQ(telemetry.collector->calls().activationLatencies.size(), 1u);
}

// Sends one of each remaining recording and checks where it lands and that its values arrive
// unchanged.
TEST_F(CompletionManagerBookkeepingTest, CountersAndSamplesGoToTheirFamilies) {
    const ScopedRecordingLatencyTelemetry telemetry;
    // Labelled "native" although the active application below is Safari, which shows that the
    // sample's own segment is kept.
    const LatencyTelemetry::ExtractionSample extraction{
        "native", LatencyTelemetry::ExtractionPath::value, 120, 3.5, std::nullopt, false};
    LatencyTelemetry::GenerationSample generation;
    generation.decodedTokens = 12;
    onActor([&] {
        // Noted before the counters run, because they read the segment at the time of the call.
        sessionOf(*manager).field.noteApplication("com.apple.Safari");
        manager->countCycleSkippedForPendingEdits();
        manager->countCycleSuperseded();
        manager->recordExtractionTelemetry(extraction);
        manager->recordPromptLoadTelemetry(generation, false);
        manager->recordInsertionLatency(42.5, true, false, true);
    });
    const auto calls = telemetry.collector->calls();
    using Counters = CompletionManager::TelemetryCounters;
    // The records are expected in the order of the calls: the skipped cycle first, then the
    // superseded one.
    ASSERT_EQ(calls.records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls.records[i].family, LatencyTelemetry::Family::cycle);
        EXPECT_EQ(calls.records[i].bucketParts, (std::vector<std::string>{"com.apple.Safari", "counters"}));
    }
    EXPECT_EQ(calls.records[0].applied.counters.count(Counters::cycleSkippedForPendingEdits), 1u);
    EXPECT_EQ(calls.records[1].applied.counters.count(Counters::cycleSuperseded), 1u);
    EXPECT_EQ(calls.extractions, std::vector{extraction});
    ASSERT_EQ(calls.promptLoads.size(), 1u);
    EXPECT_EQ(calls.promptLoads[0].sample, generation);
    // Only 42.5 and the three flags were passed in; the segment was added by the manager from the
    // active session.
    const LatencyTelemetry::InsertionSample insertion{"com.apple.Safari", 42.5, true, false, true};
    EXPECT_EQ(calls.insertions, std::vector{insertion});
}

// Checks the token sum and the fallback for the reuse kind. The function is called without an
// instance, so neither the actor nor a collector takes part.
TEST_F(CompletionManagerBookkeepingTest, AFreshDecodeCountsTheHoleAndTheFirstDecodeTokens) {
    GenerationManager::GenerationWorkTelemetry work;
    work.firstDecodeTokens = 7;
    work.wasFirstGeneration = true;
    // Without a prompt load only the 7 tokens of the first decode count, and a missing reuse kind
    // is taken as a cold rebuild.
    EXPECT_EQ(CompletionManager::freshDecodeTelemetryValues(work, std::nullopt),
              Path::freshDecode(7, ReuseKind::coldRebuild, true));
    work.promptLoad = GenerationManager::PromptLoadTelemetry{};
    work.promptLoad->holeDecodedTokens = 30;
    work.wasFirstGeneration = false;
    // With a prompt load its hole is added: 30 + 7 = 37, and the given reuse kind is passed
    // through.
    EXPECT_EQ(CompletionManager::freshDecodeTelemetryValues(work, ReuseKind::lcpAppend),
              Path::freshDecode(37, ReuseKind::lcpAppend, false));
}

// The capture hops from the actor to the main queue and then to the collector's task, all of which
// onActor drains before the check. The expected value is a second capture of the same spec, so two
// captures have to compare equal.
TEST_F(CompletionManagerBookkeepingTest, TheEnvelopeIsCapturedForTheManagersModel) {
    const ScopedRecordingLatencyTelemetry telemetry;
    onActor([&] { manager->refreshTelemetryEnvelope(); });
    EXPECT_EQ(telemetry.collector->currentEnvelope(), LatencyTelemetry::Envelope::capture(manager->modelSpec));
}

}  // namespace
}  // namespace quillet
