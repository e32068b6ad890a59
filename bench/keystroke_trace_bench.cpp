// The keystroke benchmark: three typing traces replayed in one run by four rows on the same model
// (the English-like bench model when the build made it, whose next token follows English word
// pairs), each keystroke a new prompt of the head and the text before the caret. The first is the
// committed tests/fixtures/traces/email.json (a head of about 1,200 tokens and an e-mail reply
// typed into a field, with corrections and a caret move); the second follows the model: derived
// from the first before timing, a seeded share of its characters (QUILLET_BENCH_FOLLOW, 0.7) is
// the next character of plain llama.cpp's greedy continuation there, so that typing agrees with
// the suggestion as often as a user who takes it would. It is cached beside the model, keyed by
// the model file, the trace, the share and the seed. The third types held-out quotations of the
// English model's text after a head of others, with a slip now and then that is deleted at
// once. The rows (instances /trace:0, /trace:1 and /trace:2):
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
//       trace's length, which the summary divides the time outside the model by. Row (4) runs on
//       the following trace a second time beside one busy loop per core, in processes it starts
//       and stops itself, with its CPU / wall over the replay.
// One iteration is one replay; each row loads the trace's first prompt before timing starts.
// Counters per keystroke: p50_ms, p90_ms, p99_ms and mean_ms of the latency from the new text to the suggestion,
// cpu_outside_ms (CPU not spent inside llama_decode; for (2) the server's and this process's CPU
// less the model CPU that row (1) spends on the token counts the server reports),
// tokens_per_key (tokens decoded), calls_per_key (llama_decode calls) and predicted_keys (keys that
// typed the next character of the suggestion shown after the key before); decode_ms, tokenize_ms and rest_ms split the
// mean latency into the wall time inside llama_decode (for (2) the server's own prompt and generation times),
// tokenising with healing (for (3) the whole buildPrompt), and the rest (search, sampling, caches;
// for (2) HTTP and the server's loop). The summary then gives (3) and (4) as ratios to (1) and (2),
// for each trace, with the keystrokes that typed the next character of the suggestion shown,
// (4)'s split and type-through figures, the memory held after each replay (the context's
// key-value cells at this model's bytes per cell, the result cache's rows, the peak resident
// size) and the goal lines.
//
// QUILLET_BENCH_MODEL=FILE.gguf runs it on a real model (with random weights the typed text never
// follows the model's predictions); QUILLET_BENCH_THREADS sets the threads of every row (default
// the smaller of 8 and the hardware threads); QUILLET_BENCH_KEYSTROKES=1 lists every keystroke,
// for (3) with a digest of its results (token ids and scores), so that two builds can be checked
// for the same results keystroke by keystroke, and one of the token ids and bytes alone, which
// tells a changed suggestion from changed last bits of its scores; for (4) with its split and
// serve path;
// QUILLET_BENCH_TRACE_REPEAT=N types the e-mail trace N times over into one field (and derives
// the following trace from that), for the memory figures of a long session.
#include <llama.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "completion/cycle/decode_generation.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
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
#include "platform/concurrency/concurrent_perform.h"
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

// QUILLET_BENCH_MODEL, else the English-like model when the build made it, else the one with
// random weights.
std::filesystem::path modelPath() {
    if (const char* path = std::getenv("QUILLET_BENCH_MODEL"); path && *path) return path;
#ifdef QUILLET_BENCH_ENGLISH_MODEL_FILE
    if (std::filesystem::exists(QUILLET_BENCH_ENGLISH_MODEL_FILE)) return QUILLET_BENCH_ENGLISH_MODEL_FILE;
#endif
    return QUILLET_BENCH_MODEL_FILE;
}

double processCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// This thread's CPU time: a drain's own work, without the time the machine gave to others.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// QUILLET_BENCH_TRACE_REPEAT=N types the e-mail trace N times into one field (default 1), so
// that the memory figures show the caches over a long session.
int traceRepeats() {
    static const int repeats = [] {
        const char* value = std::getenv("QUILLET_BENCH_TRACE_REPEAT");
        if (!value || !*value) return 1;
        char* end = nullptr;
        const long parsed = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || parsed < 1 || parsed > 100) {
            std::fprintf(stderr, "keystroke_trace_bench: QUILLET_BENCH_TRACE_REPEAT must be a count from 1 to 100\n");
            std::exit(2);
        }
        return static_cast<int>(parsed);
    }();
    return repeats;
}

// The model, the trace and the settings every row shares, for the program's whole life.
struct Shared {
    Shared() {
        home = std::filesystem::temp_directory_path() / ("quillet-keystroke-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        trace = bench::repeated(bench::KeystrokeTrace::load(QUILLET_KEYSTROKE_TRACE_FILE), traceRepeats());
        model = bench::loadModelFile(modelPath());
        if (!model) {
            std::fprintf(stderr, "keystroke_trace_bench: cannot load %s\n", modelPath().c_str());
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
    const bench::KeystrokeTrace* trace = nullptr;  // the trace replayed
    std::vector<double> latencyMs;                 // one per keystroke
    double cpuOutsideMs = 0;                       // summed over the keystrokes
    double tokensDecoded = 0;                      // summed over the keystrokes
    double decodeCalls = 0;                        // summed over the keystrokes
    double decodeMs = 0;                           // wall time inside llama_decode, summed
    double tokenizeMs = 0;                         // wall time tokenising (and healing), summed

    // One keystroke: its latency, the decode calls and tokens, and the wall times inside the
    // decodes and the tokenising.
    void add(const std::string& row, std::size_t step, double latency, double calls, double tokens, double decode,
             double tokenize, std::optional<std::uint64_t> digest = std::nullopt,
             std::optional<std::uint64_t> tokensDigest = std::nullopt) {
        latencyMs.push_back(latency);
        tokensDecoded += tokens;
        decodeCalls += calls;
        decodeMs += decode;
        tokenizeMs += tokenize;
        if (!listKeystrokes()) return;
        std::fprintf(stderr,
                     "%-8s %3zu %-9s %8.2f ms  decode calls %3.0f  tokens %4.0f  inside decode %8.2f ms  tokenise "
                     "%6.2f ms",
                     row.c_str(), step, kindName(trace->steps[step].kind), latency, calls, tokens, decode, tokenize);
        if (digest) std::fprintf(stderr, "  results %016llx", static_cast<unsigned long long>(*digest));
        if (tokensDigest) std::fprintf(stderr, "  tokens %016llx", static_cast<unsigned long long>(*tokensDigest));
        std::fputc('\n', stderr);
    }
};

void publish(benchmark::State& state, const Measured& m) {
    const auto keystrokes = static_cast<double>(std::max<std::size_t>(1, m.latencyMs.size()));
    state.counters["p50_ms"] = bench::percentile(m.latencyMs, 0.5);
    state.counters["p90_ms"] = bench::percentile(m.latencyMs, 0.9);
    state.counters["p99_ms"] = bench::percentile(m.latencyMs, 0.99);
    state.counters["cpu_outside_ms"] = m.cpuOutsideMs / keystrokes;
    state.counters["tokens_per_key"] = m.tokensDecoded / keystrokes;
    state.counters["calls_per_key"] = m.decodeCalls / keystrokes;
    // Where the latency goes: inside the model, tokenising, and the rest (search, sampling, caches).
    const double mean = std::accumulate(m.latencyMs.begin(), m.latencyMs.end(), 0.0) / keystrokes;
    state.counters["mean_ms"] = mean;
    state.counters["decode_ms"] = m.decodeMs / keystrokes;
    state.counters["tokenize_ms"] = m.tokenizeMs / keystrokes;
    state.counters["rest_ms"] = mean - (m.decodeMs + m.tokenizeMs) / keystrokes;
    state.counters["keystrokes"] = static_cast<double>(m.trace->keystrokeCount());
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

// ---- the two traces ------------------------------------------------------------------------------

// The share of the following trace's characters the model types: QUILLET_BENCH_FOLLOW, default 0.7.
double followShare() {
    static const double share = [] {
        const char* value = std::getenv("QUILLET_BENCH_FOLLOW");
        if (!value || !*value) return 0.7;
        char* end = nullptr;
        const double parsed = std::strtod(value, &end);
        if (end == value || !(parsed >= 0 && parsed <= 1)) {
            std::fprintf(stderr, "keystroke_trace_bench: QUILLET_BENCH_FOLLOW must be a share from 0 to 1\n");
            std::exit(2);
        }
        return parsed;
    }();
    return share;
}

constexpr std::uint64_t kFollowSeed = 0x51A7E5EEDull;

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 1469598103934665603ull) {
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// What the derived trace depends on: the model file, the trace, the share and the seed.
std::string followKey() {
    const auto model = modelPath();
    std::error_code ec;
    const auto size = std::filesystem::file_size(model, ec);
    const auto written = std::filesystem::last_write_time(model, ec).time_since_epoch().count();
    char share[32];
    std::snprintf(share, sizeof share, "%.6f", followShare());
    return std::filesystem::absolute(model).string() + "|" + std::to_string(size) + "|" + std::to_string(written) +
           "|" + std::to_string(fnv1a(shared().trace.stepsJson())) + "|" + share + "|" + std::to_string(kFollowSeed);
}

// Beside the model: the first line the key, then the steps.
std::filesystem::path followCachePath(const std::string& key) {
    const auto model = modelPath();
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(key)));
    return model.parent_path() / (model.stem().string() + ".follow-" + hash + ".json");
}

bench::KeystrokeTrace deriveFollowingTrace() {
    auto& s = shared();
    const std::string key = followKey();
    const auto path = followCachePath(key);
    if (std::ifstream in(path, std::ios::binary); in) {
        std::string first;
        std::getline(in, first);
        std::ostringstream rest;
        rest << in.rdbuf();
        if (first == key) {
            try {
                return bench::KeystrokeTrace::fromSteps(rest.str());
            } catch (const bench::KeystrokeTraceError&) {
            }
        }
    }
    bench::PlainLlama& plain = plainRow();
    plain.reset();
    const auto started = std::chrono::steady_clock::now();
    bench::KeystrokeTrace derived =
        bench::followingTrace(s.trace, followShare(), kFollowSeed, [&](const std::string& prompt) {
            plain.type(prompt, false);
            return plain.generatedText();
        });
    plain.reset();
    std::fprintf(stderr, "keystroke_trace_bench: derived the following trace in %.1f s (%zu of %zu keystrokes)\n",
                 msSince(started) / 1e3, derived.modelTypedCount(), derived.keystrokeCount());
    // A cache that cannot be written (a model in a read-only folder) only costs the next run the
    // derivation again.
    const auto temporary = path.string() + ".part";
    if (std::ofstream out(temporary, std::ios::binary | std::ios::trunc); out) {
        out << key << '\n' << derived.stepsJson();
        out.close();
        std::error_code ec;
        if (out) std::filesystem::rename(temporary, path, ec);
        if (ec || !out) std::filesystem::remove(temporary, ec);
    }
    return derived;
}

// The held-out quotations of the English-like model, typed with a slip about every 30
// characters after a head of the e-mail trace's length; none without that model.
constexpr std::uint64_t kQuotationSeed = 0x9007E5ull;

std::optional<bench::KeystrokeTrace> quotationTrace() {
#ifdef QUILLET_BENCH_HELD_OUT_FILE
    if (!std::getenv("QUILLET_BENCH_MODEL") || !*std::getenv("QUILLET_BENCH_MODEL")) {
        std::ifstream in(QUILLET_BENCH_HELD_OUT_FILE, std::ios::binary);
        if (in) {
            try {
                const auto root = nlohmann::json::parse(in);
                const auto quotations = root.at("quotations").get<std::vector<std::string>>();
                const auto& email = shared().trace;
                return bench::quotationTrace(quotations, email.head.size(), 2 * email.keystrokeCount(), 30,
                                             kQuotationSeed);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "keystroke_trace_bench: no quotation trace: %s\n", e.what());
            }
        }
    }
#endif
    return std::nullopt;
}

// 0: the committed e-mail trace; 1: the one derived from it that follows the model; 2: held-out
// quotations of the English-like model's text (the e-mail trace again when there are none).
const bench::KeystrokeTrace& traceOf(std::int64_t which) {
    if (which == 0) return shared().trace;
    if (which == 2) {
        static const std::optional<bench::KeystrokeTrace> quotations = quotationTrace();
        return quotations ? *quotations : shared().trace;
    }
    static const bench::KeystrokeTrace following = deriveFollowingTrace();
    return following;
}

bool hasQuotationTrace() { return &traceOf(2) != &shared().trace; }

// Row instances of the quotation trace say why they did not run without it.
bool skippedTrace(benchmark::State& state) {
    if (state.range(0) != 2 || hasQuotationTrace()) return false;
    state.SkipWithError("no quotation trace: the English-like model's held-out quotations were not built");
    return true;
}

const char* traceTag(std::int64_t which) { return which == 0 ? "" : (which == 1 ? "/f" : "/q"); }
constexpr int kTraces = 3;
constexpr const char* kTraceNames[kTraces] = {"e-mail trace", "following trace", "quotation trace"};

// Whether keystroke k of the trace typed a character that `shown` (the suggestion shown after
// keystroke k-1, past what was typed) begins with.
bool typedShownCharacter(const bench::KeystrokeTrace& trace, std::size_t k, const std::string& shown) {
    if (k == 0 || k >= trace.steps.size() || trace.steps[k].kind != bench::KeystrokeTrace::Kind::character)
        return false;
    const auto& was = trace.steps[k - 1];
    const auto& now = trace.steps[k];
    const std::string_view typed(now.text.data() + was.caret, now.caret - was.caret);
    return !typed.empty() && std::string_view(shown).starts_with(typed);
}

// ---- memory ---------------------------------------------------------------------------------------

std::int64_t peakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// The key-value bytes one cache cell holds on this model and context.
double bytesPerCell() {
    const auto& s = shared();
    const llama_model* model = s.model->model();
    const std::int64_t heads = std::max(1, llama_model_n_head(model));
    const std::int64_t headDim = llama_model_n_embd(model) / heads;
    const std::int64_t kvWidth = headDim * llama_model_n_head_kv(model);
    const double perLayer = static_cast<double>(ggml_row_size(s.params.type_k, kvWidth)) +
                            static_cast<double>(ggml_row_size(s.params.type_v, kvWidth));
    return perLayer * llama_model_n_layer(model);
}

void publishMemory(benchmark::State& state, double usedCells, std::optional<std::size_t> resultCacheBytes,
                   std::optional<std::size_t> resultCacheEntries) {
    state.counters["kv_cache_mb"] = usedCells * bytesPerCell() / 1e6;
    if (resultCacheBytes) state.counters["result_cache_mb"] = static_cast<double>(*resultCacheBytes) / 1e6;
    if (resultCacheEntries) state.counters["result_cache_entries"] = static_cast<double>(*resultCacheEntries);
    state.counters["peak_rss_mb"] = static_cast<double>(peakResidentBytes()) / 1e6;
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
    if (skippedTrace(state)) return;
    const bench::KeystrokeTrace& trace = traceOf(state.range(0));
    bench::PlainLlama& plain = plainRow();
    Measured m;
    m.trace = &trace;
    const std::string rowName = std::string("plain") + traceTag(state.range(0));
    std::int64_t predicted = 0;
    for (auto _ : state) {
        predicted = 0;
        plain.reset();
        plain.type(trace.prompt(0), false);
        double replay = 0;
        for (std::size_t k = 1; k < trace.steps.size(); ++k) {
            predicted += typedShownCharacter(trace, k, plain.generatedText());
            const std::string text = trace.prompt(k);
            const double cpuBefore = processCpuMs();
            const auto start = std::chrono::steady_clock::now();
            const auto result = plain.type(text, true);
            const double latency = msSince(start);
            m.cpuOutsideMs += processCpuMs() - cpuBefore - result.decodeCpuMs;
            m.add(rowName, k, latency, result.decodeCalls, result.decodedTokens, result.decodeWallMs,
                  result.tokenizeMs);
            replay += latency;
        }
        state.SetIterationTime(replay / 1e3);
    }
    publish(state, m);
    state.counters["predicted_keys"] = static_cast<double>(predicted);
    publishMemory(state, static_cast<double>(plain.heldTokens()), std::nullopt, std::nullopt);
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
    // The same over the token ids and bytes alone: the suggestions, whatever the scores' last bits.
    std::uint64_t tokensDigest() const { return tokensDigest_; }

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
        if (listKeystrokes()) {
            digest_ = digestOf(results, true);
            tokensDigest_ = digestOf(results, false);
        }
        // What the first result would show: generate answers it past the required prefix.
        shown_.clear();
        if (!results.empty()) {
            const Bytes bytes = results.front().bytes();
            shown_.assign(bytes.begin(), bytes.end());
        }
        return buildMs;
    }

    // The suggestion of the last keystroke, past what was typed.
    const std::string& shown() const { return shown_; }
    double usedCells() const { return manager_->kvCache->memory().usedCells(); }
    std::size_t resultCacheBytes() const { return manager_->sequenceManager.resultCache.rowBytes(); }
    std::size_t resultCacheEntries() const { return manager_->sequenceManager.resultCache.count(); }

private:
    static std::uint64_t digestOf(const std::vector<TZS>& results, bool withScores) {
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
                if (withScores) {
                    mix(std::bit_cast<std::uint64_t>(t.logit.value_or(0)));
                    mix(std::bit_cast<std::uint64_t>(t.logprob.value_or(0)));
                }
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
    std::uint64_t tokensDigest_ = 0;
    std::string shown_;
};

void replayEngine(benchmark::State& state, const EngineWidths& widths) {
    if (skippedTrace(state)) return;
    auto& s = shared();
    const bench::KeystrokeTrace& trace = traceOf(state.range(0));
    static Engine engine(s);
    Measured m;
    m.trace = &trace;
    const std::string rowName = std::string(widths.expansion == 1 ? "ours-1" : "ours") + traceTag(state.range(0));
    std::int64_t predicted = 0;
    for (auto _ : state) {
        predicted = 0;
        engine.reset();
        engine.type(trace.steps[0], widths);
        engine.clearRefusals();
        double replay = 0;
        for (std::size_t k = 1; k < trace.steps.size(); ++k) {
            predicted += typedShownCharacter(trace, k, engine.shown());
            const auto decodedBefore = engine.decodeStats();
            const double cpuBefore = processCpuMs();
            const auto start = std::chrono::steady_clock::now();
            const double prepareMs = engine.type(trace.steps[k], widths);
            const double latency = msSince(start);
            const double cpu = processCpuMs() - cpuBefore;
            const auto& decoded = engine.decodeStats();
            m.cpuOutsideMs += cpu - ms(decoded.cpuTime - decodedBefore.cpuTime);
            m.add(rowName, k, latency, static_cast<double>(decoded.calls - decodedBefore.calls),
                  static_cast<double>(decoded.tokens - decodedBefore.tokens),
                  ms(decoded.wallTime - decodedBefore.wallTime), prepareMs, engine.resultsDigest(),
                  engine.tokensDigest());
            replay += latency;
        }
        state.SetIterationTime(replay / 1e3);
    }
    publish(state, m);
    state.counters["refused_keys"] = static_cast<double>(engine.refusedKeystrokes());  // in the last replay
    state.counters["predicted_keys"] = static_cast<double>(predicted);
    publishMemory(state, engine.usedCells(), engine.resultCacheBytes(), engine.resultCacheEntries());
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
    options.model = modelPath();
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
    if (skippedTrace(state)) return;
    const bench::KeystrokeTrace& trace = traceOf(state.range(0));
    const std::string rowName = std::string("server") + traceTag(state.range(0));
    bench::LlamaServer* srv = server();
    if (!srv) {
        state.SkipWithError(serverUnavailable().c_str());
        return;
    }
    ensurePlainCost();
    Measured m;
    m.trace = &trace;
    double modelCpuMs = 0;
    std::int64_t predicted = 0;
    try {
        for (auto _ : state) {
            predicted = 0;
            std::string shown = srv->complete(trace.prompt(0), kPredicted).content;
            const auto serverCpuBefore = srv->cpuTime();
            const double clientCpuBefore = processCpuMs();
            double replay = 0;
            for (std::size_t k = 1; k < trace.steps.size(); ++k) {
                predicted += typedShownCharacter(trace, k, shown);
                const std::string text = trace.prompt(k);
                const auto start = std::chrono::steady_clock::now();
                const auto answer = srv->complete(text, kPredicted);
                const double latency = msSince(start);
                shown = answer.content;
                const int steps = std::max(0, answer.predictedTokens - 1);
                m.add(rowName, k, latency, 1 + steps, answer.promptTokensProcessed + steps,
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
    state.counters["predicted_keys"] = static_cast<double>(predicted);
    state.counters["peak_rss_mb"] = static_cast<double>(peakResidentBytes()) / 1e6;  // this process's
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
std::optional<CursorAttributes> timedFieldRead(const AXUIElement& element, std::string_view bundleIdentifier,
                                               bool isGoogleDocs, TS::ExtractionCache* extractionCache,
                                               const std::optional<PredictedTerminalInput>& predicted,
                                               const std::optional<TS::ExtractionResult>& terminalOverride,
                                               bool fieldReaderEnabled);
std::vector<TZS> timedGenerate(GenerationManager& engine, const GenerationManager::GenerateRequest& request);

class CycleWorld {
public:
    CycleWorld(Shared& s, const bench::KeystrokeTrace& trace) : s_(s), trace_(trace) {
        const MainAppPreferences& defaults = MainAppPreferences::sharedInstance();
        for (const auto key : {CompletionManagerPreferenceKeys::fieldSettleDelayMs,
                               CompletionManagerPreferenceKeys::terminalSettleDelayMs,
                               CompletionManagerPreferenceKeys::clickSettleDelayMs}) {
            defaults.setDouble(0.0, key);
        }
        defaults.setInt(s.options.threads, GenerationPreferenceKeys::llamaThreadCount);
        ModelRepository::setModelsDirectoryPath(modelPath().parent_path());
        ModelSpec description;
        description.identifier = modelPath().stem().string();
        // The manager reads the field and generates through the timed calls.
        CompletionManager::Collaborators collaborators;
        collaborators.cursorAttributesReader = &timedFieldRead;
        collaborators.generate = &timedGenerate;
        manager_ = CompletionManager::create(description, std::nullopt, std::move(collaborators));
        if (!manager_) {
            std::fprintf(stderr, "keystroke_trace_bench: no completion manager over %s\n", modelPath().c_str());
            std::abort();
        }
        runtime_.runUntilIdle();
        manager_->active = true;

        sim::SimApp& mail = sim_.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
        field_ = &mail.addWindow({.title = "Re: Library wing", .frame = {0, 30, 1200, 840}})
                      .addTextArea({.frame = CGRect{20, 60, 1160, 780}, .text = trace.head});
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
        const bench::KeystrokeTrace::Step& now = trace_.steps[step];
        const bench::KeystrokeTrace::Step& before = trace_.steps[step - 1];
        switch (now.kind) {
            case bench::KeystrokeTrace::Kind::character:
                sim_.desktop().keyboard().type(now.text.substr(before.caret, now.caret - before.caret));
                break;
            case bench::KeystrokeTrace::Kind::backspace:
                sim_.desktop().keyboard().press(kVK_Delete);
                break;
            case bench::KeystrokeTrace::Kind::caretMove: {
                const std::string upToCaret = trace_.head + now.beforeCaret();
                const auto offset = static_cast<std::int64_t>(unicode::utf16Length(upToCaret));
                field_->text()->select(CFRange{offset, 0});
                break;
            }
        }
        runtime_.runUntilIdle();
        if (pending_ && pending_->open()) runtime_.advance(std::chrono::milliseconds(500));
        if (field_->text()->text() != trace_.head + now.text) {
            std::fprintf(stderr, "keystroke_trace_bench: after keystroke %zu the field holds %zu bytes, not %zu\n",
                         step, field_->text()->text().size(), trace_.head.size() + now.text.size());
            std::abort();
        }
    }

    // The suggestion shown now, past what the caret's line already has; empty when none is.
    std::string shownSuggestion(std::size_t step) {
        std::string shown;
        const std::string upToCaret = trace_.head + trace_.steps[step].beforeCaret();
        const std::string line = upToCaret.substr(upToCaret.rfind('\n') + 1);
        onActor([&] {
            if (!sessionOf(*manager_).shown.acceptSnapshot()) return;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
            if (auto rest = sessionOf(*manager_).shown.acceptSnapshot()->untypedRemainder({bytes, line.size()}))
                shown = std::move(*rest);
        });
        return shown;
    }
    double usedCells() const { return generation_->kvCache->memory().usedCells(); }
    std::size_t resultCacheBytes() const { return generation_->sequenceManager.resultCache.rowBytes(); }
    std::size_t resultCacheEntries() const { return generation_->sequenceManager.resultCache.count(); }

    // Where the stage spans and the dispatch of the keystroke under way go; none between keys.
    void record(CycleKeystroke* keystroke) { pending_ = keystroke; }

    static CycleWorld*& current() {
        static CycleWorld* world = nullptr;
        return world;
    }

    // The stage observer (StageTiming) and the timers of the timed field reader and generate call.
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
                if (const auto path = sessionOf(manager).marks.servePathOf(manager.latestUpdateCycleToken))
                    k.servePath = *path;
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
    const bench::KeystrokeTrace& trace_;
    ManualRuntime runtime_;
    sim::SimPlatform sim_;
    std::shared_ptr<CompletionManager> manager_;
    std::shared_ptr<GenerationManager> generation_;
    sim::SimElement* field_ = nullptr;
    CycleKeystroke* pending_ = nullptr;
};

// Times the real field reader, the manager's field reader here.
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

// Times the engine's generate, the manager's generate call here.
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

// One busy loop per core in processes of their own for as long as it lives: another
// program's load, which this process's CPU time does not count.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile std::uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (const pid_t pid : children_) ::kill(pid, SIGKILL);
        for (const pid_t pid : children_) ::waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> children_;
};

void replayWholeCycle(benchmark::State& state, bool besideBusyLoops) {
    if (skippedTrace(state)) return;
    auto& s = shared();
    const bench::KeystrokeTrace& trace = traceOf(state.range(0));
    const std::string rowName = std::string("cycle") + traceTag(state.range(0));
    Measured m;
    std::array<double, kServePaths> paths{};
    double readMs = 0;
    double promptMs = 0;
    double engineMs = 0;
    double promptTokens = 0;
    // The keystrokes that typed the next character of the suggestion shown: the decodes each
    // caused (its whole drain) and its latency to the dispatch.
    std::vector<double> throughMs;
    std::vector<double> throughDrainMs;
    double replayCpuMs = 0;
    double replayWallMs = 0;
    std::int64_t throughKeys = 0;
    std::int64_t throughDecodes = 0;
    std::int64_t throughDecodingKeys = 0;
    std::int64_t throughNotShown = 0;
    double cacheCells = 0;
    std::size_t resultBytes = 0;
    std::size_t resultEntries = 0;
    for (auto _ : state) {
        m = Measured();
        m.trace = &trace;
        paths = {};
        readMs = promptMs = engineMs = 0;
        throughMs.clear();
        throughDrainMs.clear();
        throughKeys = throughDecodes = throughDecodingKeys = throughNotShown = 0;
        CycleWorld world(s, trace);
        CycleWorld::current() = &world;
        const StageTiming::Observer previousObserver = StageTiming::install(&CycleWorld::noteStage);
        std::optional<BusyLoops> busy;
        if (besideBusyLoops) busy.emplace(hostThreadCount());
        const double replayCpuBefore = processCpuMs();
        const auto replayStart = std::chrono::steady_clock::now();
        double replay = 0;
        for (std::size_t k = 1; k < trace.steps.size(); ++k) {
            const bool typedThrough = typedShownCharacter(trace, k, world.shownSuggestion(k - 1));
            CycleKeystroke key;
            world.record(&key);
            const auto decodedBefore = world.decodeStats();
            const double cpuBefore = processCpuMs();
            const double threadCpuBefore = threadCpuMs();
            const auto start = std::chrono::steady_clock::now();
            world.type(k);
            const double drained = msSince(start);
            const double drainedCpu = threadCpuMs() - threadCpuBefore;
            world.record(nullptr);
            if (typedThrough) {
                throughDrainMs.push_back(drained);
                const auto calls = static_cast<std::int64_t>(world.decodeStats().calls - decodedBefore.calls);
                ++throughKeys;
                throughDecodes += calls;
                throughDecodingKeys += calls > 0;
                if (key.dispatched)
                    throughMs.push_back(ms(*key.dispatched - start));
                else
                    ++throughNotShown;
                if (listKeystrokes())
                    std::fprintf(stderr,
                                 "%-8s %3zu type-through  whole drain %6.2f ms (this thread's CPU %6.2f ms)  decode "
                                 "calls %lld\n",
                                 rowName.c_str(), k, drained, drainedCpu, static_cast<long long>(calls));
            }
            const ServePath path = servePathOf(key);
            paths[static_cast<std::size_t>(path)] += 1;
            if (!key.dispatched) {
                if (listKeystrokes())
                    std::fprintf(stderr, "%-8s %3zu %-9s nothing shown\n", rowName.c_str(), k,
                                 kindName(trace.steps[k].kind));
                continue;
            }
            const double latency = ms(*key.dispatched - start);
            const auto& decoded = key.decodedAtDispatch;
            m.cpuOutsideMs += key.cpuAtDispatchMs - cpuBefore - ms(decoded.cpuTime - decodedBefore.cpuTime);
            m.add(rowName, k, latency, static_cast<double>(decoded.calls - decodedBefore.calls),
                  static_cast<double>(decoded.tokens - decodedBefore.tokens),
                  ms(decoded.wallTime - decodedBefore.wallTime), key.promptMs);
            if (listKeystrokes()) {
                // The shown suggestion as a digest, so that two builds can be compared key by key.
                std::uint64_t shown = 1469598103934665603ull;
                for (const char c : world.shownSuggestion(k)) {
                    shown ^= static_cast<unsigned char>(c);
                    shown *= 1099511628211ull;
                }
                std::fprintf(stderr,
                             "         field read %6.2f ms  prompt %6.2f ms  engine %8.2f ms  path %s  shown %016llx\n",
                             key.readMs, key.promptMs, key.engineMs, kServePathNames[static_cast<std::size_t>(path)],
                             static_cast<unsigned long long>(shown));
            }
            readMs += key.readMs;
            promptMs += key.promptMs;
            engineMs += key.engineMs;
            replay += latency;
        }
        replayCpuMs = processCpuMs() - replayCpuBefore;
        replayWallMs = msSince(replayStart);
        busy.reset();
        promptTokens = static_cast<double>(world.lastPromptTokens());
        cacheCells = world.usedCells();
        resultBytes = world.resultCacheBytes();
        resultEntries = world.resultCacheEntries();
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
    const double keystrokes = static_cast<double>(std::max<std::size_t>(1, trace.keystrokeCount()));
    for (std::size_t i = 0; i < kServePaths; ++i) state.counters[kServePathCounters[i]] = paths[i] / keystrokes;
    state.counters["single_decode_ms"] = singleTokenDecodeMs();
    state.counters["through_keys"] = static_cast<double>(throughKeys);
    state.counters["through_decodes"] = static_cast<double>(throughDecodes);
    state.counters["through_decoding_keys"] = static_cast<double>(throughDecodingKeys);
    state.counters["through_not_shown"] = static_cast<double>(throughNotShown);
    state.counters["through_p50_ms"] = bench::percentile(throughMs, 0.5);
    state.counters["through_p99_ms"] = bench::percentile(throughMs, 0.99);
    state.counters["through_max_ms"] = bench::percentile(throughMs, 1.0);
    state.counters["through_drain_p99_ms"] = bench::percentile(throughDrainMs, 0.99);
    state.counters["cpu_per_wall"] = replayWallMs > 0 ? replayCpuMs / replayWallMs : 0;
    if (!throughMs.empty() || throughKeys > 0) state.counters["predicted_keys"] = static_cast<double>(throughKeys);
    publishMemory(state, cacheCells, resultBytes, resultEntries);
}

void BM_WholeCycle(benchmark::State& state) { replayWholeCycle(state, false); }
void BM_WholeCycleBesideBusyLoops(benchmark::State& state) { replayWholeCycle(state, true); }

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

// One instance of a row on one trace: "BM_Row/trace:0/...".
std::string instance(const char* function, int trace) {
    return std::string(function) + "/trace:" + std::to_string(trace);
}

const bench::ReportedRun* findRun(const std::map<std::string, bench::ReportedRun>& runs, const std::string& prefix) {
    for (const auto& [name, run] : runs) {
        if (name == prefix || name.starts_with(prefix + "/")) return &run;
    }
    return nullptr;
}

double counter(const bench::ReportedRun* run, const char* name) {
    if (!run) return 0;
    const auto found = run->counters.find(name);
    return found == run->counters.end() ? 0.0 : found->second;
}

// Row (4)'s split and serve paths, and its time outside the model against one decode.
void printWholeCycle(const std::map<std::string, bench::ReportedRun>& runs, int trace, const char* traceName) {
    const bench::ReportedRun* cycle = findRun(runs, instance("BM_WholeCycle", trace));
    if (!cycle) return;
    const auto value = [&](const char* name) { return counter(cycle, name); };
    const double read = value("read_ms");
    const double serve = value("serve_ms");
    const double prompt = value("prompt_ms");
    const double engine = value("engine_ms");
    const double latency = read + serve + prompt + engine;
    const auto share = [&](double part) { return latency > 0 ? 100 * part / latency : 0.0; };
    std::printf(
        "\nRow (4) on the %s, keystroke to dispatchCompletionDisplay, mean of %.0f shown keystrokes of %.0f "
        "(prompt %.0f tokens):\n",
        traceName, value("shown_keys"), value("keystrokes"), value("prompt_tokens"));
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
    if (value("through_keys") > 0) {
        std::printf(
            "  type-through: %.0f keystrokes typed the next character shown; %.0f decodes in %.0f of them, %.0f not "
            "shown; key to dispatch p50 %.2f ms, p99 %.2f ms, slowest %.2f ms; the key's whole drain p99 %.2f ms\n",
            value("through_keys"), value("through_decodes"), value("through_decoding_keys"), value("through_not_shown"),
            value("through_p50_ms"), value("through_p99_ms"), value("through_max_ms"), value("through_drain_p99_ms"));
    }
    std::printf("  CPU / wall over the replay %.2f\n", value("cpu_per_wall"));
}

struct RowSpec {
    const char* function;
    const char* name;
};
constexpr RowSpec kEngineRows[] = {
    {"BM_EngineProductWidths", "ours (2,5,5)"},
    {"BM_EngineWidth1", "ours (1,1,1)"},
    {"BM_WholeCycle", "(4) whole cycle"},
};

// Bytes held after each row's replay and the process's peak resident size.
void printMemory(const std::map<std::string, bench::ReportedRun>& runs) {
    std::printf("\nMemory after the replay (e-mail trace / following trace / quotation trace):\n");
    double peak = 0;
    const auto line = [&](const char* function, const char* name) {
        std::printf("  %-18s", name);
        for (int trace = 0; trace < kTraces; ++trace) {
            const bench::ReportedRun* run = findRun(runs, instance(function, trace));
            std::printf("%s", trace ? "  /  " : "");
            if (!run) {
                std::printf("not run");
                continue;
            }
            peak = std::max(peak, counter(run, "peak_rss_mb"));
            std::printf("context cache %7.1f MB", counter(run, "kv_cache_mb"));
            if (run->counters.count("result_cache_mb"))
                std::printf(", result cache %6.1f MB in %3.0f entries", counter(run, "result_cache_mb"),
                            counter(run, "result_cache_entries"));
        }
        std::printf("\n");
    };
    line("BM_PlainLlama", "(1) plain");
    for (const RowSpec& row : kEngineRows) line(row.function, row.name);
    for (int trace = 0; trace < kTraces; ++trace)
        peak = std::max(peak, counter(findRun(runs, instance("BM_LlamaServer", trace)), "peak_rss_mb"));
    std::printf("  peak resident size of this process %.0f MB (the server's not counted)\n", peak);
}

// Every row's own figures on one trace: latency, work per key and the keys whose next
// character the suggestion shown had (usefulness at equal speed).
void printFigures(const std::map<std::string, bench::ReportedRun>& runs, int trace) {
    struct Row {
        const char* function;
        const char* name;
    };
    static constexpr Row kRows[] = {{"BM_PlainLlama", "(1) plain llama.cpp"},
                                    {"BM_LlamaServer", "(2) llama-server"},
                                    {"BM_EngineProductWidths", "(3) ours (2,5,5)"},
                                    {"BM_EngineWidth1", "(3) ours (1,1,1)"},
                                    {"BM_WholeCycle", "(4) whole cycle"}};
    std::printf("  %-22s %9s %9s %9s %9s %11s %10s %9s\n", "per keystroke", "p50 ms", "p90 ms", "p99 ms", "mean ms",
                "tokens/key", "calls/key", "matched");
    for (const Row& row : kRows) {
        const bench::ReportedRun* run = findRun(runs, instance(row.function, trace));
        if (!run) {
            std::printf("  %-22s not run\n", row.name);
            continue;
        }
        std::printf("  %-22s %9.2f %9.2f %9.2f %9.2f %11.1f %10.2f %9.0f\n", row.name, counter(run, "p50_ms"),
                    counter(run, "p90_ms"), counter(run, "p99_ms"), counter(run, "mean_ms"),
                    counter(run, "tokens_per_key"), counter(run, "calls_per_key"), counter(run, "predicted_keys"));
    }
}

// Row (4) beside one busy loop per core against row (4) on the quiet machine.
void printBusy(const std::map<std::string, bench::ReportedRun>& runs) {
    const bench::ReportedRun* busy = findRun(runs, instance("BM_WholeCycleBesideBusyLoops", 1));
    const bench::ReportedRun* quiet = findRun(runs, instance("BM_WholeCycle", 1));
    if (!busy || !quiet) return;
    const auto ratio = [&](const char* name) {
        return counter(quiet, name) > 0 ? counter(busy, name) / counter(quiet, name) : 0.0;
    };
    std::printf(
        "\nRow (4) on the following trace beside %d busy loops (one per core): p50 %.2f ms (%.2f x quiet), p90 %.2f "
        "ms (%.2f x), mean %.2f ms (%.2f x); CPU / wall %.2f (quiet %.2f)\n",
        hostThreadCount(), counter(busy, "p50_ms"), ratio("p50_ms"), counter(busy, "p90_ms"), ratio("p90_ms"),
        counter(busy, "mean_ms"), ratio("mean_ms"), counter(busy, "cpu_per_wall"), counter(quiet, "cpu_per_wall"));
}

void printComparison(const std::map<std::string, bench::ReportedRun>& runs) {
    const std::string notRun = "filtered out or failed";
    const auto& following = traceOf(1);
    const auto& traceNames = kTraceNames;
    std::vector<bench::RowFigures> productRows(kTraces);
    std::vector<bench::RowFigures> cycleRows(kTraces);
    std::string goals;
    for (int trace = 0; trace < kTraces; ++trace) {
        const auto plain = figures(runs, instance("BM_PlainLlama", trace), "plain llama.cpp", notRun);
        const auto server = figures(runs, instance("BM_LlamaServer", trace), "llama-server",
                                    serverUnavailable().empty() ? notRun : serverUnavailable());
        std::vector<bench::RowFigures> engines;
        for (const RowSpec& row : kEngineRows)
            engines.push_back(figures(runs, instance(row.function, trace), row.name, notRun));
        productRows[static_cast<std::size_t>(trace)] = engines.front();
        cycleRows[static_cast<std::size_t>(trace)] = engines.back();
        bench::KeystrokeGoals traceGoals;
        char title[160];
        if (trace == 0) {
            traceGoals.minSpeedupOverServer.reset();
            std::snprintf(title, sizeof title, "E-mail trace");
        } else if (trace == 2) {
            traceGoals.minSpeedupOverServer.reset();
            traceGoals.maxRatioToPlain.reset();
            std::snprintf(title, sizeof title, "Quotation trace (%zu keystrokes of held-out quotations)",
                          traceOf(2).keystrokeCount());
        } else {
            traceGoals.maxRatioToPlain.reset();
            traceGoals.minSpeedupOverServerP90 = 2;
            std::snprintf(title, sizeof title, "Following trace (p %.2f: %zu of %zu keystrokes typed by the model)",
                          followShare(), following.modelTypedCount(), following.keystrokeCount());
        }
        // The table here, the goal lines at the end.
        const std::string report = bench::keystrokeComparison(engines, plain, server, traceGoals, title);
        const std::size_t goalsAt = report.find("\nGoal: ");
        std::fputs(report.substr(0, goalsAt).c_str(), stdout);
        if (goalsAt != std::string::npos) {
            std::string lines = report.substr(goalsAt + 1);
            for (std::size_t at = 0; (at = lines.find("Goal: ", at)) != std::string::npos; at += 6)
                lines.insert(at + 6, std::string(traceNames[trace]) + ", product widths: ");
            goals += lines;
        }
        printFigures(runs, trace);
        if (trace == 1) {
            const bench::ReportedRun* ours = findRun(runs, instance("BM_EngineProductWidths", 1));
            const bench::ReportedRun* theirs = findRun(runs, instance("BM_LlamaServer", 1));
            const double oursMean = counter(ours, "mean_ms");
            const double theirsMean = counter(theirs, "mean_ms");
            char line[200];
            if (ours && theirs && theirsMean > 0) {
                std::snprintf(line, sizeof line,
                              "Goal: following trace, product widths: mean at most half of llama-server's: %s "
                              "(%.2f x)\n",
                              oursMean <= theirsMean / 2 ? "met" : "not met", oursMean / theirsMean);
            } else {
                std::snprintf(line, sizeof line,
                              "Goal: following trace, product widths: mean at most half of llama-server's: not "
                              "measured\n");
            }
            goals += line;
        }
    }
    for (int trace = 0; trace < kTraces; ++trace) printWholeCycle(runs, trace, traceNames[trace]);
    printBusy(runs);
    printMemory(runs);

    std::printf("\n%s", goals.c_str());
    // The decodes counted are the whole drain's, under both lines.
    for (int trace = 0; trace < kTraces; ++trace) {
        const bench::ReportedRun* cycle = findRun(runs, instance("BM_WholeCycle", trace));
        bench::TypeThrough through;
        through.keystrokes = static_cast<int>(counter(cycle, "through_keys"));
        through.decodes = static_cast<int>(counter(cycle, "through_decodes"));
        through.notShown = static_cast<int>(counter(cycle, "through_not_shown"));
        const std::string subject =
            std::string(traceNames[trace]) + ", type-through keystrokes in (4): no decode, p99 ";
        through.p99Ms = counter(cycle, "through_p99_ms");
        std::fputs(bench::typeThroughGoalLine(subject + "at most 1 ms from key to dispatch", through, 1.0).c_str(),
                   stdout);
        through.p99Ms = counter(cycle, "through_drain_p99_ms");
        std::fputs(bench::typeThroughGoalLine(subject + "at most 1 ms for the key's whole drain", through, 1.0).c_str(),
                   stdout);
    }
    for (int trace = 0; trace < kTraces; ++trace) {
        std::fputs(bench::goalLine(std::string(traceNames[trace]) + ", (4) whole cycle at most 1.1 x (3) at the "
                                                                    "product's widths",
                                   cycleRows[static_cast<std::size_t>(trace)],
                                   productRows[static_cast<std::size_t>(trace)], true, 1.1, 1.1)
                       .c_str(),
                   stdout);
    }
    const auto busy = figures(runs, instance("BM_WholeCycleBesideBusyLoops", 1), "(4) beside busy loops", notRun);
    std::fputs(bench::goalLine("following trace, (4) beside one busy loop per core at most 2 x (4) on the quiet "
                               "machine at p50",
                               busy, cycleRows[1], true, 2.0, 1e9)
                   .c_str(),
               stdout);
}

// Every row replays each trace once, timed by the replay itself.
void traceRows(benchmark::internal::Benchmark* row) {
    row->ArgName("trace")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
void followingTraceRow(benchmark::internal::Benchmark* row) {
    row->ArgName("trace")->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PlainLlama)->Apply(traceRows);
BENCHMARK(BM_EngineProductWidths)->Apply(traceRows);
BENCHMARK(BM_EngineWidth1)->Apply(traceRows);
BENCHMARK(BM_LlamaServer)->Apply(traceRows);
BENCHMARK(BM_WholeCycle)->Apply(traceRows);
BENCHMARK(BM_WholeCycleBesideBusyLoops)->Apply(followingTraceRow);
[[maybe_unused]] const bool summaryRegistered = bench::addSummary(printComparison);

}  // namespace
