// What the engine tests share: a generation manager on a generated tiny model, a plain
// single-sequence context beside it for reference logits, token-state helpers, and a cache
// manager that only records, for the bookkeeping tests. Tests only.
#pragma once

#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "generation/batch_fill.h"
#include "generation/decode_step_state_machine.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "generation/generation_settings.h"
#include "generation/key_value_cache_manager.h"
#include "preferences/preference_observer.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"

namespace quillet::testing {

using Tokens = std::vector<std::int32_t>;

inline TZS tzsOf(std::span<const std::int32_t> tokens) {
    TZS s;
    for (const auto t : tokens) s.tokens.push_back(TWP{t, {}, std::nullopt, std::nullopt});
    return s;
}

// Tokens drawn from the ordinary part of the vocabulary, from a fixed seed.
inline Tokens randomTokens(std::mt19937& random, std::size_t count, std::int32_t low = 300, std::int32_t high = 4000) {
    std::uniform_int_distribution<std::int32_t> pick(low, high);
    Tokens tokens(count);
    for (auto& t : tokens) t = pick(random);
    return tokens;
}

// A cache manager without a library: records the operations and keeps a ledger, so that the
// bookkeeping of parking can be checked on its own.
class RecordingKCM final : public KCM {
public:
    struct Op {
        std::string name;
        std::int32_t a = 0, b = 0, c = 0, d = 0;
        friend bool operator==(const Op&, const Op&) = default;
    };

    llama_context* context() const override { return nullptr; }
    bool hasMemory() const override { return true; }
    void clear() override {
        ops.push_back({"clear"});
        ledger.clear();
    }
    void seqKeep(std::int32_t seq) override {
        ops.push_back({"keep", seq});
        ledger.seqKeep(seq);
    }
    void seqRm(std::int32_t seq, std::int32_t p0, std::int32_t p1) override {
        ops.push_back({"rm", seq, p0, p1});
        ledger.seqRm(seq, p0, p1);
    }
    void seqAdd(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t delta) override {
        ops.push_back({"add", seq, p0, p1, delta});
        ledger.seqAdd(seq, p0, p1, delta);
    }
    void seqCp(std::int32_t source, std::int32_t destination, std::int32_t p0, std::int32_t p1) override {
        ops.push_back({"cp", source, destination, p0, p1});
        ledger.seqCp(source, destination, p0, p1);
    }
    std::int32_t posMin(std::int32_t seq) const override { return ledger.posMin(seq); }
    bool canShift() const override { return true; }
    std::uint32_t usedCells() const override { return static_cast<std::uint32_t>(ledger.usedCells()); }
    std::int64_t countCells(std::span<const std::int32_t> first, std::span<const std::int32_t>) const override {
        return first.empty() ? 0 : static_cast<std::int64_t>(ledger.countCells(first));
    }
    std::int32_t decode(const llama_batch&) override { return -1; }
    const CacheCellCounts* cellCounts() const override { return nullptr; }

    // Cells for a sequence as if its tokens had been decoded.
    void fill(std::int32_t seq, int count) {
        const std::int32_t ids[1] = {seq};
        for (int p = 0; p < count; ++p) ledger.add(p, ids);
    }

    CellLedger ledger{4096, 1};
    std::vector<Op> ops;
};

// A sequence with these tokens whose cells hold the first `valid` of them.
inline void setTokens(TokenSequence& s, std::span<const std::int32_t> tokens, int valid) {
    s.reset(tzsOf(tokens));
    s.validCount = valid;
}

class EngineTest : public RuntimeTest {
protected:
    static constexpr int kPromptTokens = 96;

    void TearDown() override {
        manager_.reset();
        if (reference_) llama_free(reference_);
        GenerationSettings::parkedSequencesEnabledSetting().reset();
        GenerationSettings::parkedSequenceCapacitySetting().reset();
        GenerationSettings::parkedPinCapSetting().reset();
        GenerationSettings::parkedGenerationLimitSetting().reset();
        GenerationSettings::chunkRegroupingEnabled().reset();
        runtime_.runUntilIdle();
    }

    // `biases` stand in the model's description, as a model's logit biases do.
    void build(GenerationManagerBuilder::Options options = {}, const char* modelName = "tiny-llama3",
               std::map<std::string, float> biases = {}) {
        ScopedModelsFolder folder;
        ModelSpec description = specNamed(modelName);
        description.customProperties.biases = std::move(biases);
        model_ = Model::load(description);
        ASSERT_TRUE(model_);
        if (options.promptTokens == 0) options.promptTokens = kPromptTokens;
        options.physicalBatch = 64;
        manager_ = GenerationManagerBuilder::build(model_, options);
        ASSERT_TRUE(manager_);
    }

    DTSM& sm() { return manager_->sequenceManager; }
    LKCM& cells() { return *manager_->kvCache; }
    const TokenSequencePtr& seq(int i) { return sm().allSequences[static_cast<std::size_t>(i)]; }
    std::uint64_t decodeCalls() const { return manager_->kvCache->memory().decodeStats().calls; }
    std::uint64_t decodedTokens() const { return manager_->kvCache->memory().decodeStats().tokens; }

    std::vector<SL> step(const std::vector<TokenSequencePtr>& sequences) {
        return sm().decodeActiveSequences(sequences, manager_->context, manager_->batch, cells(),
                                          manager_->maxBatchSize);
    }

    // Cells for the tokens on one sequence from position 0, past the engine's bookkeeping.
    void decodeDirect(std::int32_t sequence, std::span<const std::int32_t> tokens) {
        llama_batch& b = manager_->batch;
        b.n_tokens = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            appendToBatch(b, manager_->maxBatchSize, tokens[i], static_cast<int>(i), sequence, i + 1 == tokens.size());
        ASSERT_EQ(cells().decode(b), 0);
        b.n_tokens = 0;
    }

    // The raw logits after the tokens, from a fresh decode on a context of its own.
    std::vector<float> freshLogits(std::span<const std::int32_t> tokens) {
        if (!reference_) {
            llama_context_params params = llama_context_default_params();
            params.n_ctx = 1024;
            params.n_batch = 1024;
            params.n_ubatch = 64;
            params.n_seq_max = 1;
            params.n_threads = 1;
            params.n_threads_batch = 1;
            params.type_k = GGML_TYPE_F16;
            params.type_v = GGML_TYPE_F16;
            reference_ = llama_init_from_model(model_->model(), params);
        }
        llama_memory_clear(llama_get_memory(reference_), true);
        llama_batch b = llama_batch_get_one(const_cast<std::int32_t*>(tokens.data()), static_cast<int>(tokens.size()));
        EXPECT_EQ(llama_decode(reference_, b), 0);
        const float* row = llama_get_logits_ith(reference_, -1);
        return std::vector<float>(row, row + sm().vocabularySize);
    }

    // The row equals a fresh decode of the same tokens within half-precision tolerance.
    void expectMatchesFresh(const SL& result, std::span<const std::int32_t> tokens, const std::string& where) {
        const auto fresh = freshLogits(tokens);
        const float freshMax = *std::max_element(fresh.begin(), fresh.end());
        EXPECT_NEAR(result.maxLogit, freshMax, kTolerance) << where;
        int bad = 0;
        for (std::size_t i = 0; i < fresh.size() && bad < 3; ++i) {
            const float got = static_cast<float>((*result.normalizedLogits)[i]);
            const float want = fresh[i] - freshMax;
            if (std::fabs(got - want) > kTolerance + std::fabs(want) * 1e-3f) {
                ADD_FAILURE() << where << ": token " << i << " has " << got << ", fresh " << want;
                ++bad;
            }
        }
    }

    static constexpr float kTolerance = 2e-2f;

    std::shared_ptr<Model> model_;
    std::unique_ptr<GenerationManager> manager_;
    llama_context* reference_ = nullptr;
};

}  // namespace quillet::testing
