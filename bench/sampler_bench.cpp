// The token sampler's expansion of one sequence's logits row, as every sequence runs it at
// every search step, against llama.cpp's sampler chain over the same row: logit biases,
// top-k 20 and the distribution sampler, with a grammar sampler holding the typed prefix in
// the constrained case. Vocabularies of 151,936 (the Qwen 2 vocabulary) and 262,144 tokens.
#include <llama.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "generation/constraints/byte_trie.h"
#include "generation/constraints/trie_matcher.h"
#include "generation/token_sampler.h"
#include "platform/concurrency/manual_runtime.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

const std::map<std::string, float> kBiases = {{" the", -1.0f}, {"\n", 0.5f}};
constexpr const char* kPrefix = " hel";

struct Fixture {
    Fixture() {
        const std::filesystem::path vocab = std::filesystem::path(QUILLET_LLAMA_VOCAB_DIR) / "ggml-vocab-qwen2.gguf";
        model = Model::loadVocabularyOnly(vocab);
        tokenizer = std::make_unique<Tokenizer>(model);
        qwen = std::make_unique<TKSP>(*tokenizer, kBiases, nullptr, TKSP::Configuration{},
                                      TKSP::Switches{false, true, true});
        // A larger vocabulary: the Qwen pieces again with a suffix, so that byte groups keep
        // their shape.
        const auto& table = model->tokenBytesTable();
        large.offsets.push_back(0);
        for (std::int32_t t = 0; static_cast<std::int32_t>(large.size()) < 262144; ++t) {
            const auto bytes = table.bytes(t % table.size());
            large.arena.insert(large.arena.end(), bytes.begin(), bytes.end());
            if (t >= table.size()) large.arena.push_back(static_cast<std::uint8_t>('a' + t % 26));
            large.offsets.push_back(static_cast<std::uint32_t>(large.arena.size()));
        }
        TKSP::Vocabulary vocabulary;
        vocabulary.tokenBytes = &large;
        vocabulary.texts.resize(static_cast<std::size_t>(large.size()));
        vocabulary.attributes.assign(static_cast<std::size_t>(large.size()), LLAMA_TOKEN_ATTR_NORMAL);
        big = std::make_unique<TKSP>(vocabulary, std::map<std::string, float>{}, nullptr, TKSP::Configuration{},
                                     TKSP::Switches{false, false, true});
    }

    const TKSP& sampler(std::int64_t n) const { return n == 151936 ? *qwen : *big; }

    ManualRuntime runtime;
    std::shared_ptr<Model> model;
    std::unique_ptr<Tokenizer> tokenizer;
    std::unique_ptr<TKSP> qwen;
    TokenBytesTable large;
    std::unique_ptr<TKSP> big;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Logits shaped like a model's: most low, a few high.
std::vector<float> row(std::size_t n) {
    std::mt19937 rng(42);
    std::normal_distribution<float> logit(-2.0f, 3.0f);
    std::vector<float> values(n);
    for (auto& v : values) v = logit(rng);
    return values;
}

std::vector<Float16> normalized(const std::vector<float>& values, float& maxLogit) {
    maxLogit = *std::max_element(values.begin(), values.end());
    std::vector<Float16> out;
    out.reserve(values.size());
    for (const float v : values) out.emplace_back(v - maxLogit);
    return out;
}

void expand(benchmark::State& state, bool constrained) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const TKSP& sampler = fixture().sampler(state.range(0));
    float maxLogit = 0;
    const auto logits = normalized(row(n), maxLogit);
    TokenSequence sequence(0);
    if (constrained)
        sequence.constraint = SM::make(SI::make({kPrefix}), MCM::partial, MTB::exitAtTerminal, MM::hard(), false);
    std::vector<llama_token_data> buffer(n);
    std::vector<TWP> options;
    for (auto _ : state) {
        options.clear();
        sampler.expandCandidates(buffer, logits, maxLogit, sequence, 5, options);
        benchmark::DoNotOptimize(options.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ExpandCandidates(benchmark::State& state) { expand(state, false); }
void BM_ExpandCandidatesUnderPrefix(benchmark::State& state) { expand(state, true); }

// chain: 0 top-k 20 then the distribution; 1 the same under the grammar; 2 the distribution
// over the whole row, without top-k, which is the part comparable to ours: the search ranks
// by log-probabilities over the whole vocabulary, so every logit takes part in the softmax.
void llamaChain(benchmark::State& state, int chainKind) {
    const bool constrained = chainKind == 1;
    const auto n = static_cast<std::size_t>(state.range(0));
    auto values = row(n);
    std::vector<llama_logit_bias> biases = {{100, -1.0f}, {198, 0.5f}};
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_logit_bias(static_cast<int32_t>(n),
                                                                 static_cast<int32_t>(biases.size()), biases.data()));
    if (constrained)
        llama_sampler_chain_add(
            chain, llama_sampler_init_grammar(fixture().model->vocab(), "root ::= \" hel\" [a-z ]*", "root"));
    if (chainKind != 2) llama_sampler_chain_add(chain, llama_sampler_init_top_k(20));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(1234));
    std::vector<llama_token_data> records(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) records[i] = {static_cast<llama_token>(i), values[i], 0.0f};
        llama_token_data_array view{records.data(), records.size(), -1, false};
        llama_sampler_apply(chain, &view);
        benchmark::DoNotOptimize(view.selected);
    }
    llama_sampler_free(chain);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_LlamaChain(benchmark::State& state) { llamaChain(state, 0); }
void BM_LlamaChainWithGrammar(benchmark::State& state) { llamaChain(state, 1); }
void BM_LlamaChainWholeRowDistribution(benchmark::State& state) { llamaChain(state, 2); }

BENCHMARK(BM_ExpandCandidates)->ArgName("vocabulary")->Arg(151936)->Arg(262144)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaChain)->ArgName("vocabulary")->Arg(151936)->Arg(262144)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaChainWholeRowDistribution)
    ->ArgName("vocabulary")
    ->Arg(151936)
    ->Arg(262144)
    ->Unit(benchmark::kMicrosecond);
// The grammar sampler needs the library's vocabulary: the Qwen 2 one only.
BENCHMARK(BM_ExpandCandidatesUnderPrefix)
    ->ArgName("vocabulary")
    ->Arg(151936)
    ->Arg(262144)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaChainWithGrammar)->ArgName("vocabulary")->Arg(151936)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_ExpandCandidates, BM_LlamaChain);
QUILLET_BENCH_REFERENCE(BM_ExpandCandidatesUnderPrefix, BM_LlamaChainWithGrammar);
// Turned round: above 1 where ours is faster than the chain doing the comparable work.
QUILLET_BENCH_REFERENCE(BM_LlamaChainWholeRowDistribution, BM_ExpandCandidates);

}  // namespace
