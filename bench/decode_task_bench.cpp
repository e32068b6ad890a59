// The decode job's per-step and per-result work, and one decode task against plain llama.cpp.
//
//   - the input check a generation asks at every search step (the latest line copied out under
//     its lock and compared), against a bare mutex lock and memcmp of the same 200 bytes;
//   - serving a staged result for a typed line one byte past its line, with nine completions of
//     which only the last fits, against a plain byte-prefix walk of those completions;
//   - the smart-quote rewrite of nine continuations after a 7,000-character prompt, with the
//     context cut to its last characters, against the rewrite over the whole context;
//   - one decode task (delay 0, the prompt built beforehand; prompt, generation, rewrite,
//     staging and serving) on the bench model, against the plain llama.cpp row of the keystroke
//     benchmark on the same prompt and completion length. Both rows report decode_ms (wall time
//     inside llama_decode) and outside_decode_ms (the rest).
//
// QUILLET_BENCH_MODEL=FILE.gguf runs the last pair on a real model.
#include <benchmark/benchmark.h>
#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "completion/cycle/smart_quotes.h"
#include "completion/manager/completion_manager.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/threaded_runtime.h"
#include "prompt/completion_request.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/llama_memory.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"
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

// One runtime for the program's whole life, made before anything that posts work.
ThreadedRuntime& runtime() {
    static ThreadedRuntime instance;
    return instance;
}

const std::string& line200() {
    static const std::string line = bench::documentHead(200).substr(0, 200);
    return line;
}

// ---- The input check per search step ----------------------------------------------------------

void BM_InputCheckStep(benchmark::State& state) {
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
        manager->stagedResult.emplace(CompletionManager::SR{std::move(result), false, 0.05, Date{0}});
        manager->serveStagedResult(typed, 0, true);
        if (!manager->previousCompletion) std::abort();
        result = std::move(*manager->previousCompletion);
        manager->previousCompletion.reset();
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

// The bench model behind a completion manager with its generation manager, and the prompt of
// one keystroke built once, for the program's whole life.
struct DecodeSetup {
    DecodeSetup() {
        runtime();
        home = std::filesystem::temp_directory_path() / ("quillet-decode-task-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        ModelSpec spec;
        spec.identifier = bench::benchModelPath().stem().string();
        manager = std::make_shared<CompletionManager>(spec, kCompletionLength);
        manager->model = model;
        Tokenizer tokenizer(model);
        manager->promptCoordinator = std::make_shared<PromptCoordinator>(
            CompletionManager::makePromptCoordinator(tokenizer, std::nullopt, std::nullopt, {}));
        manager->active = true;
        engine = CompletionManagerActor::shared().sync([this] { return manager->generationManager(); });
        if (!engine) std::abort();
        text = bench::documentHead(1500) + "The architects will send the revised";
        std::optional<CompletionRequest> request =
            CompletionRequest::make(text, engine->tokenizer, false, std::nullopt, std::nullopt);
        if (!request) std::abort();
        prompt.promptTokens = request->promptTokens;
        prompt.completionRequest = *request;
        line = bytesOf("The architects will send the revised");
    }
    ~DecodeSetup() {
        engine.reset();
        manager.reset();
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // One decode task, awaited.
    void runTask() {
        std::promise<void> done;
        CompletionManager::KeyTriggeredPromptProvider operation =
            [this]() -> Task<std::optional<PromptCoordinator::PAR>> { co_return prompt; };
        (void)Task<void>::spawn(CompletionManagerActor::shared(), [&, operation]() -> Task<void> {
            const auto outcome = co_await CompletionManager::runDecodeTask(
                0, "", Date::now(), true, manager, operation, UUID::random(), line, manager->generationExecutor,
                CompletionDecodeJob::confirmed(), nullptr, std::nullopt);
            benchmark::DoNotOptimize(outcome);
            done.set_value();
        });
        done.get_future().wait();
    }

    llama_context_params plainParams() const {
        llama_context_params params = llama_context_default_params();
        params.n_ctx = llama_n_ctx(engine->context);
        params.n_batch = llama_n_batch(engine->context);
        params.n_ubatch = llama_n_ubatch(engine->context);
        params.n_seq_max = 1;
        params.n_threads = llama_n_threads(engine->context);
        params.n_threads_batch = llama_n_threads_batch(engine->context);
        return params;
    }

    std::filesystem::path home;
    std::shared_ptr<Model> model;
    std::shared_ptr<CompletionManager> manager;
    std::shared_ptr<GenerationManager> engine;
    std::string text;
    Bytes line;
    PromptCoordinator::PAR prompt;
};

DecodeSetup& decodeSetup() {
    static DecodeSetup setup;
    return setup;
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_DecodeTask(benchmark::State& state) {
    DecodeSetup& s = decodeSetup();
    s.runTask();  // the prompt in the cache, as the plain row's first keystroke puts it there
    double decodeMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const auto before = s.engine->kvCache->memory().decodeStats().wallTime;
        const auto start = std::chrono::steady_clock::now();
        s.runTask();
        totalMs += bench::PlainLlama::msSince(start);
        decodeMs += ms(s.engine->kvCache->memory().decodeStats().wallTime - before);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeMs / n;
    state.counters["outside_decode_ms"] = (totalMs - decodeMs) / n;
}

void BM_PlainLlamaSamePrompt(benchmark::State& state) {
    DecodeSetup& s = decodeSetup();
    bench::PlainLlama plain(s.model->model(), s.plainParams(), static_cast<int>(kCompletionLength));
    plain.type(s.text, false);
    double decodeMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto keystroke = plain.type(s.text, false);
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
BENCHMARK(BM_DecodeTask)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainLlamaSamePrompt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
QUILLET_BENCH_REFERENCE(BM_DecodeTask, BM_PlainLlamaSamePrompt);
