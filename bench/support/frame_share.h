// The "frame%" column of the interface benchmarks: the mean time of one iteration as a share of
// a 60 Hz frame, the budget a window update has before the user sees a stutter.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace quillet::bench {

inline constexpr double kFrameSeconds = 0.016;

inline void reportFrameShare(benchmark::State& state, std::chrono::duration<double> elapsed) {
    if (state.iterations() > 0) {
        state.counters["frame%"] = 100 * elapsed.count() / static_cast<double>(state.iterations()) / kFrameSeconds;
    }
}

// Runs the body once per iteration and reports its frame share.
template <class Body>
void measureFrameShare(benchmark::State& state, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    reportFrameShare(state, std::chrono::steady_clock::now() - start);
}

}  // namespace quillet::bench
