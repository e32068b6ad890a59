// The personalisation table at every sampling step: applyAdjustments for one sequence over a
// full candidate array of 151,936 (Qwen 2) and 262,144 entries at debug level 0, whose time must
// not grow with the vocabulary; and reading a sealed table file of a few megabytes, per
// megabyte. The table is counted from the bench model's tokenisation of a prose text, as the
// trainer counts it (QUILLET_BENCH_MODEL=FILE.gguf for a real model).

#include <llama.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history/personalization_table.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;

using bench::VocabularySetup;

std::string prose() {
    static const std::string kLines[] = {
        "The committee met on Tuesday to review the proposal for the new library wing.",
        "Several members raised concerns about the budget, which had grown by a third since spring.",
        "After a long discussion, they agreed to ask the architects for a revised estimate.",
        "Meanwhile, the reading room will stay open on weekends, with volunteers at the desk.",
        "Questions about the schedule should go to the secretary before the end of the month.",
    };
    std::string text;
    for (int i = 0; i < 40; ++i) text += kLines[i % 5] + " ";
    return text;
}

NB::Counts countsOf(const std::vector<std::int32_t>& tokens) {
    NB::Counts counts;
    for (std::size_t k = 1; k <= 5; ++k) {
        for (std::size_t s = 0; s + k < tokens.size(); ++s) {
            std::vector<std::int32_t> context(tokens.begin() + s, tokens.begin() + s + k);
            ++counts[k][context][tokens[s + k]];
        }
    }
    return counts;
}

struct Setup : VocabularySetup {
    Setup() : VocabularySetup("personalization-bench") {
        tokens = tokenizer->tokenize(prose(), false, false);
        const auto file = NB::encodeEntryBlob(countsOf(tokens), 5, std::nullopt, 3);
        if (!file) std::abort();
        table = NB::readTableFile(*file, std::nullopt, tokenizer->vocabularySize(), 1, home / "unused");
        if (!table) std::abort();
    }
    std::vector<std::int32_t> tokens;
    std::shared_ptr<const NB> table;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Each call extends a different stretch of the prose, so the walk matches at varying depths.
void BM_ApplyAdjustments(benchmark::State& state) {
    auto& s = setup();
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<llama_token_data> candidates(count);
    for (std::size_t i = 0; i < count; ++i) candidates[i] = {static_cast<std::int32_t>(i), 0.0f, 0.0f};
    std::size_t end = 8;
    for (auto _ : state) {
        const std::span<const std::int32_t> context(s.tokens.data(), end);
        s.table->applyAdjustments(context, candidates.data(), count, s.tokenizer.get(), 0.08f, 3, 0.5f, 0.5f);
        end = end + 1 < s.tokens.size() ? end + 1 : 8;
        benchmark::ClobberMemory();
    }
    state.counters["contexts"] = static_cast<double>(s.table->nodesWithContinuations());
}

BENCHMARK(BM_ApplyAdjustments)->Arg(151936)->Arg(262144);

// A table of a few megabytes: the n-grams of random tokens over the whole vocabulary, sealed.
void BM_ReadSealedTableFile(benchmark::State& state) {
    auto& s = setup();
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int32_t> pick(0, s.tokenizer->vocabularySize() - 1);
    std::vector<std::int32_t> tokens(static_cast<std::size_t>(state.range(0)));
    for (auto& t : tokens) t = pick(rng);
    const Bytes key(32, 0x5A);
    const auto file = NB::encodeEntryBlob(countsOf(tokens), 5, key, 3);
    if (!file) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        const auto table = NB::readTableFile(*file, key, s.tokenizer->vocabularySize(), 1, s.home / "unused");
        if (!table) {
            state.SkipWithError("reading failed");
            return;
        }
        benchmark::DoNotOptimize(table.get());
    }
    const auto table = NB::readTableFile(*file, key, s.tokenizer->vocabularySize(), 1, s.home / "unused");
    const std::size_t imageBytes = table ? NB::columnarImage(table->columns()).size() : 0;
    state.counters["file MB"] = static_cast<double>(file->size()) / 1e6;
    state.counters["table MB"] = static_cast<double>(imageBytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file->size()));
}

BENCHMARK(BM_ReadSealedTableFile)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
