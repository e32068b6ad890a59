// The logging call on hot paths: a gated message (no capture running) must cost a comparison
// and an atomic load, with nothing built; the filter's cached pattern is matched per kept line.

#include <atomic>
#include <string>

#include "diagnostics/logging/log.h"
#include "diagnostics/logging/log_message_filter.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

// The floor of a switched-off path: one relaxed atomic load and a branch.
std::atomic<bool> switchedOn{false};

void BM_AtomicLoadAndBranch(benchmark::State& state) {
    for (auto _ : state) {
        if (switchedOn.load(std::memory_order_relaxed)) [[unlikely]]
            benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AtomicLoadAndBranch);

void BM_GatedDebugMessage(benchmark::State& state) {
    const std::string name = "tiny-llama3.gguf";
    for (auto _ : state) {
        Log::log(LogLevel::debug, [&] { return "loaded " + name + " with " + std::to_string(42) + " layers"; });
    }
}
BENCHMARK(BM_GatedDebugMessage);

void BM_GatedTimestampedLine(benchmark::State& state) {
    for (auto _ : state) Log::logTimestamped(LogLevel::info, [] { return "decode"; });
}
BENCHMARK(BM_GatedTimestampedLine);
QUILLET_BENCH_REFERENCE(BM_GatedDebugMessage, BM_AtomicLoadAndBranch);
QUILLET_BENCH_REFERENCE(BM_GatedTimestampedLine, BM_AtomicLoadAndBranch);

void BM_FilterCachedPattern(benchmark::State& state) {
    const std::string message = "CompletionManager: served staged result for field 7 after 3 ms";
    const std::optional<std::string> pattern = std::string("served|prefill");
    for (auto _ : state) benchmark::DoNotOptimize(LogMessageFilter::allows(message, LogLevel::info, pattern));
}
BENCHMARK(BM_FilterCachedPattern);

}  // namespace
