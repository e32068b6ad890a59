// Tokenizer: text to tokens and back for one loaded model, over the library's calls with their
// buffer sizing and retry rules. Single-token bytes come from the model's token bytes table, and
// the stable head of a long text (all but its last line) is memoised in the model's
// tokenization cache, so that a prompt whose last line grows per keystroke is not tokenised
// from scratch. No lock of its own; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "runtime/model.h"
#include "runtime/tokenizer_protocol.h"

namespace quillet {

class Tokenizer final : public TokenizerProtocol {
public:
    explicit Tokenizer(std::shared_ptr<Model> model);

    // The character count from which texts are split and their head cached: read once per
    // process (default 200); 0 or below splits every text that has a split point.
    static std::int64_t cacheSplitThreshold();
    static void setCacheSplitThresholdForTesting(std::optional<std::int64_t> threshold);

    const std::shared_ptr<Model>& model() const { return model_; }
    bool shouldKeepGeneratingAfterSentenceEnd() const { return false; }
    std::int32_t vocabularySize() const override { return vocabularySize_; }
    std::int32_t endOfStream() const { return endOfStream_; }
    std::int32_t endOfTurn() const { return endOfTurn_; }

    // Empty when the library refuses the text.
    std::vector<std::int32_t> tokenize(const std::string& text, bool addBosIfApplicable,
                                       bool allowParsingSpecialTokens) override;
    // None for no tokens, a refusal, or (strict) bytes that are not UTF-8; lenient decoding
    // drops what is not UTF-8 and gives none only when nothing is left.
    std::optional<std::string> detokenize(const std::vector<std::int32_t>& tokens, bool renderSpecialTokens,
                                          bool dropInvalidUTF8) override;
    std::vector<std::int32_t> truncateSemantically(const std::vector<std::int32_t>& tokens, std::int64_t maxTokens,
                                                   TruncationMode mode, double preferredUtilization) override;
    std::vector<std::uint8_t> tokenBytes(std::int32_t token, bool renderSpecialTokens) override;
    PRP preparePrompt(const std::string& text, std::int64_t maxHealingTokens) override;
    // How many trailing tokens healing would take off: up to maxHealingTokens, never past a
    // line break, a control or unknown token, an end marker or the token that starts the word.
    std::size_t healableTailLength(std::span<const std::int32_t> tokens, std::int64_t maxHealingTokens);
    // The same bytes without special rendering, as a view of the model's table: no copy.
    std::span<const std::uint8_t> tokenBytesView(std::int32_t token);
    std::vector<std::uint8_t> tokenToPiece(std::int32_t token, bool special) override;
    std::vector<std::int32_t> tokenizeUncached(const std::string& text, bool addBos, bool allowSpecial) override;
    std::set<std::int32_t> levelBreakTokens() override;
    std::uint32_t tokenAttributes(std::int32_t token) override;
    bool isEndMarker(std::int32_t token) override;
    TC* tokenizationCache() override;

    // The same library call with a given slot count: lets tests see a refusal.
    std::vector<std::int32_t> tokenizeWithCapacity(const std::string& text, bool addBos, bool allowSpecial,
                                                   std::int64_t capacity);
    // Library tokenisations made by this tokenizer (the split-and-cache rules' seam).
    std::uint64_t libraryTokenizeCalls() const { return libraryTokenizeCalls_.load(std::memory_order_relaxed); }

private:
    const llama_vocab* vocab() const;

    std::shared_ptr<Model> model_;
    std::int32_t vocabularySize_;
    std::int32_t endOfStream_;
    std::int32_t endOfTurn_;
    std::atomic<std::uint64_t> libraryTokenizeCalls_{0};
};

}  // namespace quillet
