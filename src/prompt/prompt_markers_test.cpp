// The chat markers become the model's control tokens when tokenised with special-token
// parsing, on the generated Llama 3 and Qwen 2 test models.
#include <gtest/gtest.h>
#include <llama.h>

#include <string>
#include <vector>

#include "prompt/prompt_template_texts.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Texts = PromptTemplateTexts;

// Owns one llama.cpp model, loaded from the build's fixture directory, for the length of a test.
// Copying is deleted because two owners would free the same pointer twice.
class Model {
public:
    explicit Model(const char* name) {
        // The static initialiser runs once per process, however many models are made. It sets the
        // silent log callback before the backend starts, so that start-up messages are dropped
        // too.
        static const bool backend = [] {
            llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
            llama_backend_init();
            return true;
        }();
        (void)backend;
        const auto path = testing::buildFixturesDir() / "models" / name;
        // A failed load leaves a null pointer here, so each test asserts loaded() before it asks
        // for pieces.
        model_ = llama_model_load_from_file(path.c_str(), llama_model_default_params());
    }
    ~Model() {
        if (model_) llama_model_free(model_);
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    bool loaded() const { return model_ != nullptr; }

    // The pieces of the control tokens the text gives, in order.
    std::vector<std::string> controlPieces(std::string_view text, bool parseSpecial) const {
        const llama_vocab* vocab = llama_model_get_vocab(model_);
        std::vector<llama_token> tokens(text.size() + 8);
        // The first flag is false so that no begin-of-text token is added; that would be a control
        // token the marker itself did not give.
        const int32_t n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                                         static_cast<int32_t>(tokens.size()), false, parseSpecial);
        // llama_tokenize returns a negative count when the buffer is too small; the loop then does
        // not run and the list comes back empty.
        EXPECT_GT(n, 0);
        std::vector<std::string> pieces;
        for (int32_t i = 0; i < n; ++i) {
            if (!(llama_vocab_get_attr(vocab, tokens[i]) & LLAMA_TOKEN_ATTR_CONTROL)) continue;
            char piece[64];
            // The last argument asks for the text of special tokens, which would otherwise come
            // out empty and match no expected piece.
            const int32_t length = llama_token_to_piece(vocab, tokens[i], piece, sizeof piece, 0, true);
            pieces.emplace_back(piece, length > 0 ? length : 0);
        }
        return pieces;
    }

private:
    llama_model* model_ = nullptr;
};

using Pieces = std::vector<std::string>;

TEST(PromptMarkers, Llama3MarkersAreControlTokens) {
    const Model model("tiny-llama3.gguf");
    ASSERT_TRUE(model.loaded());
    // The role names and line breaks in the markers are ordinary tokens, so they do not appear in
    // the expected pieces.
    const std::pair<std::string_view, Pieces> cases[] = {
        {Texts::llama3System, {"<|start_header_id|>", "<|end_header_id|>"}},
        {Texts::llama3Opener, {"<|eot_id|>", "<|start_header_id|>", "<|end_header_id|>"}},
    };
    for (const auto& [marker, pieces] : cases) {
        EXPECT_EQ(model.controlPieces(marker, true), pieces) << marker;
        EXPECT_TRUE(model.controlPieces(marker, false).empty()) << "only special parsing makes them control tokens";
    }
}

TEST(PromptMarkers, ChatMLMarkersAreControlTokens) {
    const Model model("tiny-qwen2.gguf");
    ASSERT_TRUE(model.loaded());
    // The assistant opener closes one turn before it opens the next, so its end marker is expected
    // first.
    const std::pair<std::string_view, Pieces> cases[] = {
        {Texts::chatMLSystem, {"<|im_start|>"}},
        {Texts::chatMLUserTurnSystem, {"<|im_start|>", "<|im_end|>"}},
        {Texts::chatMLUserTurnUser, {"<|im_start|>"}},
        {Texts::chatMLAssistantOpener, {"<|im_end|>", "<|im_start|>"}},
    };
    for (const auto& [marker, pieces] : cases) {
        EXPECT_EQ(model.controlPieces(marker, true), pieces) << marker;
        EXPECT_TRUE(model.controlPieces(marker, false).empty());
    }
}

}  // namespace
}  // namespace quillet
