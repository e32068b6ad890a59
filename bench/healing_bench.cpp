// Prompt preparation on the path every keystroke takes, against plain llama_tokenize of the same
// text in the same program: a document of about 6,900 characters whose last line grows, with
// the tokenization cache and the vocabulary tables warm. And semantic truncation of 2,000
// tokens to 1,000, cut at a paragraph break, a line break, a sentence end or by the fallback.
//
// The vocabulary is the bench model's (QUILLET_BENCH_MODEL=FILE.gguf for a real model).

#include <llama.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

bench::VocabularySetup& setup() {
    static bench::VocabularySetup instance("healing-bench");
    return instance;
}

std::string documentHead() { return bench::documentHead(6800); }

// The caret's line, one character further on each call; it always ends inside a word or
// after a space, as typing does.
std::string typedLine(std::int64_t call) {
    static const std::string kLine = "We will meet again next week to decide how the extra costs can be covered by the";
    return kLine.substr(0, 1 + static_cast<std::size_t>(call % 80));
}

void BM_PreparePromptPerKeystroke(benchmark::State& state) {
    auto& s = setup();
    const std::string head = documentHead();
    for (int i = 0; i < 80; ++i) s.tokenizer->preparePrompt(head + typedLine(i), 5);  // warm caches
    std::int64_t call = 0;
    std::size_t healed = 0;
    for (auto _ : state) {
        const auto prepared = s.tokenizer->preparePrompt(head + typedLine(call++), 5);
        healed += prepared.requiredPrefix ? 1 : 0;
        benchmark::DoNotOptimize(prepared.promptTokens.data());
    }
    state.counters["characters"] = static_cast<double>(head.size() + 40);
    state.counters["healed"] = benchmark::Counter(static_cast<double>(healed), benchmark::Counter::kAvgIterations);
}

void BM_LlamaTokenizeSameText(benchmark::State& state) {
    bench::tokenizeWithLibrary(state, setup().model->vocab(), documentHead(), typedLine);
}

BENCHMARK(BM_PreparePromptPerKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaTokenizeSameText)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_PreparePromptPerKeystroke, BM_LlamaTokenizeSameText);

std::int32_t single(Tokenizer& tokenizer, const std::string& text) {
    const auto tokens = tokenizer.tokenize(text, false, false);
    if (tokens.size() != 1) std::abort();
    return tokens[0];
}

// 2,000 word tokens cut to their first 1,000 at 0.85, with one break where the argument says:
// 0 a paragraph break past the share, 1 a line break, 2 a sentence end, 3 only breaks too early
// (the fallback after three full scans).
void BM_TruncateSemantically(benchmark::State& state) {
    auto& s = setup();
    Tokenizer& tokenizer = *s.tokenizer;
    std::vector<std::int32_t> tokens(2000, single(tokenizer, " the"));
    const std::int32_t breaks[] = {single(tokenizer, "\n\n"), single(tokenizer, "\n"), single(tokenizer, ".")};
    if (state.range(0) < 3) {
        tokens[940] = breaks[state.range(0)];
    } else {
        tokens[100] = breaks[0];
        tokens[200] = breaks[2];
    }
    tokenizer.truncateSemantically(tokens, 1000, Tokenizer::TruncationMode::tail, 0.85);  // builds the sets
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tokenizer.truncateSemantically(tokens, 1000, Tokenizer::TruncationMode::tail, 0.85).data());
    }
}

BENCHMARK(BM_TruncateSemantically)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
