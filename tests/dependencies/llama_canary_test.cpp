// llama.cpp links and runs: a generated model loads, tokenises, decodes and is deterministic.
#include <gtest/gtest.h>
#include <llama.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

// Pairs backend start and release. The empty log callback is installed first, so messages from the
// start itself are dropped too.
struct Backend {
    Backend() {
        llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        llama_backend_init();
    }
    ~Backend() { llama_backend_free(); }
};

// Returns the most likely next token, or -1 if no context could be made. Each call builds a fresh
// context, so nothing cached from an earlier call can influence the result.
llama_token greedyNext(llama_model* model, const std::vector<llama_token>& tokens) {
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = 256;
    cp.n_batch = 256;
    // One thread for decoding and for batches: the suite runs many model tests side by side.
    cp.n_threads = 1;
    cp.n_threads_batch = 1;
    llama_context* ctx = llama_init_from_model(model, cp);
    EXPECT_NE(ctx, nullptr);
    if (!ctx) return -1;
    // The batch takes a non-const pointer and refers to this storage, so the copy must live until
    // decoding is done.
    std::vector<llama_token> input = tokens;
    llama_batch batch = llama_batch_get_one(input.data(), static_cast<int32_t>(input.size()));
    EXPECT_EQ(llama_decode(ctx, batch), 0);
    // Index -1 picks the last token's logits. They belong to the context, so they are read before
    // it is freed.
    const float* logits = llama_get_logits_ith(ctx, -1);
    const int32_t nVocab = llama_vocab_n_tokens(llama_model_get_vocab(model));
    llama_token best = 0;
    for (llama_token t = 1; t < nVocab; ++t) {
        // The strict comparison lets the lowest id win a tie.
        if (logits[t] > logits[best]) best = t;
    }
    llama_free(ctx);
    return best;
}

TEST(LlamaCanary, LoadsTokenisesDecodesDeterministically) {
    // Static, so it is started once and released at exit, after the models below are freed.
    static Backend backend;
    for (const char* name : {"tiny-llama3.gguf", "tiny-qwen2.gguf"}) {
        SCOPED_TRACE(name);
        const auto path = quillet::testing::buildFixturesDir() / "models" / name;
        llama_model_params mp = llama_model_default_params();
        llama_model* model = llama_model_load_from_file(path.c_str(), mp);
        ASSERT_NE(model, nullptr) << path;

        const llama_vocab* vocab = llama_model_get_vocab(model);
        const std::string text = "The quick brown fox jumps over the lazy dog.";
        std::vector<llama_token> tokens(64);
        const int32_t n = llama_tokenize(vocab, text.c_str(), static_cast<int32_t>(text.size()), tokens.data(),
                                         static_cast<int32_t>(tokens.size()), /*add_special=*/false,
                                         /*parse_special=*/false);
        // A buffer that is too small gives a negative count, which this catches before the resize.
        ASSERT_GT(n, 5);
        ASSERT_LT(n, static_cast<int32_t>(text.size()));  // a real BPE merges characters
        tokens.resize(n);

        std::string back;
        for (llama_token t : tokens) {
            char piece[64];
            const int32_t len = llama_token_to_piece(vocab, t, piece, sizeof piece, 0, false);
            ASSERT_GT(len, 0);
            // The piece is not null-terminated, so its length is passed along.
            back.append(piece, len);
        }
        EXPECT_EQ(back, text);

        const llama_token first = greedyNext(model, tokens);
        const llama_token second = greedyNext(model, tokens);
        // Rejects the -1 that a failed context returns; two such failures would otherwise compare
        // equal.
        EXPECT_GE(first, 0);
        EXPECT_EQ(first, second);
        llama_model_free(model);
    }
}

}  // namespace
