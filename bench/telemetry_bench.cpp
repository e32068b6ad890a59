// A latency record runs for every cycle, generation and acceptance, so folding one into its
// bucket must stay a few map lookups and additions however full the day already is: the record
// of a cycle-like update (three histograms and two counters) into a family of 1 and of 256
// buckets, against the same update on a bare bucket. The day key is read from its cache, against
// one clock read.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/threaded_runtime.h"
#include "support/bench_main.h"
#include "telemetry/latency_telemetry_store_collector.h"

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

}  // namespace
