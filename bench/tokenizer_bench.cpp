// The tokenizer on the paths every keystroke takes, each against plain llama.cpp in the same
// program: tokenising a long prompt whose last line grows (the head comes from the cache)
// against llama_tokenize of the whole text, a cold call, single-token bytes from the table
// against llama_token_to_piece, and the table's build for three vocabularies.
//
// The vocabulary is the bench model's (QUILLET_BENCH_MODEL=FILE.gguf for a real model).

#include <llama.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/concurrency/threaded_runtime.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;

std::filesystem::path vocabularyPath(const char* name) {
    return std::filesystem::path(QUILLET_LLAMA_VOCAB_DIR) / (std::string("ggml-vocab-") + name + ".gguf");
}

bench::VocabularySetup& setup() {
    static bench::VocabularySetup instance("tokenizer-bench");
    return instance;
}

std::string documentHead() { return bench::documentHead(6800); }

// The caret's line, typed one character further on each call (and starting again after 80).
std::string typedLine(std::int64_t call) {
    static const std::string kLine = "We will meet again next week to decide how the extra costs can be covered by the";
    return kLine.substr(0, static_cast<std::size_t>(call % 80));
}

void BM_TokenizerTokenizeGrowingLine(benchmark::State& state) {
    auto& s = setup();
    const std::string head = documentHead();
    s.tokenizer->tokenize(head + typedLine(0), false, false);  // warm head
    std::int64_t call = 1;
    for (auto _ : state) benchmark::DoNotOptimize(s.tokenizer->tokenize(head + typedLine(call++), false, false));
    state.counters["characters"] = static_cast<double>(head.size() + 40);
}

void BM_LlamaTokenizeWholeText(benchmark::State& state) {
    bench::tokenizeWithLibrary(state, setup().model->vocab(), documentHead(), typedLine, 1);
}

// Every call has a head the cache has not seen: the first call after the text before the caret changed.
void BM_TokenizerTokenizeCold(benchmark::State& state) {
    auto& s = setup();
    std::string head = documentHead();
    std::int64_t call = 0;
    for (auto _ : state) {
        head[0] = static_cast<char>('A' + call % 26);
        head[1] = static_cast<char>('a' + (call / 26) % 26);
        head[2] = static_cast<char>('a' + (call / 676) % 26);
        benchmark::DoNotOptimize(s.tokenizer->tokenize(head + typedLine(call++), false, false));
    }
}

BENCHMARK(BM_TokenizerTokenizeGrowingLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizerTokenizeCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaTokenizeWholeText)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_TokenizerTokenizeGrowingLine, BM_LlamaTokenizeWholeText);
QUILLET_BENCH_REFERENCE(BM_TokenizerTokenizeCold, BM_LlamaTokenizeWholeText);

std::vector<std::int32_t> randomTokens(std::int32_t vocabularySize) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> pick(0, vocabularySize - 1);
    std::vector<std::int32_t> tokens(4096);
    for (auto& t : tokens) t = pick(rng);
    return tokens;
}

void BM_TokenizerTokenBytes(benchmark::State& state) {
    auto& s = setup();
    const auto tokens = randomTokens(s.tokenizer->vocabularySize());
    s.tokenizer->tokenBytes(0, false);  // the table is built once, outside the timing
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.tokenizer->tokenBytes(tokens[i++ & 4095], false));
}

void BM_LlamaTokenToPiece(benchmark::State& state) {
    auto& s = setup();
    const auto tokens = randomTokens(s.tokenizer->vocabularySize());
    const llama_vocab* vocab = s.model->vocab();
    char piece[256];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(llama_token_to_piece(vocab, tokens[i++ & 4095], piece, sizeof piece, 0, false));
    }
}

// The view the sampler and the prompt builder read without a copy.
void BM_TokenizerTokenBytesView(benchmark::State& state) {
    auto& s = setup();
    const auto tokens = randomTokens(s.tokenizer->vocabularySize());
    s.tokenizer->tokenBytes(0, false);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.tokenizer->tokenBytesView(tokens[i++ & 4095]).data());
}

// What a caller that keeps the bytes pays with the library alone: the piece into its own array.
void BM_LlamaTokenToPieceOwned(benchmark::State& state) {
    auto& s = setup();
    const auto tokens = randomTokens(s.tokenizer->vocabularySize());
    const llama_vocab* vocab = s.model->vocab();
    std::size_t i = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> piece(8);
        const std::int32_t n =
            llama_token_to_piece(vocab, tokens[i++ & 4095], reinterpret_cast<char*>(piece.data()), 8, 0, false);
        piece.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        benchmark::DoNotOptimize(piece.data());
    }
}

BENCHMARK(BM_TokenizerTokenBytes);
BENCHMARK(BM_TokenizerTokenBytesView);
BENCHMARK(BM_LlamaTokenToPiece);
BENCHMARK(BM_LlamaTokenToPieceOwned);
QUILLET_BENCH_REFERENCE(BM_TokenizerTokenBytes, BM_LlamaTokenToPieceOwned);
QUILLET_BENCH_REFERENCE(BM_TokenizerTokenBytesView, BM_LlamaTokenToPiece);

void BM_TokenBytesTableBuild(benchmark::State& state, const char* vocabulary) {
    setup();
    const auto model = Model::loadVocabularyOnly(vocabularyPath(vocabulary));
    if (!model) {
        state.SkipWithError("vocabulary file missing");
        return;
    }
    const std::int32_t size = llama_vocab_n_tokens(model->vocab());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const TokenBytesTable table = TokenBytesTable::build(model->vocab(), size);
        bytes = table.arena.size() + table.offsets.size() * sizeof(std::uint32_t);
        benchmark::DoNotOptimize(table.arena.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["tokens"] = size;
}

BENCHMARK_CAPTURE(BM_TokenBytesTableBuild, llama3, "llama-bpe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TokenBytesTableBuild, qwen2, "qwen2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TokenBytesTableBuild, gemma, "gemma-4")->Unit(benchmark::kMillisecond);

}  // namespace
