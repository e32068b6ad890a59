// The stitch recompute's generation against the regular decode of the same prompt, on the bench
// model.
//
//   - BM_StitchGeneration: one stitch per iteration, from the start (the prompt built for the
//     caret, the remainder's tokens appended, the budget) through its task's generation on the
//     generation executor to the task's end. No previous result is held, so nothing is swapped
//     in and no follow-up cycle runs: the row is the stitch's own work.
//   - BM_RegularDecodeSamePrompt: one decode task per iteration (delay 0; prompt, generation,
//     rewrite, staging and serving) for the caret after the same text with the remainder typed,
//     the prompt built by the same coordinator beforehand.
//
// Each iteration is a sentence one word further, so that no result of an earlier iteration
// answers. The completion length is 4; the remainder is two words, so the stitch's budget is
// what those tokens leave. Both rows report decode_ms (wall time inside llama_decode) and
// outside_decode_ms (the rest), per iteration. QUILLET_BENCH_THREADS sets the threads;
// QUILLET_BENCH_MODEL=FILE.gguf runs both on a real model.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "generation/generation_manager.h"
#include "generation/generation_preference_keys.h"
#include "platform/concurrency/threaded_runtime.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/llama_memory.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"
#include "support/manager_bench_support.h"
#include "support/plain_llama.h"

namespace {

using namespace quillet;

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A private home folder and one runtime for the program's whole life, made before anything
// reads a setting or posts work.
struct Process {
    bench::PrivateHome home{"stitch-bench"};
    ThreadedRuntime runtime;
};

void runtime() { static Process process; }

using bench::benchThreads;

constexpr std::int64_t kCompletionLength = 4;
constexpr int kIterations = 12;

CursorAttributes caretAfter(const std::string& before) {
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = before;
    attributes.textUpToCursorSanitizedLastLine = CursorAttributes::lastLine(before);
    attributes.textUpToCursorSanitizedLastLineUTF8 = bytesOf(attributes.textUpToCursorSanitizedLastLine);
    attributes.isAtEndOfLine = true;
    return attributes;
}

struct StitchSetup {
    StitchSetup() {
        runtime();
        MainAppPreferences::sharedInstance().setInt(benchThreads(), GenerationPreferenceKeys::llamaThreadCount);
        BatteryPowerManager::Hooks hooks;
        hooks.maxCompletionLength = [] { return kCompletionLength; };
        BatteryPowerManager::installHooks(std::move(hooks));
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        const std::string head = bench::documentHead(1500) + "\n";
        const std::vector<std::string> words = {
            "The",  " architects", " will", " send",  " the", " revised", " estimate", " before", " Friday", " and",
            " the", " builders",   " will", " start", " on",  " the",     " first",    " floor",  " next",   " week"};
        // Iteration k: typed up to word k + 1 of the sentence, the next two words remaining.
        for (int k = 0; k <= kIterations; ++k) {
            std::string line;
            for (int w = 0; w <= k + 1; ++w) line += words[static_cast<std::size_t>(w)];
            const std::string remaining =
                words[static_cast<std::size_t>(k + 2)] + words[static_cast<std::size_t>(k + 3)];
            const std::string lastWord = words[static_cast<std::size_t>(k + 1)];
            const std::string servedLine = line.substr(0, line.size() - lastWord.size());
            steps.push_back({head + line, line, servedLine, remaining});
        }
    }

    struct Step {
        std::string text;        // the field's text up to the caret
        std::string line;        // its caret line
        std::string servedLine;  // the line the shown result was made for, one word back
        std::string remaining;   // two words
    };

    std::shared_ptr<CompletionManager> makeManager() const {
        auto manager = bench::makeBenchManager(model, kCompletionLength, "com.apple.TextEdit");
        if (!CompletionManagerActor::shared().sync([&] { return manager->generationManager(); })) std::abort();
        return manager;
    }

    // One stitch, started on the actor and waited for until its task has cleared its mark.
    static void runStitch(const std::shared_ptr<CompletionManager>& manager, const Step& step) {
        CompletionManager::CompletionResult served;
        served.userInputLastLine = bytesOf(step.servedLine);
        TZS remainder;
        remainder.tokens.push_back(TWP{-1, bytesOf(step.remaining), std::nullopt, std::nullopt});
        const AXUIElement element = AXUIElement::makeOpaque("field");
        const bool started = CompletionManagerActor::shared().sync([&] {
            return manager->startStitchRecompute(served, false, step.remaining, remainder.tokens, step.line,
                                                 bytesOf(step.line), caretAfter(step.text), element, 1);
        });
        if (!started) std::abort();
        // The generation executor is serial: once this runs, the generation has ended.
        manager->generationExecutor->executor().sync([] {});
        while (CompletionManagerActor::shared().sync([&] { return manager->stitchRecomputeInFlight; })) {
        }
    }

    // The regular decode task for the caret after the same text with the remainder typed.
    static void runDecode(const std::shared_ptr<CompletionManager>& manager, const Step& step,
                          const PromptCoordinator::PAR& prompt) {
        std::promise<void> done;
        CompletionManager::KeyTriggeredPromptProvider operation =
            [prompt]() -> Task<std::optional<PromptCoordinator::PAR>> { co_return prompt; };
        (void)Task<void>::spawn(CompletionManagerActor::shared(), [&, operation]() -> Task<void> {
            const auto outcome = co_await CompletionManager::runDecodeTask(
                0, "", Date::now(), true, manager, operation, UUID::random(), bytesOf(step.line + step.remaining),
                manager->generationExecutor, CompletionDecodeJob::confirmed(), nullptr, std::nullopt);
            benchmark::DoNotOptimize(outcome);
            done.set_value();
        });
        done.get_future().wait();
    }

    std::shared_ptr<Model> model;
    std::vector<Step> steps;  // the first loads the document, untimed
};

StitchSetup& stitchSetup() {
    static StitchSetup setup;
    return setup;
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_StitchGeneration(benchmark::State& state) {
    const StitchSetup& s = stitchSetup();
    const std::shared_ptr<CompletionManager> manager = s.makeManager();
    const std::shared_ptr<GenerationManager> engine =
        CompletionManagerActor::shared().sync([&] { return manager->generationManager(); });
    StitchSetup::runStitch(manager, s.steps[0]);
    const auto decodeBefore = engine->kvCache->memory().decodeStats().wallTime;
    double totalMs = 0;
    std::size_t k = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        StitchSetup::runStitch(manager, s.steps[k++]);
        totalMs += bench::PlainLlama::msSince(start);
    }
    const double decodeMs = ms(engine->kvCache->memory().decodeStats().wallTime - decodeBefore);
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeMs / n;
    state.counters["outside_decode_ms"] = (totalMs - decodeMs) / n;
}

void BM_RegularDecodeSamePrompt(benchmark::State& state) {
    const StitchSetup& s = stitchSetup();
    const std::shared_ptr<CompletionManager> manager = s.makeManager();
    const std::shared_ptr<GenerationManager> engine =
        CompletionManagerActor::shared().sync([&] { return manager->generationManager(); });
    std::vector<PromptCoordinator::PAR> prompts;
    CompletionManagerActor::shared().sync([&] {
        const PromptCoordinator::Context fieldContext = *manager->context.value();
        for (const StitchSetup::Step& step : s.steps) {
            std::optional<PromptCoordinator::PAR> prompt = manager->promptCoordinator->buildPrompt(
                fieldContext, caretAfter(step.text + step.remaining), engine->tokenizer, false, 1);
            if (!prompt) std::abort();
            prompts.push_back(std::move(*prompt));
        }
    });
    StitchSetup::runDecode(manager, s.steps[0], prompts[0]);
    const auto decodeBefore = engine->kvCache->memory().decodeStats().wallTime;
    double totalMs = 0;
    std::size_t k = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        StitchSetup::runDecode(manager, s.steps[k], prompts[k]);
        ++k;
        totalMs += bench::PlainLlama::msSince(start);
    }
    const double decodeMs = ms(engine->kvCache->memory().decodeStats().wallTime - decodeBefore);
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeMs / n;
    state.counters["outside_decode_ms"] = (totalMs - decodeMs) / n;
}

}  // namespace

BENCHMARK(BM_StitchGeneration)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_RegularDecodeSamePrompt)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
QUILLET_BENCH_REFERENCE(BM_StitchGeneration, BM_RegularDecodeSamePrompt);
