// TokenizerProtocol: what prompt construction and the field tracking hold a tokenizer as, so
// that tests can put a fake in its place. Tokenizer is the real one. The members keep their
// slot order: prompt construction reaches the semantic truncation and the prompt preparation
// through it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "prompt/emoji_completion_type.h"

namespace quillet {

class TC;

class TokenizerProtocol {
public:
    // A prepared prompt: the text the model continues, its tokens, and the text the completion
    // must begin with when trailing tokens were healed. Texts compare as Unicode text
    // (canonically equivalent texts are equal).
    struct PRP {
        std::string prompt;
        std::vector<std::int32_t> promptTokens;
        std::optional<std::string> requiredPrefix;
        EmojiCompletionType completionType;

        friend bool operator==(const PRP& a, const PRP& b);
    };

    // Which end semantic truncation drops: head keeps the end, tail keeps the beginning.
    enum class TruncationMode { head, tail };
    // The cuts prompt construction makes itself, with an ellipsis in the gap.
    enum class HardTruncationMode { head, tail, middle };

    virtual ~TokenizerProtocol() = default;

    virtual std::int32_t vocabularySize() const = 0;
    virtual std::vector<std::int32_t> tokenize(const std::string& text, bool addBosIfApplicable,
                                               bool allowParsingSpecialTokens) = 0;
    virtual std::optional<std::string> detokenize(const std::vector<std::int32_t>& tokens, bool renderSpecialTokens,
                                                  bool dropInvalidUTF8) = 0;
    // Cuts to maxTokens, then moves the cut back to the strongest natural break that keeps more
    // than the preferred share of the budget.
    virtual std::vector<std::int32_t> truncateSemantically(const std::vector<std::int32_t>& tokens,
                                                           std::int64_t maxTokens, TruncationMode mode,
                                                           double preferredUtilization) = 0;
    virtual std::vector<std::uint8_t> tokenBytes(std::int32_t token, bool renderSpecialTokens) = 0;
    // Tokenises the text and heals up to maxHealingTokens trailing tokens of its last word.
    virtual PRP preparePrompt(const std::string& text, std::int64_t maxHealingTokens) = 0;
    virtual std::vector<std::uint8_t> tokenToPiece(std::int32_t token, bool special) = 0;
    virtual std::vector<std::int32_t> tokenizeUncached(const std::string& text, bool addBos, bool allowSpecial) = 0;
    // One of the break-token sets, built on first use: the focus tracking's warm-up asks for it
    // ahead of need and drops the result.
    virtual std::set<std::int32_t> levelBreakTokens() = 0;
    // The library's attribute bits of a token (unknown 1, control 8, ...).
    virtual std::uint32_t tokenAttributes(std::int32_t token) = 0;
    // Whether the token is one of the vocabulary's end markers (built on first use).
    virtual bool isEndMarker(std::int32_t token) = 0;
    // The model's tokenization cache; none for a tokenizer without one.
    virtual TC* tokenizationCache() { return nullptr; }

    // A text of at least Tokenizer::cacheSplitThreshold characters (any text when that is
    // below 1) in two parts: everything before its last line through the cache, the last line
    // with the breaks before it fresh. Other texts, texts without a last line of their own and
    // tokenizers without a cache are tokenised whole, uncached (tokenizer.cpp).
    std::vector<std::int32_t> tokenizeCachingHead(const std::string& text, bool addBos, bool allowSpecial);
};

}  // namespace quillet
