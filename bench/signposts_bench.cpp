// Signposts stand on the keystroke path and in every search step. With the switches off (the
// default) a point event must cost one atomic load and a branch: no closure, no lookup, no
// allocation. The enabled cases (nothing recording, no capture running) show what a user who
// turns a switch on pays per event.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/threaded_runtime.h"
#include "preferences/preference_observer.h"
#include "runtime/cache_cell_counts.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

// The switches live in a store of their own, removed at exit.
struct Setup {
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) home = pattern;
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        Signposts::isActive();  // creates the switches
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // Observers announce on the main queue: a runtime for the program's life, as the
    // application's.
    ThreadedRuntime runtime;
    std::filesystem::path home;
};

void setSwitches(bool os, bool timeline) {
    static Setup setup;
    if (Signposts::osSignpostsEnabled().value() != os) Signposts::osSignpostsEnabled().setValue(os);
    if (Signposts::timelineEnabled().value() != timeline) Signposts::timelineEnabled().setValue(timeline);
}

class Cells final : public CacheCellCounts {
public:
    std::uint32_t usedCells() const override { return 1024; }
    std::uint32_t countCells(std::span<const std::int32_t> ids) const override {
        return static_cast<std::uint32_t>(ids.size());
    }
};

// The floor of a switched-off path: one relaxed atomic load and a branch.
std::atomic<bool> switchedOn{false};

void BM_AtomicLoadAndBranch(benchmark::State& state) {
    for (auto _ : state) {
        if (switchedOn.load(std::memory_order_relaxed)) [[unlikely]]
            benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AtomicLoadAndBranch)->ThreadRange(1, 4);

void BM_DisabledPointEvent(benchmark::State& state) {
    setSwitches(false, false);
    for (auto _ : state) Signposts::pointEvent();
}
BENCHMARK(BM_DisabledPointEvent)->ThreadRange(1, 4);

void BM_DisabledKeyEvent(benchmark::State& state) {
    setSwitches(false, false);
    const double now = CACurrentMediaTime();
    std::uint64_t key = 0;
    for (auto _ : state) Signposts::keyEventStep1(++key, Signposts::KeySource::cgTap, now);
}
BENCHMARK(BM_DisabledKeyEvent);

void BM_DisabledGenericEventWithCostlyClosure(benchmark::State& state) {
    setSwitches(false, false);
    const std::vector<std::string> parts(16, "chunk");
    for (auto _ : state) {
        Signposts::event([&] {
            std::string joined;
            for (const auto& p : parts) joined += p;
            return joined;
        });
    }
}
BENCHMARK(BM_DisabledGenericEventWithCostlyClosure);

void BM_DisabledUsedCellsEvent(benchmark::State& state) {
    setSwitches(false, false);
    const Cells cells;
    const std::vector<std::int32_t> prompt(512);
    for (auto _ : state) Signposts::promptLoadStep4(prompt, 0);
    benchmark::DoNotOptimize(&cells);
}
BENCHMARK(BM_DisabledUsedCellsEvent);

void BM_DisabledInterval(benchmark::State& state) {
    setSwitches(false, false);
    for (auto _ : state) {
        const auto interval = Signposts::beginGenerationInterval(Signposts::makeID(), 7);
        Signposts::endInterval(interval);
    }
}
BENCHMARK(BM_DisabledInterval);
QUILLET_BENCH_REFERENCE(BM_DisabledPointEvent, BM_AtomicLoadAndBranch);
QUILLET_BENCH_REFERENCE(BM_DisabledKeyEvent, BM_AtomicLoadAndBranch);
QUILLET_BENCH_REFERENCE(BM_DisabledGenericEventWithCostlyClosure, BM_AtomicLoadAndBranch);
QUILLET_BENCH_REFERENCE(BM_DisabledUsedCellsEvent, BM_AtomicLoadAndBranch);
QUILLET_BENCH_REFERENCE(BM_DisabledInterval, BM_AtomicLoadAndBranch);

// The signpost switch on while no tool records: the message is built, nothing is emitted.
void BM_EnabledPointEventNotRecorded(benchmark::State& state) {
    setSwitches(true, false);
    const double now = CACurrentMediaTime();
    std::uint64_t key = 0;
    for (auto _ : state) Signposts::keyEventStep1(++key, Signposts::KeySource::nsEvent, now);
    setSwitches(false, false);
}
BENCHMARK(BM_EnabledPointEventNotRecorded);

// The timeline switch on without a capture: the message is built and the log drops the line.
void BM_EnabledTimelineEventNoCapture(benchmark::State& state) {
    setSwitches(false, true);
    const Cells cells;
    const std::vector<std::int32_t> prompt(512);
    for (auto _ : state) Signposts::promptLoadStep4(prompt, 0);
    benchmark::DoNotOptimize(&cells);
    setSwitches(false, false);
}
BENCHMARK(BM_EnabledTimelineEventNoCapture);

}  // namespace
