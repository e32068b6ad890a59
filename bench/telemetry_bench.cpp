// A latency record runs for every cycle, generation and acceptance, so folding one into its
// bucket must stay a few map lookups and additions however full the day already is: the record
// of a cycle-like update (three histograms and two counters) into a family of 1 and of 256
// buckets, against the same update on a bare bucket. The day key is read from its cache, against
// one clock read.
//
// Per key and per field change, the keystroke clock's two boxes: storing the key time and the
// de-duplicated offer of an observation, each against a bare uncontended Locked::withLock (as in
// concurrency_bench). Per sample and signpost, an application's label, against a bare hash-set
// lookup of the same text. And one cycle sample from the caller's fire-and-forget task to its
// folded bucket, the hop to the collector's executor included, against the bare record above.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/locked.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/threaded_runtime.h"
#include "support/bench_main.h"
#include "telemetry/latency/keystroke_clock.h"
#include "telemetry/latency/latency_telemetry_segments.h"
#include "telemetry/latency/latency_telemetry_store_collector.h"

namespace {

using namespace quillet;
using namespace quillet::LatencyTelemetry;

// A store folder of its own, removed at exit.
struct Setup {
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) home = pattern;
        ::setenv("QUILLET_HOME", home.c_str(), 1);
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    ThreadedRuntime runtime;
    std::filesystem::path home;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void cycleUpdate(BucketAggregate& bucket) {
    bucket.recordMilliseconds(12.5, "keyToAx");
    bucket.recordMilliseconds(48.0, "keyToDisplay");
    bucket.recordMilliseconds(35.5, "axToDisplay");
    bucket.addCounter(1, "cycles");
    bucket.addCounter(1, "midLine");
}

std::shared_ptr<LatencyTelemetryStoreCollector> collectorWith(int buckets) {
    auto collector = LatencyTelemetryStoreCollector::make(
        setup().home / ("store-" + std::to_string(buckets)), false, [] { return true; },
        [](const std::string&, const JSONValue::Object&) {}, [] { return std::optional<Bytes>(Bytes(32, 1)); });
    collector->updateEnvelope(Envelope{.chip = "M2 pro", .ramTier = "16GB"});
    for (int i = 0; i < buckets; ++i)
        collector->record(Family::cycle, {"native", "b" + std::to_string(i)}, cycleUpdate);
    collector->executor().sync([] {});
    return collector;
}

void BM_RecordIntoExistingBucket(benchmark::State& state) {
    const auto collector = collectorWith(static_cast<int>(state.range(0)));
    const std::vector<std::string> parts = {"native", "b0"};
    const BucketUpdate update = cycleUpdate;
    int pending = 0;
    for (auto _ : state) {
        collector->record(Family::cycle, parts, update);
        // Drained now and then, so the executor's backlog stays bounded and its work counts.
        if (++pending == 256) {
            collector->executor().sync([] {});
            pending = 0;
        }
    }
    collector->executor().sync([] {});
}
BENCHMARK(BM_RecordIntoExistingBucket)->Arg(1)->Arg(256);

void BM_UpdateOfABareBucket(benchmark::State& state) {
    BucketAggregate bucket;
    const BucketUpdate update = cycleUpdate;
    for (auto _ : state) {
        update(bucket);
        benchmark::DoNotOptimize(bucket);
    }
}
BENCHMARK(BM_UpdateOfABareBucket);
QUILLET_BENCH_REFERENCE(BM_RecordIntoExistingBucket, BM_UpdateOfABareBucket);

void BM_DayKeyFromItsCache(benchmark::State& state) {
    const auto collector = collectorWith(0);
    for (auto _ : state) benchmark::DoNotOptimize(collector->dayKey());
}
BENCHMARK(BM_DayKeyFromItsCache);

void BM_ClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Clock::now());
}
BENCHMARK(BM_ClockRead);
QUILLET_BENCH_REFERENCE(BM_DayKeyFromItsCache, BM_ClockRead);

// ---- The keystroke clock -------------------------------------------------------------------------

void BM_BareLockedWithLock(benchmark::State& state) {
    Locked<double> box(0);
    double t = 1;
    for (auto _ : state) box.withLock([&](double& v) { v = t; });
    benchmark::DoNotOptimize(box.value());
}
BENCHMARK(BM_BareLockedWithLock);

void BM_StoreTheKeyTimeOnKeyDown(benchmark::State& state) {
    auto& box = KeystrokeClock::pendingKeyTime();
    double t = 1;
    for (auto _ : state) {
        box.withLock([&](std::optional<double>& time) { time = t; });
        t += 0.001;
    }
    box.exchange(std::nullopt);
}
BENCHMARK(BM_StoreTheKeyTimeOnKeyDown);
QUILLET_BENCH_REFERENCE(BM_StoreTheKeyTimeOnKeyDown, BM_BareLockedWithLock);

void BM_DedupeRepeatedEventOnAFieldChange(benchmark::State& state) {
    // Alternately a keyed change and the keyless repeat right after it: both branches of the rule.
    double t = 1;
    bool keyed = true;
    for (auto _ : state) {
        KeystrokeClock::offerObservation({keyed ? std::optional<double>(t - 0.01) : std::nullopt, t});
        keyed = !keyed;
        t += 0.02;
    }
    KeystrokeClock::pendingObservation().exchange(std::nullopt);
}
BENCHMARK(BM_DedupeRepeatedEventOnAFieldChange);
QUILLET_BENCH_REFERENCE(BM_DedupeRepeatedEventOnAFieldChange, BM_BareLockedWithLock);

// ---- The application label -----------------------------------------------------------------------

const std::optional<std::string> kIdentifiers[] = {"com.apple.TextEdit", "com.apple.iWork.Numbers",
                                                   "com.example.unknown", "com.mitchellh.ghostty.debug"};

void BM_AppSegmentLabel(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(appSegmentLabel(kIdentifiers[i]));
        i = (i + 1) % std::size(kIdentifiers);
    }
}
BENCHMARK(BM_AppSegmentLabel);

void BM_HashSetLookupOfTheSameText(benchmark::State& state) {
    std::unordered_set<std::string> set;
    for (const std::string& application : reportedApplications()) set.insert(application);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.find(*kIdentifiers[i]) != set.end());
        i = (i + 1) % std::size(kIdentifiers);
    }
}
BENCHMARK(BM_HashSetLookupOfTheSameText);
QUILLET_BENCH_REFERENCE(BM_AppSegmentLabel, BM_HashSetLookupOfTheSameText);

// ---- One cycle sample through the hop ------------------------------------------------------------

void BM_CycleSampleFromTheCallersTask(benchmark::State& state) {
    const auto collector = collectorWith(1);
    SerialExecutor caller("bench.caller");
    const LatencyTelemetry::CycleSample sample{
        "com.apple.TextEdit", CycleOutcome::displayedFresh, 12.5, 48.0, 35.5, false, true};
    int pending = 0;
    for (auto _ : state) {
        // As the completion manager records: a task on its own executor, never awaited, that
        // hands the sample on; the collector then hops to its executor.
        (void)Task<void>::spawn(caller, [collector, sample] { collector->recordCycle(sample); });
        if (++pending == 256) {
            caller.sync([] {});
            collector->executor().sync([] {});
            pending = 0;
        }
    }
    caller.sync([] {});
    collector->executor().sync([] {});
}
BENCHMARK(BM_CycleSampleFromTheCallersTask);
QUILLET_BENCH_REFERENCE(BM_CycleSampleFromTheCallersTask, BM_RecordIntoExistingBucket);

}  // namespace
