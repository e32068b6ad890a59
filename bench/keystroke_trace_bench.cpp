// The keystroke benchmark: one typing trace (tests/fixtures/traces/email.json: a head of about
// 1,200 tokens and an e-mail reply typed into a field, with corrections and a caret move) replayed
// in one run by three rows on the same model, each keystroke a new prompt of the head and the
// text before the caret:
//   (1) plain llama.cpp: one context, llama_tokenize, the longest common token prefix kept,
//       the rest decoded in one batch, 4 greedy tokens; the physical limit.
//   (2) llama-server of the same llama.cpp, started here on 127.0.0.1 with one slot and
//       --cache-reuse 256, each prompt sent as text to /completion (cache_prompt, 4 tokens,
//       greedy); what a user of a local-model editor plugin runs.
//   (3) our engine: buildPrompt (the request with split-and-cache tokenising and healing, the
//       caret-dependent sections and the chunk map) on a context whose head is the trace's head,
//       then generate with the request's required prefix and the prompt's chunk map, 4 tokens, at
//       the product's widths (2, 5, 5) and at widths 1, the like-for-like row. Its coordinator has
//       no completion prompt text, so that a single-layout prompt is the head and the typed text,
//       as in the other rows; the text after the caret goes in as the field holds it. A keystroke
//       that buildPrompt refuses is built again as a scoring prompt (no refusals), so that every
//       row generates at every keystroke; refused_keys counts them.
// One iteration is one replay; each row loads the trace's first prompt before timing starts.
// Counters per keystroke: p50_ms and p90_ms of the latency from the new text to the suggestion,
// cpu_outside_ms (CPU not spent inside llama_decode; for (2) the server's and this process's CPU
// less the model CPU that row (1) spends on the token counts the server reports),
// tokens_per_key (tokens decoded) and calls_per_key (llama_decode calls); decode_ms, tokenize_ms and rest_ms split the
// mean latency into the wall time inside llama_decode (for (2) the server's own prompt and generation times),
// tokenising with healing (for (3) the whole buildPrompt), and the rest (search, sampling, caches;
// for (2) HTTP and the server's loop). The summary then gives (3) as ratios to (1) and (2) and the two goal lines.
//
// QUILLET_BENCH_MODEL=FILE.gguf runs it on a real model (with random weights the typed text never
// follows the model's predictions); QUILLET_BENCH_THREADS sets the threads of every row (default
// the smaller of 8 and the hardware threads); QUILLET_BENCH_KEYSTROKES=1 lists every keystroke,
// for (3) with a digest of its results (token ids and scores), so that two builds can be checked
// for the same results keystroke by keystroke.
#include <llama.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/threaded_runtime.h"
#include "prompt/completion_request.h"
#include "prompt/prompt_coordinator.h"
#include "runtime/llama_memory.h"
#include "runtime/model.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"
#include "support/keystroke_report.h"
#include "support/keystroke_trace.h"
#include "support/llama_server.h"
#include "support/plain_llama.h"

namespace {

using namespace quillet;
using Tokens = std::vector<std::int32_t>;

constexpr int kPredicted = 4;
constexpr std::int64_t kPromptBudget = 2048;

int benchThreads() {
    if (const char* text = std::getenv("QUILLET_BENCH_THREADS"); text && *text) {
        const int threads = std::atoi(text);
        if (threads > 0) return threads;
    }
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(hardware, 1, 8);
}

double processCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The model, the trace and the settings every row shares, for the program's whole life.
struct Shared {
    Shared() {
        home = std::filesystem::temp_directory_path() / ("quillet-keystroke-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        trace = bench::KeystrokeTrace::load(QUILLET_KEYSTROKE_TRACE_FILE);
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) {
            std::fprintf(stderr, "keystroke_trace_bench: cannot load %s\n", bench::benchModelPath().c_str());
            std::abort();
        }
        options.promptTokens = kPromptBudget;
        options.completionLength = kPredicted;
        options.parkedCapacity = GenerationSettings::parkedCapacity();
        options.threads = benchThreads();
        sizes = GenerationContextSizes::make(options.promptTokens, options.prefixLength, options.completionLength,
                                             options.parkedCapacity, 0, llama_model_n_swa(model->model()) > 0);
        params = GenerationManagerBuilder::contextParams(sizes, options);
        vocab = llama_model_get_vocab(model->model());
    }
    ~Shared() {
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    ThreadedRuntime runtime;
    std::filesystem::path home;
    bench::KeystrokeTrace trace;
    std::shared_ptr<Model> model;
    const llama_vocab* vocab = nullptr;
    GenerationManagerBuilder::Options options;
    GenerationContextSizes sizes;
    llama_context_params params{};
};

Shared& shared() {
    static Shared instance;
    return instance;
}

const char* kindName(bench::KeystrokeTrace::Kind kind) {
    switch (kind) {
        case bench::KeystrokeTrace::Kind::character:
            return "char";
        case bench::KeystrokeTrace::Kind::backspace:
            return "backspace";
        case bench::KeystrokeTrace::Kind::caretMove:
            return "caret";
    }
    return "?";
}

// QUILLET_BENCH_KEYSTROKES=1 lists every keystroke of every replay on standard error: where the
// time goes, keystroke by keystroke (counts and times only).
bool listKeystrokes() {
    static const bool list = [] {
        const char* value = std::getenv("QUILLET_BENCH_KEYSTROKES");
        return value && *value && std::string(value) != "0";
    }();
    return list;
}

// What one row measured over its replays.
struct Measured {
    std::vector<double> latencyMs;  // one per keystroke
    double cpuOutsideMs = 0;        // summed over the keystrokes
    double tokensDecoded = 0;       // summed over the keystrokes
    double decodeCalls = 0;         // summed over the keystrokes
    double decodeMs = 0;            // wall time inside llama_decode, summed
    double tokenizeMs = 0;          // wall time tokenising (and healing), summed

    // One keystroke: its latency, the decode calls and tokens, and the wall times inside the
    // decodes and the tokenising.
    void add(const char* row, std::size_t step, double latency, double calls, double tokens, double decode,
             double tokenize, std::optional<std::uint64_t> digest = std::nullopt) {
        latencyMs.push_back(latency);
        tokensDecoded += tokens;
        decodeCalls += calls;
        decodeMs += decode;
        tokenizeMs += tokenize;
        if (!listKeystrokes()) return;
        std::fprintf(stderr,
                     "%-8s %3zu %-9s %8.2f ms  decode calls %3.0f  tokens %4.0f  inside decode %8.2f ms  tokenise "
                     "%6.2f ms",
                     row, step, kindName(shared().trace.steps[step].kind), latency, calls, tokens, decode, tokenize);
        if (digest) std::fprintf(stderr, "  results %016llx", static_cast<unsigned long long>(*digest));
        std::fputc('\n', stderr);
    }
};

void publish(benchmark::State& state, const Measured& m) {
    const auto keystrokes = static_cast<double>(std::max<std::size_t>(1, m.latencyMs.size()));
    state.counters["p50_ms"] = bench::percentile(m.latencyMs, 0.5);
    state.counters["p90_ms"] = bench::percentile(m.latencyMs, 0.9);
    state.counters["cpu_outside_ms"] = m.cpuOutsideMs / keystrokes;
    state.counters["tokens_per_key"] = m.tokensDecoded / keystrokes;
    state.counters["calls_per_key"] = m.decodeCalls / keystrokes;
    // Where the latency goes: inside the model, tokenising, and the rest (search, sampling, caches).
    const double mean = std::accumulate(m.latencyMs.begin(), m.latencyMs.end(), 0.0) / keystrokes;
    state.counters["decode_ms"] = m.decodeMs / keystrokes;
    state.counters["tokenize_ms"] = m.tokenizeMs / keystrokes;
    state.counters["rest_ms"] = mean - (m.decodeMs + m.tokenizeMs) / keystrokes;
    state.counters["keystrokes"] = static_cast<double>(shared().trace.keystrokeCount());
}

// ---- (1) plain llama.cpp ---------------------------------------------------------------------

// The CPU that plain decoding spends inside llama_decode by batch size (BatchCostModel), for
// row (2)'s subtraction: the server's prompt batch and each of its generation steps.
struct PlainModelCost {
    bench::BatchCostModel cpuMs;
    void add(int tokens, double cpu) { cpuMs.add(tokens, cpu); }
    bool measured() const { return !cpuMs.empty(); }
    double ms(int prompt, int generated) const {
        const double steps = std::max(0, generated - 1);
        return std::max(0.0, prompt > 0 ? cpuMs.at(prompt) : 0) + steps * std::max(0.0, cpuMs.at(1));
    }
};

PlainModelCost& plainCost() {
    static PlainModelCost cost;
    return cost;
}

bench::PlainLlama& plainRow() {
    static bench::PlainLlama plain(shared().model->model(), shared().params, kPredicted,
                                   [](int tokens, double cpu) { plainCost().add(tokens, cpu); });
    return plain;
}

// Row (2) subtracts the model CPU that row (1) spends: one untimed replay when (1) did not run.
void ensurePlainCost() {
    if (plainCost().measured()) return;
    auto& s = shared();
    bench::PlainLlama& plain = plainRow();
    plain.reset();
    for (std::size_t k = 0; k < s.trace.steps.size(); ++k) plain.type(s.trace.prompt(k), k > 0);
}

void BM_PlainLlama(benchmark::State& state) {
    auto& s = shared();
    bench::PlainLlama& plain = plainRow();
    Measured m;
    for (auto _ : state) {
        plain.reset();
        plain.type(s.trace.prompt(0), false);
        double replay = 0;
        for (std::size_t k = 1; k < s.trace.steps.size(); ++k) {
            const std::string text = s.trace.prompt(k);
            const double cpuBefore = processCpuMs();
            const auto start = std::chrono::steady_clock::now();
            const auto result = plain.type(text, true);
            const double latency = msSince(start);
            m.cpuOutsideMs += processCpuMs() - cpuBefore - result.decodeCpuMs;
            m.add("plain", k, latency, result.decodeCalls, result.decodedTokens, result.decodeWallMs,
                  result.tokenizeMs);
            replay += latency;
        }
        state.SetIterationTime(replay / 1e3);
    }
    publish(state, m);
}

// ---- (3) our engine ------------------------------------------------------------------------------

struct EngineWidths {
    int expansion;
    int prefix;
    int transition;
};

class Engine {
public:
    explicit Engine(Shared& s) : s_(s) {}

    // A manager of its own per replay: no result cache or parked entry from an earlier replay
    // answers this one.
    void reset() {
        manager_.reset();
        manager_ = GenerationManagerBuilder::build(s_.model, s_.options);
        if (!manager_) std::abort();
        manager_->beginFieldSession();
        if (context_.fullPrompt.empty()) makeContext();
    }

    const LlamaMemory::DecodeStats& decodeStats() const { return manager_->kvCache->memory().decodeStats(); }
    // Refused keystrokes since the last clearRefusals().
    std::int64_t refusedKeystrokes() const { return refused_; }
    void clearRefusals() { refused_ = 0; }

    // An FNV-1a digest of the last keystroke's results: token ids and the bits of their scores.
    std::uint64_t resultsDigest() const { return digest_; }

    // The milliseconds buildPrompt took.
    double type(const bench::KeystrokeTrace::Step& step, const EngineWidths& widths) {
        CursorAttributes caret;
        caret.textUpToCursorSanitized = step.beforeCaret();
        caret.textAfterCursorSanitized = step.text.substr(step.caret);
        const auto start = std::chrono::steady_clock::now();
        auto built = coordinator_.buildPrompt(context_, caret, manager_->tokenizer, false, ++generation_);
        if (!built) {
            ++refused_;
            built = coordinator_.buildPrompt(context_, caret, manager_->tokenizer, true, generation_);
        }
        const double buildMs = msSince(start);
        GenerationManager::GenerateRequest request;
        if (built) {
            request.promptTokens = std::move(built->promptTokens);
            request.requiredPrefixBytes = built->completionRequest.requiredPrefixBytes;
            request.chunks = std::move(built->chunks);
        } else {
            // No request at all for this text (a mention being typed): the head alone.
            request.promptTokens = context_.fullPrompt;
        }
        request.expansionLimit = widths.expansion;
        request.prefixExpansionLimit = widths.prefix;
        request.transitionExpansionLimit = widths.transition;
        request.maxCompletionLength = kPredicted;
        const auto results = manager_->generate(request);
        benchmark::DoNotOptimize(results.data());
        if (listKeystrokes()) digest_ = digestOf(results);
        return buildMs;
    }

private:
    static std::uint64_t digestOf(const std::vector<TZS>& results) {
        std::uint64_t h = 1469598103934665603ull;
        const auto mix = [&](std::uint64_t v) {
            for (int i = 0; i < 8; ++i) {
                h ^= (v >> (8 * i)) & 0xFFu;
                h *= 1099511628211ull;
            }
        };
        for (const auto& result : results) {
            mix(result.tokens.size());
            for (const auto& t : result.tokens) {
                mix(static_cast<std::uint32_t>(t.token));
                mix(std::bit_cast<std::uint64_t>(t.logit.value_or(0)));
                mix(std::bit_cast<std::uint64_t>(t.logprob.value_or(0)));
                for (const auto b : t.bytes) mix(b);
            }
        }
        return h;
    }

    // The trace's head as a context: its tokens are the whole stable head of every prompt (in
    // the general context's place), with no sections of their own.
    void makeContext() {
        Tokenizer& tokenizer = manager_->tokenizer;
        PromptTemplates templates = PromptTemplates::makeDefault();
        templates.chatML.completionPromptStart = std::string();
        templates.chatML.splitCompletionPromptStart = std::string();
        templates.core.completionInstructions.clear();
        coordinator_ = PromptCoordinator::make(tokenizer, templates, std::nullopt, {});
        coordinator_.maxPromptLengthEstimate = kPromptBudget;
        coordinator_.customInstructionsReserve = 0;
        context_.appProperties.bundleIdentifier = "com.apple.mail";
        context_.fullPrompt = tokenizer.tokenize(s_.trace.head, false, false);
        context_.generalContextLength = static_cast<std::int64_t>(context_.fullPrompt.size());
        context_.serverDefaults = PromptTemplates::Config::ServerDefaultsSnapshot::current();
    }

    Shared& s_;
    std::unique_ptr<GenerationManager> manager_;
    PromptCoordinator coordinator_;
    PromptCoordinator::Context context_;
    std::uint64_t generation_ = 0;
    std::int64_t refused_ = 0;
    std::uint64_t digest_ = 0;
};

void replayEngine(benchmark::State& state, const EngineWidths& widths) {
    auto& s = shared();
    static Engine engine(s);
    Measured m;
    for (auto _ : state) {
        engine.reset();
        engine.type(s.trace.steps[0], widths);
        engine.clearRefusals();
        double replay = 0;
        for (std::size_t k = 1; k < s.trace.steps.size(); ++k) {
            const auto decodedBefore = engine.decodeStats();
            const double cpuBefore = processCpuMs();
            const auto start = std::chrono::steady_clock::now();
            const double prepareMs = engine.type(s.trace.steps[k], widths);
            const double latency = msSince(start);
            const double cpu = processCpuMs() - cpuBefore;
            const auto& decoded = engine.decodeStats();
            m.cpuOutsideMs += cpu - ms(decoded.cpuTime - decodedBefore.cpuTime);
            m.add(widths.expansion == 1 ? "ours-1" : "ours", k, latency,
                  static_cast<double>(decoded.calls - decodedBefore.calls),
                  static_cast<double>(decoded.tokens - decodedBefore.tokens),
                  ms(decoded.wallTime - decodedBefore.wallTime), prepareMs, engine.resultsDigest());
            replay += latency;
        }
        state.SetIterationTime(replay / 1e3);
    }
    publish(state, m);
    state.counters["refused_keys"] = static_cast<double>(engine.refusedKeystrokes());  // in the last replay
}

void BM_EngineProductWidths(benchmark::State& state) { replayEngine(state, {2, 5, 5}); }
void BM_EngineWidth1(benchmark::State& state) { replayEngine(state, {1, 1, 1}); }

// ---- (2) llama-server ----------------------------------------------------------------------------

std::string& serverUnavailable() {
    static std::string reason;
    return reason;
}

std::filesystem::path serverLog() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::temp_directory_path() : self.parent_path()) / "keystroke_trace_bench.server.log";
}

bench::LlamaServer* server() {
    static std::unique_ptr<bench::LlamaServer> instance;
    static bool tried = false;
    if (tried) return instance.get();
    tried = true;
    auto& s = shared();
    bench::LlamaServer::Options options;
    options.executable = QUILLET_LLAMA_SERVER_EXECUTABLE;
    options.model = bench::benchModelPath();
    options.logFile = serverLog();
    options.threads = s.options.threads;
    options.contextSize = static_cast<int>(s.params.n_ctx);
    options.batchSize = static_cast<int>(s.params.n_batch);
    options.physicalBatch = static_cast<int>(s.params.n_ubatch);
    switch (s.params.flash_attn_type) {
        case LLAMA_FLASH_ATTN_TYPE_ENABLED:
            options.flashAttention = "on";
            break;
        case LLAMA_FLASH_ATTN_TYPE_DISABLED:
            options.flashAttention = "off";
            break;
        default:
            options.flashAttention = "auto";
            break;
    }
    try {
        instance = bench::LlamaServer::start(options);
    } catch (const bench::LlamaServerError& e) {
        serverUnavailable() = e.what();
    }
    return instance.get();
}

void BM_LlamaServer(benchmark::State& state) {
    auto& s = shared();
    bench::LlamaServer* srv = server();
    if (!srv) {
        state.SkipWithError(serverUnavailable().c_str());
        return;
    }
    ensurePlainCost();
    Measured m;
    double modelCpuMs = 0;
    try {
        for (auto _ : state) {
            srv->complete(s.trace.prompt(0), kPredicted);
            const auto serverCpuBefore = srv->cpuTime();
            const double clientCpuBefore = processCpuMs();
            double replay = 0;
            for (std::size_t k = 1; k < s.trace.steps.size(); ++k) {
                const std::string text = s.trace.prompt(k);
                const auto start = std::chrono::steady_clock::now();
                const auto answer = srv->complete(text, kPredicted);
                const double latency = msSince(start);
                const int steps = std::max(0, answer.predictedTokens - 1);
                m.add("server", k, latency, 1 + steps, answer.promptTokensProcessed + steps,
                      answer.promptMs + answer.predictedMs, 0);
                modelCpuMs += plainCost().ms(answer.promptTokensProcessed, answer.predictedTokens);
                replay += latency;
            }
            m.cpuOutsideMs += ms(srv->cpuTime() - serverCpuBefore) + (processCpuMs() - clientCpuBefore);
            state.SetIterationTime(replay / 1e3);
        }
    } catch (const bench::LlamaServerError& e) {
        serverUnavailable() = e.what();
        state.SkipWithError(serverUnavailable().c_str());
        return;
    }
    m.cpuOutsideMs -= modelCpuMs;
    publish(state, m);
}

// ---- the summary -----------------------------------------------------------------------------------

bench::RowFigures figures(const std::map<std::string, bench::ReportedRun>& runs, const std::string& function,
                          const std::string& name, const std::string& missing) {
    bench::RowFigures row;
    row.name = name;
    for (const auto& [runName, run] : runs) {
        if (runName != function && !runName.starts_with(function + "/")) continue;
        const auto value = [&](const char* counter) {
            const auto found = run.counters.find(counter);
            return found == run.counters.end() ? 0.0 : found->second;
        };
        row.p50Ms = value("p50_ms");
        row.p90Ms = value("p90_ms");
        row.cpuOutsideMs = value("cpu_outside_ms");
        row.tokensPerKeystroke = value("tokens_per_key");
        return row;
    }
    row.unavailable = missing;
    return row;
}

void printComparison(const std::map<std::string, bench::ReportedRun>& runs) {
    const std::string notRun = "not run (filtered out or failed)";
    const auto plain = figures(runs, "BM_PlainLlama", "plain llama.cpp", notRun);
    const auto server =
        figures(runs, "BM_LlamaServer", "llama-server", serverUnavailable().empty() ? notRun : serverUnavailable());
    const std::vector<bench::RowFigures> engines = {
        figures(runs, "BM_EngineProductWidths", "ours (2,5,5)", notRun),
        figures(runs, "BM_EngineWidth1", "ours (1,1,1)", notRun),
    };
    std::fputs(bench::keystrokeComparison(engines, plain, server).c_str(), stdout);
}

BENCHMARK(BM_PlainLlama)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineProductWidths)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWidth1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlamaServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool summaryRegistered = bench::addSummary(printComparison);

}  // namespace
