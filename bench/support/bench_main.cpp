/*
 * Runs the registered benchmarks, then prints how many times slower or faster chosen rows ran than
 * their references. Pairs and summary callbacks are collected in two process-wide lists, which
 * must be filled before the run ends. While the library reports runs, the reporter keeps one
 * record per benchmark instance; at the end it matches those records against the pairs, prints the
 * ratios and hands copies to the summaries.
 */
#include "support/bench_main.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillet::bench {

namespace {

struct Declared {
    // Both are function names without arguments or threads; one pair can therefore cover many
    // instances.
    std::string subject;
    std::string reference;
};

// A local static is built on first use, so a registration made during another file's static
// initialization still finds a constructed list.
std::vector<Declared>& declared() {
    static std::vector<Declared> list;
    return list;
}

std::vector<Summary>& summaries() {
    static std::vector<Summary> list;
    return list;
}

// One benchmark instance's time per iteration in seconds: its median when repeated.
struct Instance {
    std::string name;
    std::string function;
    std::string args;
    std::string threads;
    double seconds = 0;
    std::map<std::string, double> counters;
    bool fromMedian = false;
};

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Skipped before the map lookup, so a failed run leaves no record with a zero time.
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Of the aggregates only the median counts; a mean or a deviation would overwrite the
            // time with another quantity.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // This name carries no aggregate suffix, so the repetitions and their median share one
            // record.
            const std::string name = run.run_name.str();
            Instance& instance = instances_[name];
            // Once a median is stored, a single repetition can't replace it. Without a median, the
            // last repetition reported stays.
            if (instance.fromMedian && !median) continue;
            instance.name = name;
            instance.function = run.run_name.function_name;
            instance.args = run.run_name.args;
            instance.threads = run.run_name.threads;
            // The adjusted time is per iteration in the row's own unit. A row of 12 ms is divided
            // by 1000 and stored as 0.012, so rows with different units can be compared.
            instance.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            instance.counters.clear();
            for (const auto& [counter, value] : run.counters) instance.counters[counter] = value.value;
            instance.fromMedian = median;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printRatios();
        if (summaries().empty()) return;
        std::map<std::string, ReportedRun> runs;
        for (const auto& [name, instance] : instances_) runs[name] = {name, instance.seconds, instance.counters};
        for (const Summary summary : summaries()) summary(runs);
        std::fflush(stdout);
    }

private:
    void printRatios() {
        std::vector<std::pair<const Instance*, const Instance*>> pairs;
        for (const Declared& d : declared()) {
            // The slash in the prefix test keeps BM_Generate from also taking in
            // BM_GenerateOneWorker.
            for (const auto& [name, subject] : instances_) {
                // A captured or registered case is named "<function>/<case>".
                if (subject.function != d.subject && !subject.function.starts_with(d.subject + "/")) continue;
                if (const Instance* reference = referenceFor(subject, d.reference)) {
                    // Pointers into the map stay valid because nothing is inserted while the pairs
                    // are in use.
                    pairs.emplace_back(&subject, reference);
                }
            }
        }
        if (pairs.empty()) return;
        std::size_t width = 0;
        for (const auto& pair : pairs) width = std::max(width, pair.first->name.size());
        std::printf("\nRatio to the reference in this run (real time%s):\n",
                    pairs.front().first->fromMedian ? ", medians" : "");
        for (const auto& [subject, reference] : pairs) {
            // A reference time of zero prints as ratio 0 instead of dividing by it. Below 1 the
            // subject was faster.
            const double ratio = reference->seconds > 0 ? subject->seconds / reference->seconds : 0;
            std::printf("  %-*s %8.2f x %s\n", static_cast<int>(width), subject->name.c_str(), ratio,
                        reference->name.c_str());
        }
        std::fflush(stdout);
    }

    // The reference's instance with the subject's arguments and threads, else its one-thread
    // instance with the subject's arguments, else its only instance.
    const Instance* referenceFor(const Instance& subject, const std::string& function) const {
        const Instance* singleThread = nullptr;
        const Instance* only = nullptr;
        int count = 0;
        for (const auto& [name, instance] : instances_) {
            if (instance.function != function) continue;
            // An exact match ends the search; the weaker candidates are only remembered, since a
            // better one may follow.
            if (instance.args == subject.args && instance.threads == subject.threads) return &instance;
            // A subject without a thread setting has an empty string here, so it falls back to the
            // "threads:1" row of a threaded reference.
            if (instance.args == subject.args && (instance.threads.empty() || instance.threads == "threads:1")) {
                singleThread = &instance;
            }
            only = &instance;
            ++count;
        }
        if (singleThread) return singleThread;
        // With several instances and no matching arguments the choice would be arbitrary, so the
        // subject gets no ratio line. A single instance serves all arguments: workers:4 is
        // compared with the lone one-worker row.
        return count == 1 ? only : nullptr;
    }

    std::map<std::string, Instance> instances_;
};

}  // namespace

// The result is constant; it lets a call initialize a namespace-scope variable and so run before
// main.
bool addReference(const char* subject, const char* reference) {
    declared().push_back({subject, reference});
    return true;
}

bool addSummary(Summary summary) {
    summaries().push_back(summary);
    return true;
}

}  // namespace quillet::bench

// --benchmark_out=FILE --benchmark_out_format=json writes every repetition to FILE besides.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so a mistyped flag stops the program before
    // anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    using Options = benchmark::ConsoleReporter::OutputOptions;
    // Color codes go only to a terminal, which keeps redirected output plain text.
    quillet::bench::RatioReporter reporter(::isatty(STDOUT_FILENO) ? Options::OO_Color : Options::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
