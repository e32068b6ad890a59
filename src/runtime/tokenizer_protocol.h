// TokenizerProtocol: what prompt construction and the field tracking hold a tokenizer as, so
// that tests can put a fake in its place. Tokenizer is the real one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet {

class TokenizerProtocol {
public:
    virtual ~TokenizerProtocol() = default;

    virtual std::int32_t vocabularySize() const = 0;
    virtual std::vector<std::int32_t> tokenize(const std::string& text, bool addBosIfApplicable,
                                               bool allowParsingSpecialTokens) = 0;
    virtual std::optional<std::string> detokenize(const std::vector<std::int32_t>& tokens, bool renderSpecialTokens,
                                                  bool dropInvalidUTF8) = 0;
    // The semantic truncation of prompt sections comes here, with the prompt preparation
    // after tokenBytes; both arrive with token healing.
    virtual std::vector<std::uint8_t> tokenBytes(std::int32_t token, bool renderSpecialTokens) = 0;
    virtual std::vector<std::uint8_t> tokenToPiece(std::int32_t token, bool special) = 0;
    virtual std::vector<std::int32_t> tokenizeUncached(const std::string& text, bool addBos, bool allowSpecial) = 0;
    // One of the break-token sets, built on first use: the focus tracking's warm-up asks for it
    // ahead of need and drops the result.
    virtual std::set<std::int32_t> levelBreakTokens() = 0;
};

}  // namespace quillet
