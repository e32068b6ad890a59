// The main of every benchmark program: Google Benchmark's console table, then the ratio of each
// benchmark to the reference it is declared against in the same program. Absolute times move
// by a third or more between runs on a shared machine; the ratio to a reference measured in
// the same run moves far less, so it is the figure to compare.
//
//   QUILLET_BENCH_REFERENCE(BM_LockedWithLock, BM_MutexLockUnlock);
//
// Instances pair up by their arguments and threads (BM_A/threads:2 with BM_Ref/threads:2),
// else with the reference's one-thread instance, else with its only instance. With
// --benchmark_repetitions the medians are compared.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace quillet::bench {

// Registers `subject` as measured against `reference` (function names as BENCHMARK gave them).
bool addReference(const char* subject, const char* reference);

// One benchmark instance as the console showed it: its time per iteration in seconds and its
// counters, the medians when repeated.
struct ReportedRun {
    std::string name;
    double seconds = 0;
    std::map<std::string, double> counters;
};
// Registers a function that prints a program's own summary after the ratios, with every
// instance that ran without error, by name.
using Summary = void (*)(const std::map<std::string, ReportedRun>& runs);
bool addSummary(Summary summary);

}  // namespace quillet::bench

#define QUILLET_BENCH_CONCAT_INNER(a, b) a##b
#define QUILLET_BENCH_CONCAT(a, b) QUILLET_BENCH_CONCAT_INNER(a, b)
#define QUILLET_BENCH_REFERENCE(subject, reference)                                            \
    [[maybe_unused]] static const bool QUILLET_BENCH_CONCAT(quilletBenchReference, __LINE__) = \
        ::quillet::bench::addReference(#subject, #reference)
