// The completion manager's side of the latency telemetry: the per-field and per-cycle figures
// and the small recordings the field session, the key path, the cycle and the accept make.
// Values are computed here, on CompletionManagerActor; the collector gets them in a task
// nobody awaits.
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "completion/cycle/cycle_telemetry.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/signpost_events.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/keystroke_clock.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_counter_updates.h"
#include "telemetry/latency/latency_telemetry_model.h"
#include "telemetry/latency/latency_telemetry_segments.h"

namespace quillet {

namespace {

using Collector = LatencyTelemetryCollector;
using LatencyTelemetry::CycleOutcome;

// Adds one to `counter` in the bucket named by `bucketParts`. The parts move into the closure, but
// `counter` stays a bare pointer, so the text behind it has to outlive the detached task; the
// callers here pass names from TelemetryCounters.
void countOne(std::shared_ptr<Collector> collector, LatencyTelemetry::Family family,
              std::vector<std::string> bucketParts, const char* counter) {
    recordDetached(std::move(collector), [family, bucketParts = std::move(bucketParts), counter](Collector& c) {
        c.record(family, bucketParts, LatencyTelemetry::countOne(counter));
    });
}

// What a cycle that outlived its session reads: no marks.
const TelemetryMarks& noMarks() {
    // Static because recordCycleTelemetry keeps a reference to the result for the rest of its run.
    static const TelemetryMarks none;
    return none;
}

}  // namespace

// Reads the active session, so callers build the label before they hand work to the detached task,
// when the session may already be another. The label is not always the identifier: the tests see
// "native" for com.example.Editor, "com.apple.Safari" unchanged, and "other" when no application
// was noted.
std::string CompletionManager::telemetryAppSegment() const {
    const FieldSession* const session = activeSession();
    return LatencyTelemetry::appSegmentLabel(session ? session->field.bundleIdentifier() : std::nullopt);
}

// The order of the checks matters: a hidden cycle is hidden whatever served it, and a missing path
// counts as reuse. A fresh decode is graded by its tokens and reuse kind: 15 appended tokens give
// displayedFresh, 16 displayedFreshMedium, 256 displayedFreshLoad, and a cold rebuild is a load
// even with 10 tokens.
CycleOutcome CompletionManager::cycleOutcome(bool displayed,
                                             const std::optional<LatencyTelemetryCycleServePath>& path) {
    using P = LatencyTelemetryCycleServePath;
    if (!displayed) return CycleOutcome::hidden;
    if (!path) return CycleOutcome::displayedReuse;
    if (const auto* preload = std::get_if<P::PreloadPromoted>(&path->path))
        return preload->adopted ? CycleOutcome::displayedPreloadAdopted : CycleOutcome::displayedPreloadReady;
    if (const auto* fresh = std::get_if<P::FreshDecode>(&path->path))
        return LatencyTelemetry::forFreshDecode(fresh->decodedPromptTokens, fresh->reuseKind);
    if (std::holds_alternative<P::KeepAliveWait>(path->path)) return CycleOutcome::displayedKeepAlive;
    return CycleOutcome::displayedReuse;  // reuse, autocorrection only
}

// Records one sample per cycle, hidden ones included, and the field's activation latency with the
// first displayed one. `token` selects the marks that belong to this cycle; marks noted for
// another token read as absent.
void CompletionManager::recordCycleTelemetry(bool displayed, std::uint64_t token) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    std::shared_ptr<Collector> collector = Collector::shared();
    // Without a collector the first display stays for a later one, until the field's stop.
    if (!collector) return;
    const std::string segment = telemetryAppSegment();
    FieldSession* const session = activeSession();

    // `displayed` is tested before the take, so a hidden cycle leaves the mark for a later
    // display. Taking empties it, which keeps the activation to one per field session.
    if (const std::optional<TelemetryMarks::FirstDisplay> taken =
            displayed && session ? session->marks.takeFirstDisplay() : std::nullopt) {
        const TelemetryMarks::FirstDisplay& first = *taken;
        // The clock counts in seconds and the telemetry in milliseconds: a display 0.5 s after the
        // mark gives 500.
        const double elapsedMs = (CACurrentMediaTime() - std::get<0>(first)) * 1000;
        Signposts::telemetryEvent2(elapsedMs, std::get<1>(first), std::get<2>(first));
        // The collector is copied here, not moved, because the cycle sample below still needs it.
        recordDetached(collector, [elapsedMs, segment, first](Collector& c) {
            c.recordActivationLatency(elapsedMs, segment, std::get<1>(first), std::get<2>(first));
        });
    }

    const TelemetryMarks& marks = session ? session->marks : noMarks();
    const std::optional<LatencyTelemetryCycleServePath> path = marks.servePathOf(token);
    const bool waited = marks.waitedOnFirstGeneration(token);
    // Set when the cycle waited on a first generation or was itself served by one, so either
    // source is enough to flag the sample.
    bool excludedFirstGeneration = waited;
    if (path) {
        if (const auto* fresh = std::get_if<LatencyTelemetryCycleServePath::FreshDecode>(&path->path))
            excludedFirstGeneration = excludedFirstGeneration || fresh->wasFirstGeneration;
    }
    const CycleOutcome outcome = cycleOutcome(displayed, path);

    // Taking uses up the pending observation, on hidden cycles too. The next cycle gets no
    // latencies unless a new notification has been offered in between.
    const std::optional<Signposts::KeystrokeLatencies> latencies = KeystrokeClock::takeLatencies();
    Signposts::telemetryEvent1(outcome, latencies, excludedFirstGeneration);
    const bool midLine = marks.midLine(token);

    LatencyTelemetry::CycleSample sample{
        segment, outcome, std::nullopt, std::nullopt, std::nullopt, excludedFirstGeneration, midLine};
    // Each figure is optional by itself: a notification without a recent key fills only
    // axToDisplayMs.
    if (latencies) {
        sample.keyToAxMs = latencies->keyToAxMs;
        sample.keyToDisplayMs = latencies->keyToDisplayMs;
        sample.axToDisplayMs = latencies->axToDisplayMs;
    }
    recordDetached(std::move(collector), [sample = std::move(sample)](Collector& c) { c.recordCycle(sample); });
}

// Goes to the "counters" bucket of the application in the cycle family, and no CycleSample is
// recorded for it.
void CompletionManager::countCycleSkippedForPendingEdits() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    if (std::shared_ptr<Collector> collector = Collector::shared())
        countOne(std::move(collector), LatencyTelemetry::Family::cycle, {telemetryAppSegment(), "counters"},
                 TelemetryCounters::cycleSkippedForPendingEdits);
}

void CompletionManager::countCycleSuperseded() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    if (std::shared_ptr<Collector> collector = Collector::shared())
        countOne(std::move(collector), LatencyTelemetry::Family::cycle, {telemetryAppSegment(), "counters"},
                 TelemetryCounters::cycleSuperseded);
}

// Notes for `token` whether the decode it waits on is a first generation. A null `loadTelemetry`
// and an empty value behind it both count as no. A later call with false for the same token does
// not clear an earlier true.
void CompletionManager::loadTelemetrySnapshot(const InFlightDecode& decode, std::uint64_t token) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    bool wasFirst = false;
    if (decode.loadTelemetry) {
        // Only the flag leaves the lock, so the lock is already released when the session's marks
        // are changed.
        wasFirst = decode.loadTelemetry->withLock([](const std::optional<InFlightDecode::LoadTelemetry>& telemetry) {
            return telemetry && telemetry->wasFirstGeneration;
        });
    }
    FieldSession* const session = activeSession();
    if (!session) return;
    session->marks.noteFirstGenerationWait(token, wasFirst);
}

// `keyTime` has to come from the same clock as the mark, in seconds. The elapsed time is measured
// to the key itself and not to this call, so a delay on the way to the actor does not count.
void CompletionManager::recordFirstKeystrokeTelemetry(double keyTime) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    FieldSession* const session = activeSession();
    // Taken by the first key whether or not anything is recorded.
    const std::optional<TelemetryMarks::FirstKeystroke> taken =
        session ? session->marks.takeFirstKeystroke() : std::nullopt;
    if (!taken) return;
    const TelemetryMarks::FirstKeystroke& first = *taken;
    std::shared_ptr<Collector> collector = Collector::shared();
    if (!collector) return;
    const double elapsedMs = (keyTime - first.first) * 1000;
    // A reference into the local `taken`; the closure below captures it by copy and so owns its
    // string.
    const std::string& ocrOutcome = first.second;
    Signposts::telemetryEvent3(elapsedMs, ocrOutcome);
    recordDetached(std::move(collector), [elapsedMs, segment = telemetryAppSegment(), ocrOutcome](Collector& c) {
        c.recordActivationOutcome(elapsedMs, segment, ocrOutcome);
    });
}

// Takes the same mark as the first key, so a session yields either a timed keystroke or this
// count, never both. It must run while the session is still active, or there is no mark to take.
void CompletionManager::recordFieldSessionEndTelemetry() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    FieldSession* const session = activeSession();
    const std::optional<TelemetryMarks::FirstKeystroke> taken =
        session ? session->marks.takeFirstKeystroke() : std::nullopt;
    if (!taken) return;
    const std::string ocrOutcome = taken->second;
    if (std::shared_ptr<Collector> collector = Collector::shared())
        countOne(std::move(collector), LatencyTelemetry::Family::activation, {telemetryAppSegment(), ocrOutcome},
                 TelemetryCounters::fieldSessionWithoutKeystroke);
}

void CompletionManager::refreshTelemetryEnvelope() {
    // Spares the hop to the main queue when nobody would receive the envelope.
    if (!Collector::shared()) return;
    (void)Task<void>::spawn(mainQueue(), [modelSpec = modelSpec] {
        // Captured on the main queue from a copy of the model spec, so the task does not need the
        // manager to stay alive. The collector is looked up again afterwards, since it may have
        // changed since the first check.
        LatencyTelemetry::Envelope envelope = LatencyTelemetry::Envelope::capture(modelSpec);
        if (std::shared_ptr<Collector> collector = Collector::shared()) {
            recordDetached(std::move(collector),
                           [envelope = std::move(envelope)](Collector& c) { c.updateEnvelope(envelope); });
        }
    });
}

void CompletionManager::recordInsertionLatency(double completionTriggeredMs, bool nextWordOnly, bool rapidBypass,
                                               bool midLine) {
    std::shared_ptr<Collector> collector = Collector::shared();
    if (!collector) return;
    // The segment is fixed at the time of the accept, before the detached task runs.
    LatencyTelemetry::InsertionSample sample{telemetryAppSegment(), completionTriggeredMs, nextWordOnly, rapidBypass,
                                             midLine};
    recordDetached(std::move(collector), [sample = std::move(sample)](Collector& c) { c.recordInsertion(sample); });
}

// The sample already carries its own segment, so the active session is not consulted and the
// caller's label stands.
void CompletionManager::recordExtractionTelemetry(const LatencyTelemetry::ExtractionSample& sample) {
    if (std::shared_ptr<Collector> collector = Collector::shared())
        recordDetached(std::move(collector), [sample](Collector& c) { c.recordExtraction(sample); });
}

void CompletionManager::recordPromptLoadTelemetry(const LatencyTelemetry::GenerationSample& sample, bool cancelled) {
    if (std::shared_ptr<Collector> collector = Collector::shared())
        recordDetached(std::move(collector),
                       [sample, cancelled](Collector& c) { c.recordPromptLoad(sample, cancelled); });
}

}  // namespace quillet
