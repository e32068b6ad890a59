// The two text-similarity measures on field-sized texts: they run while fields are matched.
#include <zstd.h>

#include <cstdint>
#include <string>

#include "foundation/similarity/compression_based_similarity.h"
#include "foundation/similarity/shingle_fingerprint.h"
#include "support/bench_main.h"

namespace {

// Prose-like text of about `bytes` bytes; `variant` changes every seventh word.
std::string sampleText(std::size_t bytes, int variant = 0) {
    static const char* const kWords[] = {"the",    "report", "figures", "region",  "meeting", "attached", "revised",
                                         "please", "let",    "know",    "whether", "layout",  "works",    "board",
                                         "next",   "week",   "thank",   "you",     "for",     "note"};
    // A fixed linear congruential walk over the words, so shingles rarely repeat.
    std::uint32_t state = 12345;
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        // Unsigned overflow wraps by definition, so every run gets the same words. The state
        // doesn't depend on the variant, so two variants pick the same words in the same order.
        state = state * 1664525u + 1013904223u;
        if (!text.empty()) text += (i % 13 == 0) ? "\n" : " ";
        // The low bits of such a generator repeat quickly, so the pick starts at bit 16. The first
        // state is 87628868, which shifts to 1337 and, modulo 20, gives word 17, "you".
        text += kWords[(state >> 16) % 20];
        // Words 0, 7, 14 and so on get the digits without a space: variant 1 makes the first word
        // "you1".
        if (variant != 0 && i % 7 == 0) text += std::to_string(variant);
    }
    // The loop can overshoot by part of a word. The cut gives variants of one size equal lengths,
    // though the last word may be incomplete.
    text.resize(bytes);
    return text;
}

void BM_SFPBuild(benchmark::State& state) {
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quillet::SFP(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SFPBuild)->ArgName("bytes")->Arg(1024)->Arg(10240);

void BM_SFPSimilarity(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    // Both fingerprints exist before the loop, so the row times the comparison without the
    // building.
    const quillet::SFP a(sampleText(size));
    const quillet::SFP b(sampleText(size, 1));
    for (auto _ : state) benchmark::DoNotOptimize(quillet::SFP::similarity(a, b));
}
BENCHMARK(BM_SFPSimilarity)->ArgName("bytes")->Arg(1024)->Arg(10240);

void BM_CBSSimilarity(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string a = sampleText(size);
    const std::string b = sampleText(size, 1);
    const quillet::CBS cbs({.compressionLevel = 3});
    for (auto _ : state) benchmark::DoNotOptimize(cbs.similarity(a, b, 0.8));
    // Both texts count as input: at 10240 bytes each, an iteration adds 20480.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * state.range(0));
}
BENCHMARK(BM_CBSSimilarity)->ArgName("bytes")->Arg(1024)->Arg(10240);

// The typing-history comparison reuses one context across calls.
void BM_CBSSimilarityReusedContext(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string a = sampleText(size);
    const std::string b = sampleText(size, 1);
    const quillet::CBS cbs({.compressionLevel = 3});
    // Created before the loop and freed after it, so neither step is timed.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    for (auto _ : state) benchmark::DoNotOptimize(cbs.similarity(a, b, 0.8, context));
    ZSTD_freeCCtx(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * state.range(0));
}
BENCHMARK(BM_CBSSimilarityReusedContext)->ArgName("bytes")->Arg(1024)->Arg(10240);
// Both rows register the same sizes, so each size is compared with its own counterpart.
QUILLET_BENCH_REFERENCE(BM_CBSSimilarityReusedContext, BM_CBSSimilarity);

}  // namespace
