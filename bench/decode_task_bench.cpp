// The decode job's per-step and per-result work, and one decode task against plain llama.cpp.
//
//   - the input check a generation asks at every search step (the latest line copied out under
//     its lock and compared), against a bare mutex lock and memcmp of the same 200 bytes;
//   - serving a staged result for a typed line one byte past its line, with nine completions of
//     which only the last fits, against a plain byte-prefix walk of those completions;
//   - the smart-quote rewrite of nine continuations after a 7,000-character prompt, with the
//     context cut to its last characters, against the rewrite over the whole context;
//   - one decode task (delay 0, the prompt built beforehand; prompt, generation, rewrite,
//     staging and serving) per keystroke of a sentence typed after a document, on the bench
//     model, against the plain llama.cpp row of the keystroke benchmark on the same prompts and
//     completion length with the same threads. Both rows report decode_ms (wall time inside
//     llama_decode) and outside_decode_ms (the rest), per keystroke. QUILLET_BENCH_THREADS sets
//     the threads.
//
// QUILLET_BENCH_MODEL=FILE.gguf runs the last pair on a real model.
#include <benchmark/benchmark.h>
#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "completion/cycle/smart_quotes.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "generation/generation_manager.h"
#include "generation/generation_preference_keys.h"
#include "platform/concurrency/threaded_runtime.h"
#include "preferences/preferences_holder.h"
#include "prompt/completion_request.h"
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

TZS tokensOf(std::string_view text, std::size_t every) {
    TZS tzs;
    for (std::size_t at = 0; at < text.size(); at += every) {
        tzs.tokens.push_back(TWP{11, bytesOf(text.substr(at, every)), -0.7, -1.2});
    }
    return tzs;
}

// A private home folder and one runtime for the program's whole life, made before anything
// reads a setting or posts work.
struct Process {
    bench::PrivateHome home{"decode-task-bench"};
    ThreadedRuntime runtime;
};

void runtime() { static Process process; }

using bench::benchThreads;

const std::string& line200() {
    static const std::string line = bench::documentHead(200).substr(0, 200);
    return line;
}

// ---- The input check per search step ----------------------------------------------------------

void BM_InputCheckStep(benchmark::State& state) {
    runtime();
    auto latest = std::make_shared<Locked<std::optional<Bytes>>>(bytesOf(line200()));
    auto check = CompletionManager::makeInputCheck(bytesOf(line200()), true, latest);
    for (auto _ : state) {
        CompletionManager::InputCheck answer = check();
        benchmark::DoNotOptimize(answer);
    }
}

void BM_MutexMemcmp(benchmark::State& state) {
    std::mutex mutex;
    const Bytes latest = bytesOf(line200());
    const Bytes reference = bytesOf(line200());
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(mutex);
        const bool same =
            latest.size() == reference.size() && std::memcmp(latest.data(), reference.data(), reference.size()) == 0;
        benchmark::DoNotOptimize(same);
    }
}

// ---- Serving a staged result ------------------------------------------------------------------

// Nine completions of the line, of which only the last begins with "!".
std::vector<CompletionManager::CompletionResult::Completion> nineCompletions() {
    std::vector<CompletionManager::CompletionResult::Completion> completions;
    for (int i = 0; i < 8; ++i) {
        completions.push_back({tokensOf(" and the committee " + std::to_string(i) + " agreed", 4)});
    }
    completions.push_back({tokensOf("! The committee agreed", 4)});
    return completions;
}

void BM_ServeStagedResult(benchmark::State& state) {
    runtime();
    auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    CompletionManager::CompletionResult result;
    result.userInputLastLine = bytesOf(line200());
    result.completions = nineCompletions();
    const Bytes typed = bytesOf(line200() + "!");
    for (auto _ : state) {
        sessionOf(*manager).decode.stage(CompletionManager::SR{std::move(result), false, 0.05, Date{0}});
        manager->serveStagedResult(typed, 0, true);
        std::optional<CompletionManager::CompletionResult> served =
            SessionPartsTestAccess::takeServedResult(sessionOf(*manager).shown);
        if (!served) std::abort();
        result = std::move(*served);
    }
}

void BM_BytePrefixWalk(benchmark::State& state) {
    const Bytes line = bytesOf(line200());
    const auto completions = nineCompletions();
    const Bytes typed = bytesOf(line200() + "!");
    for (auto _ : state) {
        const CompletionManager::CompletionResult::Completion* found = nullptr;
        for (const auto& completion : completions) {
            if (typed.size() < line.size() || std::memcmp(typed.data(), line.data(), line.size()) != 0) break;
            std::size_t at = line.size();
            bool fits = true;
            for (const TWP& token : completion.tokenizedString.tokens) {
                if (at >= typed.size()) break;
                const std::size_t n = std::min(token.bytes.size(), typed.size() - at);
                if (std::memcmp(typed.data() + at, token.bytes.data(), n) != 0) {
                    fits = false;
                    break;
                }
                at += n;
            }
            if (fits && at == typed.size()) {
                found = &completion;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

// ---- The smart-quote rewrite ------------------------------------------------------------------

const std::string& prompt7000() {
    static const std::string prompt = bench::documentHead(7000).substr(0, 7000);
    return prompt;
}

std::vector<TZS> nineContinuations() {
    std::vector<TZS> continuations;
    for (int i = 0; i < 9; ++i) {
        continuations.push_back(tokensOf(" we don't know, \"the architects\" said " + std::to_string(i), 3));
    }
    return continuations;
}

SmartQuotes::Settings quoteSettings() {
    SmartQuotes::Settings settings;
    settings.delimiters = {"\u201C", "\u201D", "\u2018", "\u2019"};
    return settings;
}

void BM_RewriteCutContext(benchmark::State& state) {
    runtime();
    const auto continuations = nineContinuations();
    const auto settings = quoteSettings();
    for (auto _ : state) {
        auto rewritten = SmartQuotes::rewrite(continuations, prompt7000(), std::string(" "), settings);
        benchmark::DoNotOptimize(rewritten.data());
    }
}

void BM_RewriteWholeContext(benchmark::State& state) {
    const auto continuations = nineContinuations();
    const auto settings = quoteSettings();
    for (auto _ : state) {
        auto rewritten = SmartQuotes::applyingQuoteStyle(continuations, prompt7000() + " ", settings.delimiters);
        benchmark::DoNotOptimize(rewritten.data());
    }
}

// ---- One decode task against plain llama.cpp ---------------------------------------------------

constexpr std::int64_t kCompletionLength = 4;
// Keystrokes of one sentence typed after the document; each a prompt neither row has answered.
constexpr int kKeystrokes = 24;

// The bench model and the prompts of the keystrokes, built once; a completion manager with a
// fresh generation manager per run, so that no result of an earlier run answers.
struct DecodeSetup {
    DecodeSetup() {
        runtime();
        MainAppPreferences::sharedInstance().setInt(benchThreads(), GenerationPreferenceKeys::llamaThreadCount);
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        Tokenizer tokenizer(model);
        const std::string head = bench::documentHead(1500);
        const std::string sentence = "The architects will send the revised estimate before Friday.";
        for (int k = 0; k <= kKeystrokes; ++k) {
            const std::string line = sentence.substr(0, sentence.size() - kKeystrokes + k);
            std::optional<CompletionRequest> request =
                CompletionRequest::make(head + line, tokenizer, false, std::nullopt, std::nullopt);
            if (!request) std::abort();
            PromptCoordinator::PAR prompt;
            prompt.promptTokens = request->promptTokens;
            prompt.completionRequest = *request;
            keystrokes.push_back({head + line, bytesOf(line), std::move(prompt)});
        }
    }

    struct Keystroke {
        std::string text;
        Bytes line;
        PromptCoordinator::PAR prompt;
    };

    // A manager over the model with its generation manager built.
    std::shared_ptr<CompletionManager> makeManager() const {
        auto manager = bench::makeBenchManager(model, kCompletionLength, std::nullopt);
        if (!CompletionManagerActor::shared().sync([&] { return manager->generationManager(); })) std::abort();
        return manager;
    }

    // One decode task of the manager, awaited.
    static void runTask(const std::shared_ptr<CompletionManager>& manager, const Keystroke& keystroke) {
        std::promise<void> done;
        CompletionManager::KeyTriggeredPromptProvider operation =
            [prompt = keystroke.prompt]() -> Task<std::optional<PromptCoordinator::PAR>> { co_return prompt; };
        (void)Task<void>::spawn(CompletionManagerActor::shared(), [&, operation]() -> Task<void> {
            const auto outcome = co_await CompletionManager::runDecodeTask(
                0, "", Date::now(), true, manager, operation, UUID::random(), keystroke.line,
                manager->generationExecutor, CompletionDecodeJob::confirmed(), nullptr, std::nullopt);
            benchmark::DoNotOptimize(outcome);
            done.set_value();
        });
        done.get_future().wait();
    }

    // The plain row's context as the engine's: the same size, batch and threads.
    static llama_context_params plainParams(llama_context* engineContext) {
        llama_context_params params = llama_context_default_params();
        params.n_ctx = llama_n_ctx(engineContext);
        params.n_batch = llama_n_batch(engineContext);
        params.n_ubatch = llama_n_ubatch(engineContext);
        params.n_seq_max = 1;
        params.n_threads = llama_n_threads(engineContext);
        params.n_threads_batch = llama_n_threads_batch(engineContext);
        return params;
    }

    std::shared_ptr<Model> model;
    std::vector<Keystroke> keystrokes;  // the first loads the document, untimed
};

DecodeSetup& decodeSetup() {
    static DecodeSetup setup;
    return setup;
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One iteration per keystroke after the first.
void BM_DecodeTask(benchmark::State& state) {
    const DecodeSetup& s = decodeSetup();
    const std::shared_ptr<CompletionManager> manager = s.makeManager();
    const std::shared_ptr<GenerationManager> engine =
        CompletionManagerActor::shared().sync([&] { return manager->generationManager(); });
    DecodeSetup::runTask(manager, s.keystrokes[0]);
    const auto decodeBefore = engine->kvCache->memory().decodeStats().wallTime;
    double totalMs = 0;
    std::size_t k = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DecodeSetup::runTask(manager, s.keystrokes[k++]);
        totalMs += bench::PlainLlama::msSince(start);
    }
    const double decodeMs = ms(engine->kvCache->memory().decodeStats().wallTime - decodeBefore);
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeMs / n;
    state.counters["outside_decode_ms"] = (totalMs - decodeMs) / n;
}

void BM_PlainLlamaSamePrompt(benchmark::State& state) {
    const DecodeSetup& s = decodeSetup();
    const std::shared_ptr<CompletionManager> manager = s.makeManager();
    const std::shared_ptr<GenerationManager> engine =
        CompletionManagerActor::shared().sync([&] { return manager->generationManager(); });
    bench::PlainLlama plain(s.model->model(), DecodeSetup::plainParams(engine->context),
                            static_cast<int>(kCompletionLength));
    plain.type(s.keystrokes[0].text, false);
    double decodeMs = 0;
    double totalMs = 0;
    std::size_t k = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto keystroke = plain.type(s.keystrokes[k++].text, false);
        totalMs += bench::PlainLlama::msSince(start);
        decodeMs += keystroke.decodeWallMs;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeMs / n;
    state.counters["outside_decode_ms"] = (totalMs - decodeMs) / n;
}

}  // namespace

BENCHMARK(BM_InputCheckStep);
BENCHMARK(BM_MutexMemcmp);
QUILLET_BENCH_REFERENCE(BM_InputCheckStep, BM_MutexMemcmp);
BENCHMARK(BM_ServeStagedResult);
BENCHMARK(BM_BytePrefixWalk);
QUILLET_BENCH_REFERENCE(BM_ServeStagedResult, BM_BytePrefixWalk);
BENCHMARK(BM_RewriteCutContext);
BENCHMARK(BM_RewriteWholeContext);
QUILLET_BENCH_REFERENCE(BM_RewriteCutContext, BM_RewriteWholeContext);
BENCHMARK(BM_DecodeTask)->Unit(benchmark::kMillisecond)->Iterations(kKeystrokes);
BENCHMARK(BM_PlainLlamaSamePrompt)->Unit(benchmark::kMillisecond)->Iterations(kKeystrokes);
QUILLET_BENCH_REFERENCE(BM_DecodeTask, BM_PlainLlamaSamePrompt);
