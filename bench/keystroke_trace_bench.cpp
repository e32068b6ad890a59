// The keystroke benchmark: one typing trace (tests/fixtures/traces/email.json: a head of about
// 1,200 tokens and an e-mail reply typed into a field, with corrections and a caret move) replayed
// in one run by four rows on the same model, each keystroke a new prompt of the head and the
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
//   (4) the whole cycle: the trace typed key by key (keys, Delete, caret moves as selection
//       changes) into a mail program's text area on the simulated desktop that holds the head,
//       followed by the completion manager over the same model and threads at the product's
//       widths, on the manual runtime with settling waits of 0. Its latency runs from the key to
//       the first dispatchCompletionDisplay that hands a display on; a keystroke that shows
//       nothing counts only under the serve paths. read_ms (the field read), prompt_ms (every
//       buildPrompt), engine_ms (the engine's generate calls) and serve_ms (the rest:
//       reconciliation, serving, the decode job and the hops) split its mean; share_* give the
//       serve paths, and single_decode_ms one single-token decode of plain llama.cpp at the
//       trace's length, which the summary divides the time outside the model by.
// One iteration is one replay; each row loads the trace's first prompt before timing starts.
// Counters per keystroke: p50_ms and p90_ms of the latency from the new text to the suggestion,
// cpu_outside_ms (CPU not spent inside llama_decode; for (2) the server's and this process's CPU
// less the model CPU that row (1) spends on the token counts the server reports),
// tokens_per_key (tokens decoded) and calls_per_key (llama_decode calls); decode_ms, tokenize_ms and rest_ms split the
// mean latency into the wall time inside llama_decode (for (2) the server's own prompt and generation times),
// tokenising with healing (for (3) the whole buildPrompt), and the rest (search, sampling, caches;
// for (2) HTTP and the server's loop). The summary then gives (3) and (4) as ratios to (1) and (2),
// the two goal lines (judged on (3) at the product's widths) and (4)'s split.
//
// QUILLET_BENCH_MODEL=FILE.gguf runs it on a real model (with random weights the typed text never
// follows the model's predictions); QUILLET_BENCH_THREADS sets the threads of every row (default
// the smaller of 8 and the hardware threads); QUILLET_BENCH_KEYSTROKES=1 lists every keystroke,
// for (3) with a digest of its results (token ids and scores), so that two builds can be checked
// for the same results keystroke by keystroke, for (4) with its split and serve path.
#include <llama.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <variant>
#include <vector>

#include "completion/cycle/decode_generation.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "diagnostics/signposts/stage_timing.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "generation/generation_preference_keys.h"
#include "generation/generation_settings.h"
#include "models/model_repository.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_text_model.h"
#include "preferences/preferences_holder.h"
#include "prompt/completion_request.h"
#include "prompt/prompt_coordinator.h"
#include "runtime/completion_manager_actor.h"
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

using bench::benchThreads;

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

// ---- (4) the whole cycle -------------------------------------------------------------------------

// What one keystroke of row (4) spent before its display was handed on: wall times of the
// field read (the cycle's reader), the prompt builds and the engine's generate calls, and the
// moment of the first dispatch that handed a display on. Spans after that moment belong to the
// follow-up work (a stitch, the next key's preload) and are not counted.
struct CycleKeystroke {
    using TimePoint = std::chrono::steady_clock::time_point;
    double readMs = 0;
    double promptMs = 0;
    double engineMs = 0;
    std::optional<TimePoint> dispatched;
    double cpuAtDispatchMs = 0;
    LlamaMemory::DecodeStats decodedAtDispatch{};
    std::optional<LatencyTelemetryCycleServePath> servePath;  // at the dispatch, for its cycle
    bool open() const { return !dispatched; }
};

// The serve paths a keystroke is counted under: the product's own record of how the cycle was
// served (cycleServePath), with a cycle that served without a decode job told apart by whether
// the engine ran during the keystroke (the key's own preload, staged before the cycle read).
enum class ServePath { previous, stagedPreload, joined, fresh, autocorrectOnly, nothing };
constexpr std::size_t kServePaths = 6;
constexpr const char* kServePathNames[kServePaths] = {"previous result",       "staged or promoted preload",
                                                      "joined running decode", "fresh decode",
                                                      "autocorrection only",   "nothing shown"};
constexpr const char* kServePathCounters[kServePaths] = {"share_previous", "share_preload",     "share_joined",
                                                         "share_fresh",    "share_autocorrect", "share_nothing"};

ServePath servePathOf(const CycleKeystroke& k) {
    using P = LatencyTelemetryCycleServePath;
    if (!k.dispatched) return ServePath::nothing;
    if (k.servePath) {
        if (std::holds_alternative<P::PreloadPromoted>(k.servePath->path)) return ServePath::stagedPreload;
        if (std::holds_alternative<P::KeepAliveWait>(k.servePath->path)) return ServePath::joined;
        if (std::holds_alternative<P::FreshDecode>(k.servePath->path)) return ServePath::fresh;
        if (std::holds_alternative<P::AutocorrectOnly>(k.servePath->path)) return ServePath::autocorrectOnly;
    }
    // Served in the cycle or re-served by the decode job.
    return k.engineMs > 0 ? ServePath::stagedPreload : ServePath::previous;
}

// The manager over the bench model on the simulated desktop, following a mail program's text
// area that holds the trace's head, on the manual runtime with settling waits of 0. The
// manual runtime runs every executor, the generation executor among them, on this thread, so
// a keystroke's drain is its whole path with no thread hand-over in it.
class CycleWorld {
public:
    explicit CycleWorld(Shared& s) : s_(s) {
        const MainAppPreferences& defaults = MainAppPreferences::sharedInstance();
        for (const auto key : {CompletionManagerPreferenceKeys::fieldSettleDelayMs,
                               CompletionManagerPreferenceKeys::terminalSettleDelayMs,
                               CompletionManagerPreferenceKeys::clickSettleDelayMs}) {
            defaults.setDouble(0.0, key);
        }
        defaults.setInt(s.options.threads, GenerationPreferenceKeys::llamaThreadCount);
        ModelRepository::setModelsDirectoryPath(bench::benchModelPath().parent_path());
        ModelSpec description;
        description.identifier = bench::benchModelPath().stem().string();
        manager_ = CompletionManager::create(description, std::nullopt);
        if (!manager_) {
            std::fprintf(stderr, "keystroke_trace_bench: no completion manager over %s\n",
                         bench::benchModelPath().c_str());
            std::abort();
        }
        runtime_.runUntilIdle();
        manager_->active = true;

        sim::SimApp& mail = sim_.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
        field_ = &mail.addWindow({.title = "Re: Library wing", .frame = {0, 30, 1200, 840}})
                      .addTextArea({.frame = CGRect{20, 60, 1160, 780}, .text = s.trace.head});
        sim_.desktop().activate(mail);
        mail.focus(*field_);
        runtime_.runUntilIdle();
        onActor([this] { manager_->start(); });
        runtime_.advance(std::chrono::seconds(1));
        // The focus tracking hands the field over at its first edit; the edit is undone, so
        // that the field holds the trace's first step, whose prompt loads here, untimed.
        field_->text()->type(" ");
        runtime_.runUntilIdle();
        runtime_.advance(std::chrono::seconds(1));
        field_->text()->deleteBackward();
        runtime_.runUntilIdle();
        runtime_.advance(std::chrono::seconds(1));
        onActor([this] { generation_ = manager_->generationManager(); });
        if (!generation_ || !manager_->context.value()) {
            std::fprintf(stderr, "keystroke_trace_bench: the simulated field was not handed over\n");
            std::abort();
        }
    }
    ~CycleWorld() {
        generation_.reset();
        onActor([this] { manager_->stop(); });
        runtime_.advance(std::chrono::seconds(1));
        manager_.reset();
        runtime_.runUntilIdle();
    }
    CycleWorld(const CycleWorld&) = delete;
    CycleWorld& operator=(const CycleWorld&) = delete;

    const LlamaMemory::DecodeStats& decodeStats() const { return generation_->kvCache->memory().decodeStats(); }
    CompletionManager& manager() { return *manager_; }

    // The prompt tokens of the latest generation, 0 before the first.
    std::int64_t lastPromptTokens() const {
        const auto& telemetry = generation_->lastGenerationTelemetry;
        return telemetry && telemetry->promptLoad ? telemetry->promptLoad->promptTokens : 0;
    }

    // One keystroke of the trace through the simulated desktop, then its drain. Work that waits
    // on the runtime's clock (a deferral's follow-up, a retry) gets half a second of it.
    void type(std::size_t step) {
        const bench::KeystrokeTrace::Step& now = s_.trace.steps[step];
        const bench::KeystrokeTrace::Step& before = s_.trace.steps[step - 1];
        switch (now.kind) {
            case bench::KeystrokeTrace::Kind::character:
                sim_.desktop().keyboard().type(now.text.substr(before.caret, now.caret - before.caret));
                break;
            case bench::KeystrokeTrace::Kind::backspace:
                sim_.desktop().keyboard().press(kVK_Delete);
                break;
            case bench::KeystrokeTrace::Kind::caretMove: {
                const std::string upToCaret = s_.trace.head + now.beforeCaret();
                const auto offset = static_cast<std::int64_t>(unicode::utf16Length(upToCaret));
                field_->text()->select(CFRange{offset, 0});
                break;
            }
        }
        runtime_.runUntilIdle();
        if (pending_ && pending_->open()) runtime_.advance(std::chrono::milliseconds(500));
        if (field_->text()->text() != s_.trace.head + now.text) {
            std::fprintf(stderr, "keystroke_trace_bench: after keystroke %zu the field holds %zu bytes, not %zu\n",
                         step, field_->text()->text().size(), s_.trace.head.size() + now.text.size());
            std::abort();
        }
    }

    // Where the stage spans and the dispatch of the keystroke under way go; none between keys.
    void record(CycleKeystroke* keystroke) { pending_ = keystroke; }

    static CycleWorld*& current() {
        static CycleWorld* world = nullptr;
        return world;
    }

    // The stage observer (StageTiming) and the two seams' timers.
    static void noteStage(StageTiming::Stage stage, StageTiming::TimePoint begin, StageTiming::TimePoint end) {
        CycleWorld* world = current();
        if (!world || !world->pending_ || !world->pending_->open()) return;
        CycleKeystroke& k = *world->pending_;
        switch (stage) {
            case StageTiming::Stage::promptBuild:
                k.promptMs += ms(end - begin);
                break;
            case StageTiming::Stage::displayDispatch: {
                k.dispatched = end;
                k.cpuAtDispatchMs = processCpuMs();
                k.decodedAtDispatch = world->decodeStats();
                const CompletionManager& manager = *world->manager_;
                if (manager.cycleServePath && manager.cycleServePath->first == manager.latestUpdateCycleToken)
                    k.servePath = manager.cycleServePath->second;
                break;
            }
        }
    }
    static void noteRead(std::chrono::nanoseconds took) {
        CycleWorld* world = current();
        if (world && world->pending_ && world->pending_->open()) world->pending_->readMs += ms(took);
    }
    static void noteEngine(std::chrono::nanoseconds took) {
        CycleWorld* world = current();
        if (world && world->pending_ && world->pending_->open()) world->pending_->engineMs += ms(took);
    }

private:
    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime_.runUntilIdle();
    }

    Shared& s_;
    ManualRuntime runtime_;
    sim::SimPlatform sim_;
    std::shared_ptr<CompletionManager> manager_;
    std::shared_ptr<GenerationManager> generation_;
    sim::SimElement* field_ = nullptr;
    CycleKeystroke* pending_ = nullptr;
};

// Times the real field reader behind the cycle's reader seam.
std::optional<CursorAttributes> timedFieldRead(const AXUIElement& element, std::string_view bundleIdentifier,
                                               bool isGoogleDocs, TS::ExtractionCache* extractionCache,
                                               const std::optional<PredictedTerminalInput>& predicted,
                                               const std::optional<TS::ExtractionResult>& terminalOverride,
                                               bool fieldReaderEnabled) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<CursorAttributes> read = buildCursorAttributes(
        element, bundleIdentifier, isGoogleDocs, extractionCache, predicted, terminalOverride, fieldReaderEnabled);
    CycleWorld::noteRead(std::chrono::steady_clock::now() - start);
    return read;
}

// Times the engine's generate behind the decode generation's seam.
std::vector<TZS> timedGenerate(GenerationManager& engine, const GenerationManager::GenerateRequest& request) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<TZS> results = engine.generate(request);
    CycleWorld::noteEngine(std::chrono::steady_clock::now() - start);
    return results;
}

// The wall time of one single-token decode at the trace's length, on plain llama.cpp: the
// median over repeated keystrokes that change nothing (each decodes its last prompt token
// again, then the greedy tokens, all one token at a time).
double singleTokenDecodeMs() {
    auto& s = shared();
    bench::PlainLlama& plain = plainRow();
    plain.reset();
    const std::string text = s.trace.prompt(s.trace.steps.size() - 1);
    plain.type(text, false);
    std::vector<double> perDecode;
    for (int i = 0; i < 9; ++i) {
        const auto k = plain.type(text, false);
        if (k.decodeCalls > 0) perDecode.push_back(k.decodeWallMs / k.decodeCalls);
    }
    return bench::percentile(perDecode, 0.5);
}

void BM_WholeCycle(benchmark::State& state) {
    auto& s = shared();
    Measured m;
    std::array<double, kServePaths> paths{};
    double readMs = 0;
    double promptMs = 0;
    double engineMs = 0;
    double promptTokens = 0;
    for (auto _ : state) {
        m = Measured();
        paths = {};
        readMs = promptMs = engineMs = 0;
        const ScopedInstall<UpdateCycle::CursorAttributesReader> reader{
            &UpdateCycle::installCursorAttributesReaderForTesting, &timedFieldRead};
        const ScopedInstall<DecodeGeneration::Generate> generate{&DecodeGeneration::installGenerateForTesting,
                                                                 &timedGenerate};
        CycleWorld world(s);
        CycleWorld::current() = &world;
        const StageTiming::Observer previousObserver = StageTiming::install(&CycleWorld::noteStage);
        double replay = 0;
        for (std::size_t k = 1; k < s.trace.steps.size(); ++k) {
            CycleKeystroke key;
            world.record(&key);
            const auto decodedBefore = world.decodeStats();
            const double cpuBefore = processCpuMs();
            const auto start = std::chrono::steady_clock::now();
            world.type(k);
            world.record(nullptr);
            const ServePath path = servePathOf(key);
            paths[static_cast<std::size_t>(path)] += 1;
            if (!key.dispatched) {
                if (listKeystrokes())
                    std::fprintf(stderr, "cycle    %3zu %-9s nothing shown\n", k, kindName(s.trace.steps[k].kind));
                continue;
            }
            const double latency = ms(*key.dispatched - start);
            const auto& decoded = key.decodedAtDispatch;
            m.cpuOutsideMs += key.cpuAtDispatchMs - cpuBefore - ms(decoded.cpuTime - decodedBefore.cpuTime);
            m.add("cycle", k, latency, static_cast<double>(decoded.calls - decodedBefore.calls),
                  static_cast<double>(decoded.tokens - decodedBefore.tokens),
                  ms(decoded.wallTime - decodedBefore.wallTime), key.promptMs);
            if (listKeystrokes()) {
                std::fprintf(stderr, "         field read %6.2f ms  prompt %6.2f ms  engine %8.2f ms  path %s\n",
                             key.readMs, key.promptMs, key.engineMs, kServePathNames[static_cast<std::size_t>(path)]);
            }
            readMs += key.readMs;
            promptMs += key.promptMs;
            engineMs += key.engineMs;
            replay += latency;
        }
        promptTokens = static_cast<double>(world.lastPromptTokens());
        StageTiming::install(previousObserver);
        CycleWorld::current() = nullptr;
        state.SetIterationTime(replay / 1e3);
    }
    publish(state, m);
    const auto shown = static_cast<double>(std::max<std::size_t>(1, m.latencyMs.size()));
    const double mean = std::accumulate(m.latencyMs.begin(), m.latencyMs.end(), 0.0) / shown;
    state.counters["shown_keys"] = static_cast<double>(m.latencyMs.size());
    state.counters["read_ms"] = readMs / shown;
    state.counters["prompt_ms"] = promptMs / shown;
    state.counters["engine_ms"] = engineMs / shown;
    state.counters["serve_ms"] = mean - (readMs + promptMs + engineMs) / shown;
    state.counters["prompt_tokens"] = promptTokens;
    const double keystrokes = static_cast<double>(std::max<std::size_t>(1, s.trace.keystrokeCount()));
    for (std::size_t i = 0; i < kServePaths; ++i) state.counters[kServePathCounters[i]] = paths[i] / keystrokes;
    state.counters["single_decode_ms"] = singleTokenDecodeMs();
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

// Row (4)'s split and serve paths, and its time outside the model against one decode.
void printWholeCycle(const std::map<std::string, bench::ReportedRun>& runs) {
    const bench::ReportedRun* cycle = nullptr;
    for (const auto& [name, run] : runs) {
        if (name == "BM_WholeCycle" || name.starts_with("BM_WholeCycle/")) cycle = &run;
    }
    if (!cycle) return;
    const auto value = [&](const char* counter) {
        const auto found = cycle->counters.find(counter);
        return found == cycle->counters.end() ? 0.0 : found->second;
    };
    const double read = value("read_ms");
    const double serve = value("serve_ms");
    const double prompt = value("prompt_ms");
    const double engine = value("engine_ms");
    const double latency = read + serve + prompt + engine;
    const auto share = [&](double part) { return latency > 0 ? 100 * part / latency : 0.0; };
    std::printf(
        "\nRow (4), keystroke to dispatchCompletionDisplay, mean of %.0f shown keystrokes of %.0f "
        "(prompt %.0f tokens):\n",
        value("shown_keys"), value("keystrokes"), value("prompt_tokens"));
    std::printf(
        "  field read %.2f ms (%.1f %%), reconciliation and serving %.2f ms (%.1f %%), prompt build %.2f ms "
        "(%.1f %%), engine %.2f ms (%.1f %%; inside llama_decode %.2f ms)\n",
        read, share(read), serve, share(serve), prompt, share(prompt), engine, share(engine), value("decode_ms"));
    std::printf("  serve paths:");
    for (std::size_t i = 0; i < kServePaths; ++i)
        std::printf("%s %s %.0f %%", i ? "," : "", kServePathNames[i], 100 * value(kServePathCounters[i]));
    std::printf("\n");
    const double single = value("single_decode_ms");
    if (single > 0) {
        const double outsideModel = latency - value("decode_ms");
        const double cycleOnly = read + serve + prompt;
        std::printf(
            "  one single-token decode (plain llama.cpp) %.2f ms; outside llama_decode %.2f ms = %.2f "
            "decodes; the cycle without the engine %.2f ms = %.2f decodes\n",
            single, outsideModel, outsideModel / single, cycleOnly, cycleOnly / single);
    }
}

void printComparison(const std::map<std::string, bench::ReportedRun>& runs) {
    const std::string notRun = "not run (filtered out or failed)";
    const auto plain = figures(runs, "BM_PlainLlama", "plain llama.cpp", notRun);
    const auto server =
        figures(runs, "BM_LlamaServer", "llama-server", serverUnavailable().empty() ? notRun : serverUnavailable());
    const std::vector<bench::RowFigures> engines = {
        figures(runs, "BM_EngineProductWidths", "ours (2,5,5)", notRun),
        figures(runs, "BM_EngineWidth1", "ours (1,1,1)", notRun),
        figures(runs, "BM_WholeCycle", "(4) whole cycle", notRun),
    };
    std::fputs(bench::keystrokeComparison(engines, plain, server).c_str(), stdout);
    printWholeCycle(runs);
}

BENCHMARK(BM_PlainLlama)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineProductWidths)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWidth1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlamaServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCycle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool summaryRegistered = bench::addSummary(printComparison);

}  // namespace
