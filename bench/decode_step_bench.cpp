// The decode step's own cost and its reuse paths on the bench model (the shapes of a
// 0.5-billion-parameter Qwen 2.5; QUILLET_BENCH_MODEL=FILE.gguf for a real one), each against
// what plain llama.cpp does for the same work in the same binary:
//
// - the step's work outside llama_decode (half-precision rows of the vocabulary for 18
//   sequences, result-cache lookups under 2,000-token keys, ledger bookkeeping, parking copies)
//   as a share of one 18-token llama_decode;
// - a whole engine step of 18 sequences against the same batch decoded plainly;
// - a prefix that 18 sequences need: one donor decode and 17 copies, against decoding it on
//   every sequence;
// - a sequence returning to parked text: the step's fast-forward copies the parked cells,
//   against decoding the text again;
// - returning to earlier text: seeding from parked cells, against plain prefix reuse, which
//   decodes the diverged part again;
// - memory over a long trace on the generated tiny model, as counters.

#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "generation/batch_fill.h"
#include "generation/decode_step_state_machine.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "generation/generation_settings.h"
#include "models/model_repository.h"
#include "platform/concurrency/threaded_runtime.h"
#include "preferences/preference_observer.h"
#include "runtime/cell_ledger.h"
#include "runtime/model.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;
using Tokens = std::vector<std::int32_t>;

// Ids 0 to 17 name the same sequences in the engine and in the plain context, so the loops below
// use the index as the sequence id.
constexpr int kSequences = 18;
// Also the position the timed 18-token steps decode at: with tokens 0 to 1,999 in cells, the next
// one goes to position 2,000.
constexpr int kKeyTokens = 2000;
constexpr int kSharedPrefix = 128;
constexpr int kParkedText = 400;
constexpr int kThreads = 4;

// The result depends on the seed and count alone, so an engine benchmark and its plain reference
// that pass the same seed, such as 100 + round, work on the same text. Both ends of the range
// count: ids run from 1,000 to 60,000, which leaves 60,001 and up for loadShared.
Tokens tokensFrom(std::uint32_t seed, std::size_t count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> pick(1000, 60000);
    Tokens t(count);
    for (auto& v : t) v = pick(random);
    return t;
}

// Carries the ids alone; the other fields stay empty, as the benchmarks here compare and decode by
// id.
TZS tzsOf(const Tokens& tokens) {
    TZS s;
    for (const auto t : tokens) s.tokens.push_back(TWP{t, {}, std::nullopt, std::nullopt});
    return s;
}

// A private home directory for the run, named by process id so that two runs at once do not share
// one. The runtime is a member with no initialiser in the constructor, so it exists before the
// body writes the setting.
struct Home {
    Home() {
        path = std::filesystem::temp_directory_path() / ("quillet-decode-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        ::setenv("QUILLET_HOME", path.c_str(), 1);
        // Comes after QUILLET_HOME is set, and before a manager is built: the Setup constructor
        // and the memory trace both call home() first.
        GenerationSettings::parkedSequencesEnabledSetting().setValue(true);
    }
    ~Home() {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which matters in a destructor, where an escaping exception would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ThreadedRuntime runtime;
    std::filesystem::path path;
};

// Built on the first call. Setup's constructor calls this before anything else, so Home is
// complete first and, as statics are destroyed in reverse order, the runtime and the directory
// outlive the engine.
Home& home() {
    static Home instance;
    return instance;
}

// The engine on the bench model, and a plain context of the same shape beside it.
struct Setup {
    Setup() {
        home();
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        GenerationManagerBuilder::Options options;
        // 48 positions beyond the 2,000-token prompt, so that the timed token at position 2,000
        // has room.
        options.promptTokens = kKeyTokens + 48;
        options.completionLength = 20;
        options.parkedCapacity = 40;
        options.threads = kThreads;
        options.physicalBatch = 512;
        manager = GenerationManagerBuilder::build(model, options);
        if (!manager) std::abort();
        // The literals repeat the 20 and 40 set in the options above. Change them together, or the
        // plain context no longer has the engine's shape and the comparison is skewed.
        const auto sizes = GenerationContextSizes::make(options.promptTokens, 20, 20, 40, 0, false);
        plain = llama_init_from_model(model->model(), GenerationManagerBuilder::contextParams(sizes, options));
        if (!plain) std::abort();
        // No embeddings, so the batch holds token ids, and one sequence id per token. A prefix is
        // therefore shared through a sequence copy afterwards, not by listing several sequences on
        // one token.
        plainBatch = llama_batch_init(static_cast<std::int32_t>(sizes.batchSize), 0, 1);
        vocabulary = manager->sequenceManager.vocabularySize;
    }
    // The plain context goes before the model it was made from: the body frees it, and the shared
    // model pointer, declared first, is released last.
    ~Setup() {
        llama_batch_free(plainBatch);
        llama_free(plain);
        manager.reset();
    }

    DTSM& sm() { return manager->sequenceManager; }
    LKCM& cells() { return *manager->kvCache; }

    // The engine: sequence 0 holds the tokens in cells and the others share them. The last
    // token differs per call, so that the load is never answered from the result cache.
    void loadShared(Tokens tokens) {
        // The first call ends the text with 60001, the next with 60002: above anything tokensFrom
        // draws, so no generated text ends the same way. The parameter is a copy, so the caller's
        // prompt keeps its own last token.
        static std::int32_t call = 0;
        tokens.back() = 60001 + call++;
        manager->resetMemory();
        const auto& s0 = sm().allSequences[0];
        s0->reset(tzsOf(tokens));
        // Only sequence 0 is decoded; the loop below hands its cells to the other 17 with no
        // further decode.
        sm().decodeActiveSequences({s0}, manager->context, manager->batch, cells(), manager->maxBatchSize);
        for (int i = 1; i < kSequences; ++i) {
            const auto& s = sm().allSequences[static_cast<std::size_t>(i)];
            // Cells and records have to agree: the copy gives sequence i the cells for the whole
            // text, and validCount, set after the reset, says that all its tokens have them. With
            // a lower count the next step would take tokens for undecoded that are already there.
            cells().seqCp(0, i, 0, static_cast<std::int32_t>(tokens.size()));
            s->reset(tzsOf(tokens));
            s->validCount = static_cast<int>(tokens.size());
        }
    }

    // Plain llama.cpp: tokens [from, to) of `tokens` on one sequence, logits for the last.
    int plainDecode(const Tokens& tokens, int from, int to, std::int32_t seq) {
        // Cuts the range into batches of at most maxBatchSize and returns the number of
        // llama_decode calls. With a capacity of 512, tokens 0 to 2,000 take four calls, the last
        // one from 1,536. A token's index is also its position, so the sequence must already hold
        // [0, from). An empty range makes no call.
        int calls = 0;
        const int capacity = manager->maxBatchSize;
        for (int start = from; start < to; start += capacity) {
            plainBatch.n_tokens = 0;
            const int end = std::min(to, start + capacity);
            for (int p = start; p < end; ++p)
                appendToBatch(plainBatch, capacity, tokens[static_cast<std::size_t>(p)], p, seq, p == to - 1);
            if (llama_decode(plain, plainBatch) != 0) std::abort();
            ++calls;
        }
        return calls;
    }

    std::shared_ptr<Model> model;
    std::unique_ptr<GenerationManager> manager;
    llama_context* plain = nullptr;
    llama_batch plainBatch{};
    int vocabulary = 0;
};

// One engine and one plain context serve all benchmarks that call this, and state carries over
// from one to the next. Each benchmark therefore clears or reloads what it uses before it
// measures.
Setup& setup() {
    static Setup instance;
    return instance;
}

// ---- The step's own work, outside the library

// 18 rows normalised to half precision and stored, 18 lookups under 2,000-token keys that
// miss, the ledger's cells of an 18-token decode: per step.
void BM_DecodeStepOwnWork(benchmark::State& state) {
    // Needs the home directory but no model: rows, keys and ledger are made up here.
    home();
    const int vocabulary = static_cast<int>(state.range(0));
    SC cache(vocabulary);
    std::vector<float> row(static_cast<std::size_t>(vocabulary));
    std::mt19937 random(5);
    std::normal_distribution<float> logit(0.0f, 3.0f);
    for (auto& v : row) v = logit(random);
    std::vector<Tokens> keys;
    for (int i = 0; i < kSequences; ++i) {
        // The same seed for all 18 keys: they agree in the first 1,999 tokens and differ in the
        // last one alone, like sequences that forked from one prompt.
        keys.push_back(tokensFrom(1, kKeyTokens));
        keys.back().back() = 100 + i;
    }
    CellLedger ledger(4096);
    std::vector<std::int32_t> ids(kSequences);
    std::iota(ids.begin(), ids.end(), 0);
    // 2,000 positions, each held by all 18 ids, as after a shared prompt has been decoded and
    // copied.
    for (std::int32_t p = 0; p < kKeyTokens; ++p) ledger.add(p, ids);
    std::int32_t step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < kSequences; ++i) {
            // A new last token for each step and sequence keeps the lookups missing: step 1 uses
            // 100018 to 100035, step 2 uses 100036 to 100053, with no overlap.
            keys[static_cast<std::size_t>(i)].back() = 100000 + step * kSequences + i;
            benchmark::DoNotOptimize(cache.lookup(keys[static_cast<std::size_t>(i)], step));
        }
        for (int i = 0; i < kSequences; ++i) {
            const std::int32_t id = i;
            // One id per call: at position 2,000 each sequence has its own token, so its cell is
            // not shared as the prompt's are.
            ledger.add(kKeyTokens, std::span<const std::int32_t>(&id, 1));
            benchmark::DoNotOptimize(cache.store(row.data(), row.size(), keys[static_cast<std::size_t>(i)], step));
        }
        // Takes away what the step added from position 2,000 on, so that each iteration starts
        // from the same 2,000 shared cells.
        for (int i = 0; i < kSequences; ++i) ledger.seqRm(i, kKeyTokens, -1);
        // Inside the timed loop, so pruning counts as part of the step's own work.
        cache.prune(keys[0]);
    }
    state.counters["rowBytes"] = static_cast<double>(cache.rowBytes());
}

// One 18-token decode at position 2,000 of 18 sequences that share their cells.
void BM_LlamaDecode18(benchmark::State& state) {
    auto& s = setup();
    const Tokens prompt = tokensFrom(2, kKeyTokens);
    // The context is shared with other benchmarks; what they left on these sequences has to go
    // before the prompt is decoded at position 0.
    llama_memory_clear(llama_get_memory(s.plain), true);
    s.plainDecode(prompt, 0, kKeyTokens, 0);
    // The prompt is decoded once on sequence 0 and then copied, so the timed batch holds 18 tokens
    // and no prompt text.
    for (int i = 1; i < kSequences; ++i) llama_memory_seq_cp(llama_get_memory(s.plain), 0, i, 0, kKeyTokens);
    std::int32_t next = 0;
    for (auto _ : state) {
        s.plainBatch.n_tokens = 0;
        for (int i = 0; i < kSequences; ++i)
            appendToBatch(s.plainBatch, s.manager->maxBatchSize, 1000 + (next++ % 50000), kKeyTokens, i, true);
        if (llama_decode(s.plain, s.plainBatch) != 0) state.SkipWithError("decode failed");
        // All 18 tokens ask for logits and were added in sequence order, so batch index i is
        // sequence i's row. Reading the rows also waits for any computation still under way, which
        // puts it inside the measured time.
        for (int i = 0; i < kSequences; ++i) benchmark::DoNotOptimize(llama_get_logits_ith(s.plain, i));
        // Back to the 2,000 prompt tokens. Without this, cells at position 2,000 would pile up
        // from one iteration to the next.
        for (int i = 0; i < kSequences; ++i) llama_memory_seq_rm(llama_get_memory(s.plain), i, kKeyTokens, -1);
    }
}

// Parking a 2,000-token sequence: the cell copy and the store's bookkeeping.
void BM_ParkSequence2000(benchmark::State& state) {
    auto& s = setup();
    const Tokens prompt = tokensFrom(3, kKeyTokens);
    s.loadShared(prompt);
    for (int i = 1; i < kSequences; ++i) {
        // loadShared gave the text to all 18 sequences. Cells and records of 1 to 17 are both
        // emptied, so that no other live sequence covers the text that sequence 0 is about to park
        // (see coveredByLive below).
        s.cells().seqRm(i, 0, -1);
        s.sm().allSequences[static_cast<std::size_t>(i)]->resetToEmpty();
    }
    const auto& s0 = *s.sm().allSequences[0];
    for (auto _ : state) {
        const auto attempt = s.sm().parkSequence(s0, PSE::Kind::finished, PSE::Origin::triage, Tokens{}, s.cells());
        // An attempt can come back with no entry. SkipWithError does not leave the loop body by
        // itself, so the break is what keeps the drop below from reading an absent entry.
        if (!attempt.entry) {
            state.SkipWithError(("nothing parked: valid " + std::to_string(s0.validCount) + " covered " +
                                 std::to_string(attempt.coveredByLive) + " entries " +
                                 std::to_string(s.sm().parkedStore->entries.size()))
                                    .c_str());
            break;
        }
        // Undoes the parking so that the next iteration parks the same text afresh. It is timed as
        // well: the figure covers one park and one drop.
        s.sm().dropParkedEntries({attempt.entry->seqId}, s.cells());
    }
}

// ---- A whole step: the engine against the same batch decoded plainly

void BM_EngineDecodeStep18(benchmark::State& state) {
    auto& s = setup();
    const Tokens prompt = tokensFrom(2, kKeyTokens);
    s.loadShared(prompt);
    std::vector<TokenSequencePtr> all(s.sm().allSequences.begin(), s.sm().allSequences.end());
    // A placeholder at index 2,000, whose id each step replaces before it decodes.
    for (const auto& q : all) q->append(TWP{0, {}, std::nullopt, std::nullopt});
    static std::int32_t next = 0;  // across runs, so that no step finds its rows cached
    // The statistics are running totals that include earlier loads and benchmarks, so the counters
    // below use the difference between two readings.
    const auto before = s.cells().memory().decodeStats();
    std::chrono::nanoseconds stepTime{0};
    for (auto _ : state) {
        for (const auto& q : all) {
            // After a step, validCount has moved past 2,000 and the cell of the last token must go
            // before another token takes that position. On the first iteration the count is
            // exactly 2,000 and nothing is removed.
            if (q->validCount > kKeyTokens) s.cells().seqRm(q->sequenceIndex, kKeyTokens, -1);
            q->validCount = kKeyTokens;
            // The id is stored twice, in cachedTokenIDs and in the tokenized string, and both must
            // change together. Patching the last entry avoids rebuilding 2,001 tokens per sequence
            // in each step.
            q->cachedTokenIDs.back() = 1000 + (next++ % 50000);
            q->tokenizedString.tokens.back().token = q->cachedTokenIDs.back();
        }
        // stepTime covers decodeActiveSequences alone. The time the benchmark itself reports also
        // includes patching the tokens and pruning.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.sm().decodeActiveSequences(all, s.manager->context, s.manager->batch, s.cells(),
                                                              s.manager->maxBatchSize));
        stepTime += std::chrono::steady_clock::now() - start;
        // At 18 new rows a step, an empty cache passes the limit in the ninth step, with 162 rows.
        // Pruning falls outside stepTime, so it does not count in ownUs.
        if (s.sm().resultCache.count() > 150) s.sm().resultCache.prune(prompt);
    }
    const auto after = s.cells().memory().decodeStats();
    const double steps = static_cast<double>(state.iterations());
    const double decodeUs = std::chrono::duration<double, std::micro>(after.wallTime - before.wallTime).count() / steps;
    // Whole step less the library call, both averaged per step. For example, 5,200 us per step
    // with 5,000 us in llama_decode gives 200 us of own work and a share of 0.04.
    const double ownUs = std::chrono::duration<double, std::micro>(stepTime).count() / steps - decodeUs;
    state.counters["llamaDecodeUs"] = decodeUs;
    // The step's work outside llama_decode, per step and as a share of the decode call.
    state.counters["ownUs"] = ownUs;
    state.counters["ownShareOfDecode"] = decodeUs > 0 ? ownUs / decodeUs : 0;
    // Above 1 when a step needed more than one llama_decode call.
    state.counters["decodeCallsPerStep"] = static_cast<double>(after.calls - before.calls) / steps;
}

// ---- A prefix that every sequence needs

void BM_SharedPrefixStepEngine(benchmark::State& state) {
    auto& s = setup();
    std::uint32_t round = 0;
    std::uint64_t decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the previous round, so that the prefix has to be decoded anew and nothing in the
        // cells can answer for it.
        s.manager->resetMemory();
        const Tokens prefix = tokensFrom(100 + round++, kSharedPrefix);
        std::vector<TokenSequencePtr> all(s.sm().allSequences.begin(), s.sm().allSequences.end());
        for (int i = 0; i < kSequences; ++i) {
            Tokens t = prefix;
            // 128 shared tokens and one of its own for each sequence. Decoding the prefix once
            // comes to 128 + 18 = 146 tokens, against 18 * 129 = 2,322 for the plain reference.
            t.push_back(2000 + i);
            all[static_cast<std::size_t>(i)]->reset(tzsOf(t));
        }
        // Read after the untimed preparation, so that the difference holds the timed step alone.
        const auto tokensBefore = s.cells().memory().decodeStats().tokens;
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.sm().decodeActiveSequences(all, s.manager->context, s.manager->batch, s.cells(),
                                                              s.manager->maxBatchSize));
        decoded += s.cells().memory().decodeStats().tokens - tokensBefore;
    }
    state.counters["tokensDecoded"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
}

// Takes the same prefixes as the engine benchmark, round by round, and decodes each of the 18
// texts from position 0 in a call of its own.
void BM_SharedPrefixOnEverySequencePlain(benchmark::State& state) {
    auto& s = setup();
    std::uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        llama_memory_clear(llama_get_memory(s.plain), true);
        const Tokens prefix = tokensFrom(100 + round++, kSharedPrefix);
        state.ResumeTiming();
        for (int i = 0; i < kSequences; ++i) {
            Tokens t = prefix;
            t.push_back(2000 + i);
            s.plainDecode(t, 0, static_cast<int>(t.size()), i);
        }
    }
    state.counters["tokensDecoded"] = static_cast<double>(kSequences * (kSharedPrefix + 1));
}

// ---- A sequence that returns to parked text: the decode step copies the parked cells

void BM_ParkedFastForwardEngine(benchmark::State& state) {
    auto& s = setup();
    std::uint32_t round = 0;
    std::uint64_t decoded = 0, forwarded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.manager->resetMemory();
        Tokens text = tokensFrom(700 + round++, kParkedText);
        const auto& holder = s.sm().allSequences[0];
        holder->reset(tzsOf(text));
        s.sm().decodeActiveSequences({holder}, s.manager->context, s.manager->batch, s.cells(),
                                     s.manager->maxBatchSize);
        // The text is parked while sequence 0 still holds its cells. Then the live copy is
        // removed, cells and record, so that in the timed step the parked copy is the one source
        // left for those 400 tokens.
        s.sm().parkSequence(*holder, PSE::Kind::recycled, PSE::Origin::searchForkPrefix, Tokens{}, s.cells());
        s.cells().seqRm(0, 0, -1);
        holder->resetToEmpty();
        // One token past the parked text, so there is still a row to compute: 401 tokens, of which
        // 1 is left to decode if all 400 parked ones are copied.
        text.push_back(78);
        // A different sequence from the one that decoded the text, so the cells have to come
        // across from another sequence.
        const auto& again = s.sm().allSequences[5];
        again->reset(tzsOf(text));
        // Sets the counters back after the preparation, so that fastForwardedTokenCount, read
        // after the timed step, belongs to this round.
        s.sm().resetCounters();
        const auto tokensBefore = s.cells().memory().decodeStats().tokens;
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.sm().decodeActiveSequences({again}, s.manager->context, s.manager->batch, s.cells(),
                                                              s.manager->maxBatchSize));
        decoded += s.cells().memory().decodeStats().tokens - tokensBefore;
        forwarded += static_cast<std::uint64_t>(s.sm().fastForwardedTokenCount);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tokensDecoded"] = static_cast<double>(decoded) / n;
    state.counters["tokensFastForwarded"] = static_cast<double>(forwarded) / n;
}

void BM_ParkedTextDecodedAgainPlain(benchmark::State& state) {
    auto& s = setup();
    std::uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        llama_memory_clear(llama_get_memory(s.plain), true);
        Tokens text = tokensFrom(700 + round++, kParkedText);
        text.push_back(78);
        state.ResumeTiming();
        // The same 401 tokens on the same sequence 5, all decoded, since the memory was cleared
        // just before.
        s.plainDecode(text, 0, static_cast<int>(text.size()), 5);
    }
    state.counters["tokensDecoded"] = static_cast<double>(kParkedText + 1);
}

// ---- Returning to earlier text: A, then B that shares its first half, then A again

void BM_ReturnToEarlierTextEngine(benchmark::State& state) {
    auto& s = setup();
    std::uint32_t round = 0;
    std::uint64_t decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.manager->resetMemory();
        s.sm().resultCache.prune(Tokens{});
        const Tokens a = tokensFrom(500 + round, kParkedText);
        // B is the first 200 tokens of A followed by 40 others, 240 in all. The round is advanced
        // only when the edit is drawn, so A and the edit use the same round number, here and in
        // the plain reference.
        Tokens b(a.begin(), a.begin() + kParkedText / 2);
        const Tokens edit = tokensFrom(900 + round++, 40);
        b.insert(b.end(), edit.begin(), edit.end());
        // The way a prompt takes into the engine: choose the live sequence that matches best and
        // how much of it to keep, let parked cells improve on that, then decode the rest.
        // validCount is set after the reset to the length that seeding returned, so the decode
        // starts behind the tokens already in cells.
        const auto load = [&](const Tokens& prompt) {
            s.sm().currentGeneration += 1;
            auto [target, keep] = s.sm().bestMatchingSequence(prompt);
            const auto [seeded, length] = s.manager->seedFromParkedSequence(prompt, target, keep);
            seeded->reset(tzsOf(prompt));
            seeded->validCount = length;
            seeded->lastUsedAt = Date::now();
            s.sm().decodeActiveSequences({seeded}, s.manager->context, s.manager->batch, s.cells(),
                                         s.manager->maxBatchSize);
        };
        load(a);
        // Loading B after A sets up the return: B departs from A after 200 tokens, so A's second
        // half has to come from parked cells or be decoded again.
        load(b);
        Tokens back = a;
        back.push_back(77);  // one token typed on, so the row is not cached
        const auto tokensBefore = s.cells().memory().decodeStats().tokens;
        state.ResumeTiming();
        // The whole load is timed, with matching and seeding, not just the decode.
        load(back);
        decoded += s.cells().memory().decodeStats().tokens - tokensBefore;
    }
    state.counters["tokensDecoded"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
}

void BM_ReturnToEarlierTextPlainPrefixReuse(benchmark::State& state) {
    auto& s = setup();
    llama_memory_t memory = llama_get_memory(s.plain);
    std::uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        llama_memory_clear(memory, true);
        const Tokens a = tokensFrom(500 + round, kParkedText);
        Tokens b(a.begin(), a.begin() + kParkedText / 2);
        const Tokens edit = tokensFrom(900 + round++, 40);
        b.insert(b.end(), edit.begin(), edit.end());
        s.plainDecode(a, 0, kParkedText, 0);
        // Keeps the 200 tokens A and B have in common; B's remaining 40 are then decoded at
        // positions 200 to 239.
        llama_memory_seq_rm(memory, 0, kParkedText / 2, -1);
        s.plainDecode(b, kParkedText / 2, static_cast<int>(b.size()), 0);
        Tokens back = a;
        back.push_back(77);
        state.ResumeTiming();
        // Plain prefix reuse keeps the common prefix and decodes the rest again.
        llama_memory_seq_rm(memory, 0, kParkedText / 2, -1);
        // Decodes positions 200 to 400, which is 201 tokens: A's second half and the one typed on.
        s.plainDecode(back, kParkedText / 2, static_cast<int>(back.size()), 0);
    }
    state.counters["tokensDecoded"] = static_cast<double>(kParkedText / 2 + 1);
}

// The argument is the vocabulary size, and so the length of the row that is converted and stored
// per sequence; two sizes show how the cost grows with it.
BENCHMARK(BM_DecodeStepOwnWork)->Arg(151936)->Arg(262144)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaDecode18)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParkSequence2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineDecodeStep18)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_DecodeStepOwnWork, BM_LlamaDecode18);
QUILLET_BENCH_REFERENCE(BM_ParkSequence2000, BM_LlamaDecode18);
QUILLET_BENCH_REFERENCE(BM_EngineDecodeStep18, BM_LlamaDecode18);

// A fixed count keeps the library from repeating the costly untimed preparation until it has
// gathered enough measured time. Rounds begin at 0 in both benchmarks of a pair, so their first
// rounds use the same texts even where the counts differ.
BENCHMARK(BM_SharedPrefixStepEngine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SharedPrefixOnEverySequencePlain)->Unit(benchmark::kMillisecond)->Iterations(2);
QUILLET_BENCH_REFERENCE(BM_SharedPrefixStepEngine, BM_SharedPrefixOnEverySequencePlain);

BENCHMARK(BM_ParkedFastForwardEngine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParkedTextDecodedAgainPlain)->Unit(benchmark::kMillisecond)->Iterations(5);
QUILLET_BENCH_REFERENCE(BM_ParkedFastForwardEngine, BM_ParkedTextDecodedAgainPlain);

BENCHMARK(BM_ReturnToEarlierTextEngine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReturnToEarlierTextPlainPrefixReuse)->Unit(benchmark::kMillisecond)->Iterations(5);
QUILLET_BENCH_REFERENCE(BM_ReturnToEarlierTextEngine, BM_ReturnToEarlierTextPlainPrefixReuse);

// ---- Memory over a long trace, on the tiny model: counters, equal after 1,000 and 10,000 steps

void BM_MemoryOverATrace(benchmark::State& state) {
    home();
    // A manager of its own on the tiny model, apart from the one in setup(), so the counters
    // describe this trace alone.
    const auto model = bench::loadModelFile(QUILLET_TINY_MODEL_FILE);
    if (!model) {
        state.SkipWithError("no tiny model");
        return;
    }
    GenerationManagerBuilder::Options options;
    options.promptTokens = 96;
    options.completionLength = 20;
    options.parkedCapacity = 40;
    options.threads = 2;
    options.physicalBatch = 64;
    auto manager = GenerationManagerBuilder::build(model, options);
    DTSM& sm = manager->sequenceManager;
    LKCM& cells = *manager->kvCache;
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fixed seed makes the trace repeatable: the 1,000-step run and the 10,000-step run draw
        // the same numbers from the start.
        std::mt19937 random(17);
        std::vector<Tokens> history;
        std::vector<TokenSequencePtr> live;
        for (int step = 0; step < steps; ++step) {
            // A new prompt comes at every eighth step, and also at the step after a failed decode,
            // which leaves no live sequences.
            if (live.empty() || step % 8 == 0) {
                // The condition groups as (history is empty, or an odd draw) ? new text : an
                // earlier one. The first prompt is thus new, and the modulo by history.size() is
                // not reached while the history is empty. Later prompts return to earlier text
                // about half the time, which gives the parked cells something to serve.
                Tokens prompt = history.empty() || random() % 2 ? tokensFrom(static_cast<std::uint32_t>(step), 24)
                                                                : history[random() % history.size()];
                // The minimum matters: a plain resize to 30 would pad a 24-token prompt with
                // zeros.
                prompt.resize(std::min<std::size_t>(prompt.size(), 30));
                history.push_back(prompt);
                if (history.size() > 32) history.erase(history.begin());
                sm.currentGeneration += 1;
                sm.resultCache.prune(prompt);
                auto [target, keep] = sm.bestMatchingSequence(prompt);
                const auto [seeded, length] = manager->seedFromParkedSequence(prompt, target, keep);
                seeded->reset(tzsOf(prompt));
                seeded->validCount = length;
                // A clock made from the step number, so that the order of last use follows the
                // trace and not the speed of the machine.
                seeded->lastUsedAt = Date::fromTimeIntervalSinceReferenceDate(1e6 + step);
                // The other sequences leave the live list but keep their cells and text until a
                // fork takes them over below.
                live = {seeded};
            }
            // Forks at most one sequence per step, up to four live. After a load at step 0 there
            // are two live in that step, three in step 1 and four in step 2; steps 3 to 7 add
            // none.
            if (live.size() < 4) {
                for (const auto& s : sm.allSequences) {
                    if (std::find(live.begin(), live.end(), s) != live.end()) continue;
                    // The order counts: the sequence's old text is parked while its cells exist,
                    // then the cells are removed, and only then are those of live[0] copied in.
                    // Copying first would mix two texts on one sequence.
                    sm.parkSequence(*s, PSE::Kind::recycled, PSE::Origin::searchForkCompletion, live[0]->cachedTokenIDs,
                                    cells);
                    cells.seqRm(s->sequenceIndex, 0, -1);
                    // Copies the valid range only, and the same count goes into the fork's
                    // validCount, so its record claims no more than it has cells for.
                    cells.seqCp(live[0]->sequenceIndex, s->sequenceIndex, 0, live[0]->validCount);
                    s->reset(live[0]->tokenizedString);
                    s->validCount = live[0]->validCount;
                    s->lastUsedAt = Date::fromTimeIntervalSinceReferenceDate(1e6 + step);
                    live.push_back(s);
                    break;
                }
            }
            // Each live sequence gets its own draw, from 300 to 3,299, so forks that began as
            // copies grow apart.
            for (const auto& s : live)
                s->append(TWP{static_cast<std::int32_t>(300 + random() % 3000), {}, std::nullopt, std::nullopt});
            try {
                sm.decodeActiveSequences(live, manager->context, manager->batch, cells, manager->maxBatchSize);
            } catch (const GenerationManager::Error&) {
                // After a failed decode, cells and records may no longer agree. Both are dropped,
                // and the empty live list makes the next step load a prompt; the trace goes on.
                // Other exception types are not caught here.
                manager->resetMemory();
                live.clear();
            }
            if (!history.empty()) sm.resultCache.prune(history.back());
        }
    }
    // Read once the trace is over, so the counters show what is held at the end, not a peak on the
    // way.
    const auto footprint = sm.memoryFootprint();
    state.counters["resultCacheBytes"] = static_cast<double>(footprint.cacheBytes);
    state.counters["resultCacheEntries"] = footprint.cacheEntries;
    state.counters["parkedEntries"] = footprint.parkedEntries;
    std::vector<std::int32_t> parkedIds = PSS::parkedSequenceIds(sm.parkedStore->entries);
    // To be read beside parkedCellBudget, the manager's own figure for parked cells.
    state.counters["parkedCells"] = cells.countCells(parkedIds, {});
    state.counters["parkedCellBudget"] = manager->parkedCellBudget;
    state.counters["ledgerCells"] = static_cast<double>(cells.memory().ledger().usedCells());
}

// One iteration is a whole trace. A second would start on the cells and rows the first one left,
// as the manager is built outside the loop.
BENCHMARK(BM_MemoryOverATrace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
