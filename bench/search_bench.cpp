// The whole search on the bench model (the shapes of a 0.5-billion-parameter Qwen 2.5;
// QUILLET_BENCH_MODEL=FILE.gguf for a real one): generate() at width 9 over the manager's 18
// sequences, so that every step decodes and samples nine sequences and forks into free ones,
// with the sampling spread over 1, 2, 4 and 8 workers (the caller counts as one). Counters
// give the milliseconds per search step (one batch decode each), split into the time inside
// llama_decode and the rest (sampling, pruning, forks), the sequences decoded per step and
// the rest's speed-up over one worker. A last prompt token no earlier run of the process used
// keeps the result cache from answering the steps.
//
// The generated model's weights are random, so its rows are nearly flat and no second option
// reaches the shipped branch probability of 0.05: on it the sampler branches at any
// probability, else the search would follow one sequence. A real model keeps the shipped rule.
#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "platform/concurrency/concurrent_perform.h"
#include "platform/concurrency/threaded_runtime.h"
#include "runtime/model.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;
using Tokens = std::vector<std::int32_t>;

constexpr int kThreads = 4;
constexpr int kPromptTokens = 300;

struct Setup {
    Setup() {
        home = std::filesystem::temp_directory_path() / ("quillet-search-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        GenerationManagerBuilder::Options options;
        const char* realModel = std::getenv("QUILLET_BENCH_MODEL");
        if (!realModel || !*realModel) options.minBranchProbability = 0;
        options.promptTokens = kPromptTokens + 20;
        options.threads = kThreads;
        options.physicalBatch = 512;
        manager = GenerationManagerBuilder::build(model, options);
        if (!manager) std::abort();
        std::mt19937 random(41);
        std::uniform_int_distribution<std::int32_t> pick(1000, 60000);
        prompt.resize(kPromptTokens);
        for (auto& t : prompt) t = pick(random);
    }
    ~Setup() {
        manager.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::shared_ptr<Model> model;
    std::unique_ptr<GenerationManager> manager;
    Tokens prompt;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// The rest's milliseconds per step with one worker, for the speed-up of the others.
std::map<int, double>& restPerStep() {
    static std::map<int, double> values;
    return values;
}

// A last prompt token that no earlier run of the process had.
std::int32_t freshLastToken() {
    static std::int32_t next = 0;
    return 20000 + (next++ % 120000);
}

void BM_Generate(benchmark::State& state) {
    auto& s = setup();
    const int workers = static_cast<int>(state.range(0));
    ScopedWorkerPool pool(workers - 1);
    GenerationManager::GenerateRequest request;
    request.expansionLimit = 9;
    request.prefixExpansionLimit = 9;
    request.transitionExpansionLimit = 9;
    request.maxCompletionLength = 8;
    request.promptTokens = s.prompt;
    // The prompt is cached once, so each run decodes one fresh token and then its steps.
    s.manager->loadPrompt(request.promptTokens, std::nullopt, false);
    double steps = 0;
    double generatedTokens = 0;
    std::chrono::nanoseconds decodeTime{0};
    std::chrono::nanoseconds total{0};
    for (auto _ : state) {
        request.promptTokens.back() = freshLastToken();
        const auto decodeBefore = s.manager->kvCache->memory().decodeStats().wallTime;
        const auto start = std::chrono::steady_clock::now();
        const auto results = s.manager->generate(request);
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(results.data());
        decodeTime += s.manager->kvCache->memory().decodeStats().wallTime - decodeBefore;
        if (const auto& telemetry = s.manager->lastGenerationTelemetry) {
            steps += telemetry->decodeSteps + 1;
            generatedTokens += telemetry->generatedTokens;
        }
    }
    if (steps == 0) return;
    const double ms = 1e-6;
    const double stepMs = static_cast<double>(total.count()) * ms / steps;
    const double decodeMs = static_cast<double>(decodeTime.count()) * ms / steps;
    const double restMs = stepMs - decodeMs;
    state.counters["msPerStep"] = stepMs;
    state.counters["decodeMsPerStep"] = decodeMs;
    state.counters["restMsPerStep"] = restMs;
    state.counters["stepsPerRun"] = steps / static_cast<double>(state.iterations());
    // The first step decodes the prompt's last token alone; the others one token per sequence.
    const double laterSteps = steps - static_cast<double>(state.iterations());
    if (laterSteps > 0) state.counters["sequencesPerStep"] = generatedTokens / laterSteps;
    if (workers == 1) restPerStep()[1] = restMs;
    if (const auto one = restPerStep().find(1); one != restPerStep().end() && restMs > 0)
        state.counters["restSpeedup"] = one->second / restMs;
}

void BM_GenerateOneWorker(benchmark::State& state) {
    state.SetLabel("reference");
    BM_Generate(state);
}

// One worker first, so that the others' speed-up has its base.
BENCHMARK(BM_GenerateOneWorker)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Generate)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
QUILLET_BENCH_REFERENCE(BM_Generate, BM_GenerateOneWorker);

}  // namespace
