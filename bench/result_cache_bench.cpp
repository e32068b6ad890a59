// The result cache is consulted before every decode and stored after it; the chunk planners
// and the shift plan run at every prompt load; the emoji matcher once per candidate token.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "generation/constraints/trie_matcher.h"
#include "generation/result_cache.h"
#include "generation/shift_plan.h"
#include "platform/concurrency/manual_runtime.h"
#include "prompt/prompt_coordinator.h"
#include "support/bench_main.h"

namespace {

using Tokens = std::vector<std::int32_t>;

constexpr int kVocabulary = 151936;
constexpr std::size_t kKeyLength = 2000;

Tokens randomTokens(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> token(0, kVocabulary - 1);
    Tokens tokens(n);
    for (auto& t : tokens) t = token(rng);
    return tokens;
}

std::vector<float> logitsRow(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> logit(-2.0f, 3.0f);
    std::vector<float> row(kVocabulary);
    for (auto& v : row) v = logit(rng);
    return row;
}

// Entries of about 2,000 tokens on the prompt's path, as a search leaves them: prefixes of the
// prompt and the prompt with generated tokens after it.
void fill(quillet::SC& cache, const Tokens& prompt, const std::vector<float>& row, std::size_t entries) {
    for (std::size_t i = 0; i < entries; ++i) {
        Tokens key;
        if (i % 2 == 0) {
            key.assign(prompt.begin(), prompt.end() - static_cast<std::ptrdiff_t>(1 + i));
        } else {
            key = prompt;
            for (std::size_t k = 0; k <= i; ++k) key.push_back(static_cast<std::int32_t>(k));
        }
        cache.store(row.data(), row.size(), key, static_cast<std::int64_t>(i));
    }
}

void BM_SCLookup(benchmark::State& state) {
    quillet::ManualRuntime runtime;
    quillet::SC cache(kVocabulary);
    const Tokens prompt = randomTokens(kKeyLength, 1);
    const auto row = logitsRow(2);
    fill(cache, prompt, row, 199);
    cache.store(row.data(), row.size(), prompt, 0);
    std::int64_t generation = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cache.lookup(prompt, ++generation));
}
BENCHMARK(BM_SCLookup);

void BM_SCLookupMiss(benchmark::State& state) {
    quillet::ManualRuntime runtime;
    quillet::SC cache(kVocabulary);
    const Tokens prompt = randomTokens(kKeyLength, 1);
    const auto row = logitsRow(2);
    fill(cache, prompt, row, 200);
    for (auto _ : state) benchmark::DoNotOptimize(cache.lookup(prompt, 1));
}
BENCHMARK(BM_SCLookupMiss);

// A whole-vocabulary row converted to half precision under a 2,000-token key.
void BM_SCStore(benchmark::State& state) {
    quillet::ManualRuntime runtime;
    quillet::SC cache(kVocabulary);
    const Tokens prompt = randomTokens(kKeyLength, 1);
    const auto row = logitsRow(2);
    for (auto _ : state) benchmark::DoNotOptimize(cache.store(row.data(), row.size(), prompt, 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kVocabulary);
}
BENCHMARK(BM_SCStore);

void BM_SCPrune200(benchmark::State& state) {
    quillet::ManualRuntime runtime;
    quillet::SC cache(kVocabulary);
    const Tokens prompt = randomTokens(kKeyLength, 1);
    const auto row = logitsRow(2);
    fill(cache, prompt, row, 200);
    // All on the path: nothing goes, so every run does the whole ordering.
    for (auto _ : state) cache.prune(prompt);
    state.counters["entries"] = static_cast<double>(cache.count());
}
BENCHMARK(BM_SCPrune200);

// A prompt of 2,000 tokens whose middle blocks moved: the new prompt swaps two 300-token
// blocks and inserts 40 new tokens.
struct MovedPrompt {
    Tokens cached = randomTokens(2000, 5);
    Tokens fresh;
    MovedPrompt() {
        const auto at = [&](std::size_t i) { return cached.begin() + static_cast<std::ptrdiff_t>(i); };
        fresh.insert(fresh.end(), at(0), at(400));
        const Tokens inserted = randomTokens(40, 6);
        fresh.insert(fresh.end(), inserted.begin(), inserted.end());
        fresh.insert(fresh.end(), at(1000), at(1300));
        fresh.insert(fresh.end(), at(400), at(1000));
        fresh.insert(fresh.end(), at(1300), at(2000));
    }
};

void BM_ChunkContentIndex(benchmark::State& state) {
    const MovedPrompt p;
    const int n = static_cast<int>(p.fresh.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            quillet::PromptCoordinator::chunkContentIndex(p.fresh, p.cached, static_cast<int>(p.cached.size()), n, n));
    }
}
BENCHMARK(BM_ChunkContentIndex);

void BM_KSPMake(benchmark::State& state) {
    const MovedPrompt p;
    const int n = static_cast<int>(p.fresh.size());
    const auto segments =
        quillet::PromptCoordinator::chunkContentIndex(p.fresh, p.cached, static_cast<int>(p.cached.size()), n, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillet::KSP::make(segments, static_cast<int>(p.cached.size()), n));
    }
    state.counters["segments"] = static_cast<double>(segments.size());
}
BENCHMARK(BM_KSPMake);

// Emoji-sized index: a few thousand UTF-8 entries of 4 to 25 bytes, as the emoji lists hold.
std::vector<std::string> emojiLikeEntries() {
    std::vector<std::string> entries;
    const auto utf8 = [](std::uint32_t c) {
        std::string s;
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
        return s;
    };
    for (std::uint32_t c = 0x1F300; c < 0x1FA00; ++c) entries.push_back(utf8(c));
    for (std::uint32_t c = 0x1F466; c < 0x1F4A0; ++c) {
        for (std::uint32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone) {
            entries.push_back(utf8(c) + utf8(tone) + "\xE2\x80\x8D" + utf8(0x1F4BB));
        }
    }
    return entries;
}

void BM_SMMatchingPerToken(benchmark::State& state) {
    const auto entries = emojiLikeEntries();
    const auto matcher = quillet::SM::make(quillet::SI::make(entries), quillet::MCM::partial,
                                           quillet::MTB::exitAtTerminal, quillet::MM::hard(), false);
    std::size_t next = 0;
    std::int64_t tokens = 0;
    for (auto _ : state) {
        const std::string& entry = entries[next++ % entries.size()];
        quillet::TMPtr m = matcher;
        // Tokens of three bytes, as a tokenizer splits emoji.
        for (std::size_t at = 0; at < entry.size() && m; at += 3, ++tokens) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(entry.data()) + at;
            const quillet::MR r = m->matching(std::span(p, std::min<std::size_t>(3, entry.size() - at)));
            const auto* remaining = r.asRemainingMatcher();
            m = remaining ? remaining->matcher : nullptr;
        }
    }
    state.SetItemsProcessed(tokens);
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_SMMatchingPerToken);

}  // namespace
