// Prompt loads of 2,000-token prompts with chunk maps on the bench model (the shapes of a
// 0.5-billion-parameter Qwen 2.5; QUILLET_BENCH_MODEL=FILE.gguf for a real one), each edit
// loaded by the engine against plain llama.cpp in the same binary: clearing the cache and
// decoding the whole prompt, and plain common-prefix reuse. Counters give the tokens each
// decodes; only the second load of each pair is timed. The focus rows time the first key's
// load after the field was entered, with and without the prefill on focus.
#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "generation/generation_settings.h"
#include "models/model_repository.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/threaded_runtime.h"
#include "preferences/preference_observer.h"
#include "runtime/model.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;
using Tokens = std::vector<std::int32_t>;

// Builds synthetic prompts from seeded random tokens and loads them in pairs: one that fills the
// cache, then a changed one that is timed. The same pairs go through the engine's generation
// manager and through a bare llama.cpp context made with the same parameters, so the rows differ
// in how the cache is reused and not in their configuration. One fixture, built on first use, owns
// both contexts and the model they share. Each iteration first brings the cache into a known
// state, and steps that are not meant to count run while timing is paused.
constexpr int kThreads = 4;

// A given seed yields the same tokens on each call, so two prompts made from the same sections
// really share those tokens. The values stay between 1000 and 60000, which leaves the numbers
// above free for the varied last tokens.
Tokens tokensFrom(std::uint32_t seed, std::size_t count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> pick(1000, 60000);
    Tokens t(count);
    for (auto& v : t) v = pick(random);
    return t;
}

struct Prompt {
    Tokens tokens;
    std::vector<PCH> chunks;
    // Appends a section and records the range it fills, so the chunk map covers the tokens without
    // gaps. After a prefix of 100 tokens, a context of 900 gets the range from 100 to 1000, where
    // the end is the first position behind it.
    Prompt& add(PCID section, const Tokens& part) {
        const int start = static_cast<int>(tokens.size());
        tokens.insert(tokens.end(), part.begin(), part.end());
        chunks.push_back(PCH{CHID{section, std::nullopt}, TokenRange{start, static_cast<int>(tokens.size())}});
        return *this;
    }
};

// The sections of a 2,000-token prompt.
struct Sections {
    // The five sections add up to 100 + 900 + 500 + 200 + 300 = 2,000 tokens. The eight typed ones
    // are not part of the original prompt; the edits append some of them.
    Tokens prefix = tokensFrom(1, 100), context = tokensFrom(2, 900), pasteboard = tokensFrom(3, 500),
           after = tokensFrom(4, 200), before = tokensFrom(5, 300), typed = tokensFrom(6, 8);

    // The text before the caret goes in last, behind the text after it, so typing changes the end
    // of the prompt. When moved is set, the pasteboard changes places with the general context
    // while both keep their tokens, so the two prompts differ in order alone.
    Prompt make(const Tokens& contextPart, const Tokens& beforePart, const Tokens& afterPart, bool moved) const {
        Prompt p;
        p.add(PCID::promptPrefix, prefix);
        if (moved) p.add(PCID::pasteboard, pasteboard);
        p.add(PCID::generalContext, contextPart);
        if (!moved) p.add(PCID::pasteboard, pasteboard);
        return p.add(PCID::afterCursor, afterPart).add(PCID::beforeCursor, beforePart);
    }
    Prompt original() const { return make(context, before, after, false); }
};

// The enumerators double as benchmark arguments, which is why the enum is unscoped: they convert
// to the library's integers, and the benchmarks cast them back.
enum Edit { caretLineGrows, sentenceDeleted, sectionMoved, fieldEnteredAgain };

Prompt edited(const Sections& s, Edit edit) {
    switch (edit) {
        case caretLineGrows: {
            // The prompt grows to 2,005 tokens. Its common prefix with the original is 1,999 and
            // not 2,000, because the original's last token is replaced before loading, so plain
            // prefix reuse decodes 6.
            Tokens grown = s.before;
            grown.insert(grown.end(), s.typed.begin(), s.typed.begin() + 5);
            return s.make(s.context, grown, s.after, false);
        }
        case sentenceDeleted: {
            // Thirty tokens disappear from the middle of the context. The context starts at 100,
            // so the prompts part at position 500, and the 1,470 tokens behind that point are
            // unchanged but sit 30 places further forward. Prefix reuse has to decode them all
            // again.
            Tokens shorter(s.context.begin(), s.context.begin() + 400);
            shorter.insert(shorter.end(), s.context.begin() + 430, s.context.end());
            return s.make(shorter, s.before, s.after, false);
        }
        case sectionMoved:
            return s.make(s.context, s.before, s.after, true);
        case fieldEnteredAgain: {
            // The caret moved up: text went from before the caret to after it.
            Tokens before(s.before.begin(), s.before.end() - 50);
            Tokens after(s.before.end() - 50, s.before.end());
            after.insert(after.end(), s.after.begin(), s.after.end());
            return s.make(s.context, before, after, false);
        }
    }
    return s.original();
}

struct Setup {
    Setup() {
        home = std::filesystem::temp_directory_path() / ("quillet-load-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        GenerationManagerBuilder::Options options;
        // The limit has to hold the longest prompt used here, which has 2,005 tokens.
        options.promptTokens = 2100;
        options.threads = kThreads;
        options.physicalBatch = 512;
        manager = GenerationManagerBuilder::build(model, options);
        if (!manager) std::abort();
        // The plain context takes its parameters from the builder that made the engine's, with the
        // same options. Setting them separately would let the two drift apart and spoil the
        // comparison.
        const auto sizes = GenerationContextSizes::make(options.promptTokens, 20, 4, 0, 0, false);
        plain = llama_init_from_model(model->model(), GenerationManagerBuilder::contextParams(sizes, options));
        if (!plain) std::abort();
        plainBatch = llama_batch_init(static_cast<std::int32_t>(sizes.batchSize), 0, 1);
        completion = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    }
    // Both llama.cpp contexts go before the model, which is released as a member once this body
    // has finished. The completion manager goes first, because its executor has run work on the
    // generation manager. The runtime is declared first and so outlives them all.
    ~Setup() {
        completion.reset();
        llama_batch_free(plainBatch);
        llama_free(plain);
        manager.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // Plain llama.cpp: positions from..n of the tokens on sequence 0, logits for the last.
    void plainDecode(const Tokens& tokens, int from) {
        for (int start = from; start < static_cast<int>(tokens.size()); start += 512) {
            const int end = std::min(static_cast<int>(tokens.size()), start + 512);
            plainBatch.n_tokens = 0;
            for (int p = start; p < end; ++p) {
                const int at = plainBatch.n_tokens++;
                plainBatch.token[at] = tokens[static_cast<std::size_t>(p)];
                plainBatch.pos[at] = p;
                plainBatch.n_seq_id[at] = 1;
                plainBatch.seq_id[at][0] = 0;
                plainBatch.logits[at] = p + 1 == static_cast<int>(tokens.size());
            }
            if (llama_decode(plain, plainBatch) != 0) std::abort();
        }
    }

    // The prefill as the prefetch runs it, on the completion manager's generation executor.
    void prefill(const Prompt& prompt) {
        // The task refers to the promise and the prompt by reference, so the wait below has to
        // keep this frame alive until the prefill is done. It also makes sure that the prefill has
        // finished before the timed load begins.
        std::promise<void> done;
        auto task = Task<void>::spawn(completion->generationExecutor->executor(), [&] {
            completion->prefillPrompt(*manager, prompt.tokens, prompt.chunks);
            done.set_value();
        });
        done.get_future().wait();
    }

    ThreadedRuntime runtime;
    std::shared_ptr<CompletionManager> completion;
    std::filesystem::path home;
    std::shared_ptr<Model> model;
    std::unique_ptr<GenerationManager> manager;
    llama_context* plain = nullptr;
    llama_batch plainBatch{};
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Times one load of the engine and answers the tokens it decoded; timing is paused around it.
template <class Load>
double timedLoadDecodedTokens(benchmark::State& state, Setup& s, Load load) {
    // The counter keeps growing over the manager's life, so the load's share is the difference
    // between two readings. Timing must be paused on entry and is paused again on return, which
    // keeps both readings out of the measurement; the caller resumes it before the next iteration.
    const auto before = s.manager->kvCache->memory().decodeStats().tokens;
    state.ResumeTiming();
    load();
    state.PauseTiming();
    return static_cast<double>(s.manager->kvCache->memory().decodeStats().tokens - before);
}

// A fresh last token per run, so that no load is answered from the result cache.
void varyLast(Prompt& a, Prompt& b) {
    // The two ranges, 60001 to 62000 and 62001 to 64000, overlap neither each other nor the random
    // tokens, so the last token of one prompt cannot match anything in the other. The counter is
    // shared by all the benchmarks and the values repeat after 2,000 calls. The token count stays
    // the same, so the chunk ranges remain valid.
    static std::int32_t call = 0;
    a.tokens.back() = 60001 + (call % 2000);
    b.tokens.back() = 62001 + (call++ % 2000);
}

void BM_EngineLoad(benchmark::State& state) {
    auto& s = setup();
    const Sections sections;
    double decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Prompt first = sections.original();
        Prompt second = edited(sections, static_cast<Edit>(state.range(0)));
        varyLast(first, second);
        // The reset removes what the previous iteration left behind, so the timed load can reuse
        // just what the first prompt put into the cache. For the edit that enters the field again,
        // a new field session starts between the two loads.
        s.manager->resetMemory();
        s.manager->loadPrompt(first.tokens, first.chunks, false);
        if (state.range(0) == fieldEnteredAgain) s.manager->beginFieldSession();
        decoded += timedLoadDecodedTokens(state, s, [&] { s.manager->loadPrompt(second.tokens, second.chunks, true); });
        state.ResumeTiming();
    }
    state.counters["tokensDecoded"] = benchmark::Counter(decoded, benchmark::Counter::kAvgIterations);
}

void BM_PlainFullDecode(benchmark::State& state) {
    auto& s = setup();
    const Sections sections;
    for (auto _ : state) {
        state.PauseTiming();
        Prompt first = sections.original();
        Prompt second = edited(sections, static_cast<Edit>(state.range(0)));
        varyLast(first, second);
        state.ResumeTiming();
        // Clearing is part of this method's cost and is therefore timed. The first prompt is not
        // decoded here, as nothing of it would be left to reuse.
        llama_memory_clear(llama_get_memory(s.plain), true);
        s.plainDecode(second.tokens, 0);
    }
    state.counters["tokensDecoded"] = 2000;
}

void BM_PlainPrefixReuse(benchmark::State& state) {
    auto& s = setup();
    const Sections sections;
    double decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Prompt first = sections.original();
        Prompt second = edited(sections, static_cast<Edit>(state.range(0)));
        varyLast(first, second);
        llama_memory_clear(llama_get_memory(s.plain), true);
        s.plainDecode(first.tokens, 0);
        std::size_t lcp = 0;
        // The second bound leaves at least one token of the new prompt to decode even if the whole
        // of it is cached, since the logits for its end come from that decode.
        while (lcp < first.tokens.size() && lcp + 1 < second.tokens.size() && first.tokens[lcp] == second.tokens[lcp])
            ++lcp;
        state.ResumeTiming();
        // Everything behind the common prefix is dropped first, because those positions are about
        // to be filled with other tokens. This is timed along with the decode.
        llama_memory_seq_rm(llama_get_memory(s.plain), 0, static_cast<llama_pos>(lcp), -1);
        s.plainDecode(second.tokens, static_cast<int>(lcp));
        decoded += static_cast<double>(second.tokens.size() - lcp);
    }
    state.counters["tokensDecoded"] = benchmark::Counter(decoded, benchmark::Counter::kAvgIterations);
}

// Focus followed by the first key. The cache holds the field visited before: the same prompt
// prefix and clipboard, another context and caret text. Focus knows the new field's prompt up
// to its caret sections; the first key's decode job loads the whole prompt with one typed
// token. Timed: that load.
struct FocusPrompts {
    Prompt previous;
    Prompt atFocus;
    Prompt firstKey;
};

FocusPrompts focusPrompts(const Sections& s) {
    FocusPrompts p;
    // The previous field has sections of the same sizes, so the shared pasteboard lies at 1,000 to
    // 1,499 in both prompts, yet behind a different context. Plain prefix reuse therefore keeps
    // the 100 tokens of the prefix alone.
    p.previous = s.make(tokensFrom(7, 900), tokensFrom(8, 300), tokensFrom(9, 200), false);
    p.atFocus.add(PCID::promptPrefix, s.prefix)
        .add(PCID::generalContext, s.context)
        .add(PCID::pasteboard, s.pasteboard);
    Tokens typed = s.before;
    // This token just makes room for one key: its value is overwritten when the last tokens are
    // varied. The prompt has 2,001 tokens, of which the focus prompt covers the first 1,500.
    typed.push_back(s.typed[0]);
    p.firstKey = s.make(s.context, typed, s.after, false);
    varyLast(p.previous, p.firstKey);
    return p;
}

// prefill:1, the field was prefilled on focus; prefill:0, it was not.
void BM_FirstKeyLoad(benchmark::State& state) {
    auto& s = setup();
    const Sections sections;
    const bool prefilled = state.range(0) == 1;
    double decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const FocusPrompts p = focusPrompts(sections);
        // The order follows a change of field: fill the cache with the old field, start a new
        // session, then prefill if this row asks for it. The prefill runs while timing is paused,
        // so its gain shows as a shorter load and its own cost is not shown in the time or in the
        // token counter.
        s.manager->resetMemory();
        s.manager->loadPrompt(p.previous.tokens, p.previous.chunks, false);
        s.manager->beginFieldSession();
        if (prefilled) s.prefill(p.atFocus);
        decoded += timedLoadDecodedTokens(state, s,
                                          [&] { s.manager->loadPrompt(p.firstKey.tokens, p.firstKey.chunks, false); });
        state.ResumeTiming();
    }
    state.counters["tokensDecoded"] = benchmark::Counter(decoded, benchmark::Counter::kAvgIterations);
}

void BM_FirstKeyPlainFullDecode(benchmark::State& state) {
    auto& s = setup();
    const Sections sections;
    double decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const FocusPrompts p = focusPrompts(sections);
        state.ResumeTiming();
        // The first key's prompt is decoded from nothing, 2,001 tokens each time, which gives the
        // cost without a cache.
        llama_memory_clear(llama_get_memory(s.plain), true);
        s.plainDecode(p.firstKey.tokens, 0);
        decoded += static_cast<double>(p.firstKey.tokens.size());
    }
    state.counters["tokensDecoded"] = benchmark::Counter(decoded, benchmark::Counter::kAvgIterations);
}

void BM_FirstKeyPlainPrefixReuse(benchmark::State& state) {
    auto& s = setup();
    const Sections sections;
    double decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const FocusPrompts p = focusPrompts(sections);
        // The old field's prompt is decoded untimed. With a common prefix of 100 tokens, 2,001 -
        // 100 = 1,901 are left for the timed part.
        llama_memory_clear(llama_get_memory(s.plain), true);
        s.plainDecode(p.previous.tokens, 0);
        std::size_t lcp = 0;
        while (lcp < p.previous.tokens.size() && lcp + 1 < p.firstKey.tokens.size() &&
               p.previous.tokens[lcp] == p.firstKey.tokens[lcp])
            ++lcp;
        state.ResumeTiming();
        llama_memory_seq_rm(llama_get_memory(s.plain), 0, static_cast<llama_pos>(lcp), -1);
        s.plainDecode(p.firstKey.tokens, static_cast<int>(lcp));
        decoded += static_cast<double>(p.firstKey.tokens.size() - lcp);
    }
    state.counters["tokensDecoded"] = benchmark::Counter(decoded, benchmark::Counter::kAvgIterations);
}

// The macro starts with a method name so that it can follow the arrow behind a registration.
// Sharing it gives the three benchmarks the same four rows, which the reference pairs below
// compare.
#define QUILLET_EDITS            \
    ArgName("edit")              \
        ->Arg(caretLineGrows)    \
        ->Arg(sentenceDeleted)   \
        ->Arg(sectionMoved)      \
        ->Arg(fieldEnteredAgain) \
        ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_EngineLoad)->QUILLET_EDITS;
BENCHMARK(BM_PlainFullDecode)->QUILLET_EDITS;
BENCHMARK(BM_PlainPrefixReuse)->QUILLET_EDITS;
QUILLET_BENCH_REFERENCE(BM_EngineLoad, BM_PlainPrefixReuse);
QUILLET_BENCH_REFERENCE(BM_PlainPrefixReuse, BM_PlainFullDecode);
// The row with the prefill is registered first, and both rows are compared with plain prefix
// reuse.
BENCHMARK(BM_FirstKeyLoad)->ArgName("prefill")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstKeyPlainFullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstKeyPlainPrefixReuse)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_FirstKeyLoad, BM_FirstKeyPlainPrefixReuse);

}  // namespace
