// A tokenizer stand-in for tests that must know every token: one token per byte of the text,
// the byte's value; "<s>" as the beginning of a sequence is -1. It counts its calls and the
// warm-up's. Tests only.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/tokenizer_protocol.h"

namespace quillet::testing {

// Maps text to tokens byte by byte, so a test can write down the expected tokens itself. The
// tokenizing, prompt and piece methods rest on the same byte mapping and therefore agree with each
// other. The two counters are the object's only state; no result depends on them.
class FakeTokenizer final : public TokenizerProtocol {
public:
    static constexpr std::int32_t kBos = -1;

    static std::vector<std::int32_t> bytes(const std::string& text) {
        std::vector<std::int32_t> tokens;
        // The unsigned type keeps bytes above 127 in 128 to 255; as negative values, 0xFF would
        // equal kBos.
        for (unsigned char c : text) tokens.push_back(c);
        return tokens;
    }

    std::int32_t vocabularySize() const override { return 256; }
    std::vector<std::int32_t> tokenize(const std::string& text, bool addBosIfApplicable, bool) override {
        // Calls through tokenizeUncached are counted here too, while preparePrompt uses bytes
        // directly and is not counted.
        ++tokenizeCalls;
        std::vector<std::int32_t> tokens;
        if (addBosIfApplicable) tokens.push_back(kBos);
        const auto body = bytes(text);
        tokens.insert(tokens.end(), body.begin(), body.end());
        return tokens;
    }
    std::optional<std::string> detokenize(const std::vector<std::int32_t>& tokens, bool, bool) override {
        std::string text;
        // Skips kBos and other values outside a byte, so text tokenized with a beginning token
        // comes back unchanged.
        for (std::int32_t t : tokens)
            if (t >= 0 && t < 256) text.push_back(static_cast<char>(t));
        return text;
    }
    std::vector<std::int32_t> truncateSemantically(const std::vector<std::int32_t>& tokens, std::int64_t maxTokens,
                                                   TruncationMode mode, double) override {
        if (static_cast<std::int64_t>(tokens.size()) <= maxTokens) return tokens;
        // A negative limit becomes 0 and gives an empty result, as a negative offset would point
        // outside the vector.
        const auto keep = static_cast<std::ptrdiff_t>(maxTokens < 0 ? 0 : maxTokens);
        // For tokens a b c d and a limit of 2, tail keeps a b, and any other mode keeps c d.
        if (mode == TruncationMode::tail) return {tokens.begin(), tokens.begin() + keep};
        return {tokens.end() - keep, tokens.end()};
    }
    std::vector<std::uint8_t> tokenBytes(std::int32_t token, bool) override {
        // kBos therefore has no bytes, here and in tokenToPiece.
        if (token < 0 || token > 255) return {};
        return {static_cast<std::uint8_t>(token)};
    }
    PRP preparePrompt(const std::string& text, std::int64_t) override {
        // The tokens carry no beginning token, unlike those from tokenize when it is asked for
        // one.
        return PRP{text, bytes(text), std::nullopt, EmojiCompletionType{}};
    }
    std::vector<std::uint8_t> tokenToPiece(std::int32_t token, bool special) override {
        return tokenBytes(token, special);
    }
    std::vector<std::int32_t> tokenizeUncached(const std::string& text, bool addBos, bool allowSpecial) override {
        return tokenize(text, addBos, allowSpecial);
    }
    std::set<std::int32_t> levelBreakTokens() override {
        ++warmUps;
        return {'\n', '.'};
    }
    // Byte tokens are all normal text, none ends the output.
    std::uint32_t tokenAttributes(std::int32_t) override { return 4; }
    bool isEndMarker(std::int32_t) override { return false; }

    // Atomic, so the counts stay exact when calls come from several threads.
    std::atomic<int> tokenizeCalls{0};
    std::atomic<int> warmUps{0};
};

}  // namespace quillet::testing
