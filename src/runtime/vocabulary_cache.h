// VocabularyCache: the tables one model's vocabulary gives, each built on first use under the
// model's lock and kept for its life: the bytes of every token (TokenBytesTable), their texts,
// the tokens after which a completion may end, and three levels of break tokens for cuts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct llama_vocab;

namespace quillet {

class Model;

// A token's piece straight from the library: an 8-byte buffer first, then exactly the size the
// library asks for.
std::vector<std::uint8_t> libraryTokenPiece(const llama_vocab* vocab, std::int32_t token, bool special);

// Every token's bytes in one arena with an offset per token: a lookup is two reads and a copy.
struct TokenBytesTable {
    std::vector<std::uint32_t> offsets;  // vocabulary size + 1 entries, offsets[0] == 0
    std::vector<std::uint8_t> arena;

    // Pieces without special rendering, one library call per token.
    static TokenBytesTable build(const llama_vocab* vocab, std::int32_t vocabularySize);
    std::int32_t size() const { return static_cast<std::int32_t>(offsets.size()) - 1; }
    // The token must lie in 0 ..< size().
    std::span<const std::uint8_t> bytes(std::int32_t token) const;
};

struct VocabularyCache {
    std::optional<TokenBytesTable> tokenBytes;
    // The token's bytes as UTF-8 text, empty for no bytes, none when they are not UTF-8.
    std::optional<std::vector<std::optional<std::string>>> tokensToString;
    std::optional<std::set<std::int32_t>> endMarkers;
    std::optional<std::set<std::int32_t>> levelABreaks;  // two consecutive line feeds
    std::optional<std::set<std::int32_t>> levelBBreaks;  // a line feed, not level A
    std::optional<std::set<std::int32_t>> levelCBreaks;  // ".", "?" or "!", neither A nor B

    static constexpr std::uint8_t endMarkerBytes[] = {0x2E, 0x3F, 0x21, 0x0A, 0x5E, 0x3A, 0x3C,
                                                      0x3E, 0x3D, 0x7B, 0x7D, 0x5B, 0x5D};

    // Each returns its field, building it (and what it rests on) when absent. Run them inside
    // the model's vocabularyCache lock.
    const TokenBytesTable& ensureTokenBytes(const llama_vocab* vocab, std::int32_t vocabularySize);
    const std::vector<std::optional<std::string>>& ensureTokensToString(const llama_vocab* vocab,
                                                                        std::int32_t vocabularySize);
    const std::set<std::int32_t>& ensureEndMarkers(const llama_vocab* vocab, std::int32_t vocabularySize);
    const std::set<std::int32_t>& ensureLevelABreaks(const llama_vocab* vocab, std::int32_t vocabularySize);
    const std::set<std::int32_t>& ensureLevelBBreaks(const llama_vocab* vocab, std::int32_t vocabularySize);
    const std::set<std::int32_t>& ensureLevelCBreaks(const llama_vocab* vocab, std::int32_t vocabularySize);

    // The two queries of the sampler's set-up: the lock is held only to obtain the texts.
    static std::vector<std::int32_t> emptyTextTokens(Model& model);
    static std::map<std::string, std::vector<std::int32_t>> tokensForStrings(Model& model,
                                                                             const std::set<std::string>& strings);
};

}  // namespace quillet
