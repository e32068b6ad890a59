// The logging call on hot paths: a gated message (no capture running) must cost a comparison
// and an atomic load, with nothing built; the filter's cached pattern is matched per kept line.
#include <benchmark/benchmark.h>

#include <string>

#include "diagnostics/logging/log.h"
#include "diagnostics/logging/log_message_filter.h"

namespace {

using namespace quillet;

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

void BM_FilterCachedPattern(benchmark::State& state) {
    const std::string message = "CompletionManager: served staged result for field 7 after 3 ms";
    const std::optional<std::string> pattern = std::string("served|prefill");
    for (auto _ : state) benchmark::DoNotOptimize(LogMessageFilter::allows(message, LogLevel::info, pattern));
}
BENCHMARK(BM_FilterCachedPattern);

}  // namespace

BENCHMARK_MAIN();
