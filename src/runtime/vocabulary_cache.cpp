/*
 * Builds a vocabulary's lookup tables on demand, one resting on another: the library's pieces fill
 * a byte arena, the bytes become texts, and the texts are searched for break tokens, while the end
 * markers come straight from the bytes. Each ensure method fills a local container and stores it
 * only when complete, so a field that is set is a finished table. These methods take no lock
 * themselves and rely on the caller to hold the model's. The static queries take it through
 * tokenTexts and then work on a copy.
 */
#include "runtime/vocabulary_cache.h"

#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "runtime/model.h"

namespace quillet {

namespace {

using Steady = std::chrono::steady_clock;

// The start comes from the steady clock, so an adjustment of the wall clock cannot distort the
// duration.
void logBuilt(std::string_view table, Steady::time_point start) {
    Log::log(LogLevel::info, [&] {
        const auto ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
        return "Built " + std::string(table) + " in " + std::to_string(ms) + " ms";
    });
}

// Stops the process in every build type, unlike assert, so code after a check may rely on the
// condition.
[[noreturn]] void fatal(const char* why) {
    Log::log(LogLevel::fault, why);
    std::abort();
}

bool containsAny(const std::string& text, std::string_view characters) {
    return text.find_first_of(characters) != std::string::npos;
}

}  // namespace

std::vector<std::uint8_t> libraryTokenPiece(const llama_vocab* vocab, std::int32_t token, bool special) {
    if (!vocab) fatal("token piece without a vocabulary");
    std::vector<std::uint8_t> buffer(8, 0);
    // A negative result is the size the piece needs, negated: -17 asks for 17 bytes. Zero is a
    // valid answer and gives an empty vector.
    const std::int32_t n = llama_token_to_piece(vocab, token, reinterpret_cast<char*>(buffer.data()), 8, 0, special);
    if (n >= 0) {
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
    // Widened before the negation, since negating the smallest 32-bit value would overflow.
    buffer.assign(static_cast<std::size_t>(-static_cast<std::int64_t>(n)), 0);
    (void)llama_token_to_piece(vocab, token, reinterpret_cast<char*>(buffer.data()),
                               static_cast<std::int32_t>(buffer.size()), 0, special);
    return buffer;
}

// Lays the pieces end to end and notes where each begins. Pieces "a", "" and "bcd" give the arena
// "abcd" and the offsets 0, 1, 1, 4; equal neighbours mean a token without bytes.
TokenBytesTable TokenBytesTable::build(const llama_vocab* vocab, std::int32_t vocabularySize) {
    if (vocabularySize < 0) fatal("negative vocabulary size");
    // A null vocabulary is accepted for size 0, because the loop then never reaches the library.
    if (!vocab && vocabularySize > 0) fatal("token bytes without a vocabulary");
    const auto start = Steady::now();
    const auto n = static_cast<std::size_t>(vocabularySize);
    TokenBytesTable table;
    table.offsets.reserve(n + 1);
    table.arena.reserve(8 * n);
    char buffer[8];
    std::vector<std::uint8_t> large;
    for (std::int32_t t = 0; t < vocabularySize; ++t) {
        // Offsets have 32 bits. Past that limit the cast would wrap and point a token at the bytes
        // of an earlier one.
        if (table.arena.size() > std::numeric_limits<std::uint32_t>::max()) fatal("token bytes beyond 4 GiB");
        table.offsets.push_back(static_cast<std::uint32_t>(table.arena.size()));
        // The stack buffer spares an allocation for each token; only pieces over 8 bytes go
        // through libraryTokenPiece, at the cost of two further calls.
        const std::int32_t got = llama_token_to_piece(vocab, t, buffer, sizeof buffer, 0, false);
        if (got >= 0) {
            table.arena.insert(table.arena.end(), buffer, buffer + got);
        } else {
            large = libraryTokenPiece(vocab, t, false);
            table.arena.insert(table.arena.end(), large.begin(), large.end());
        }
    }
    // The loop checks the size before each append, so the last piece needs a check of its own.
    if (table.arena.size() > std::numeric_limits<std::uint32_t>::max()) fatal("token bytes beyond 4 GiB");
    // The closing offset lets bytes() read offsets[t + 1] for the last token too.
    table.offsets.push_back(static_cast<std::uint32_t>(table.arena.size()));
    logBuilt("token bytes table", start);
    return table;
}

// Returns a view into the arena, valid only while the table lives unchanged. With offsets 0, 1, 1,
// 4, token 2 starts at 1 and has 4 - 1 = 3 bytes.
std::span<const std::uint8_t> TokenBytesTable::bytes(std::int32_t token) const {
    if (token < 0 || token >= size()) fatal("token outside the vocabulary");
    const auto t = static_cast<std::size_t>(token);
    return std::span<const std::uint8_t>(arena).subspan(offsets[t], offsets[t + 1] - offsets[t]);
}

const TokenBytesTable& VocabularyCache::ensureTokenBytes(const llama_vocab* vocab, std::int32_t vocabularySize) {
    // The arguments count only for the first build; later calls return the stored table whatever
    // they pass.
    if (!tokenBytes) tokenBytes = TokenBytesTable::build(vocab, vocabularySize);
    return *tokenBytes;
}

const std::vector<std::optional<std::string>>& VocabularyCache::ensureTokensToString(const llama_vocab* vocab,
                                                                                     std::int32_t vocabularySize) {
    if (tokensToString) return *tokensToString;
    const TokenBytesTable& table = ensureTokenBytes(vocab, vocabularySize);
    // Taken after the byte table is ready, so the logged time covers the decoding alone.
    const auto start = Steady::now();
    std::vector<std::optional<std::string>> texts;
    texts.reserve(static_cast<std::size_t>(table.size()));
    // Tokens that are not UTF-8 still get an entry, without a value, so that the index stays equal
    // to the token id.
    for (std::int32_t t = 0; t < table.size(); ++t) texts.push_back(unicode::decodeUtf8(table.bytes(t)));
    tokensToString = std::move(texts);
    logBuilt("token texts", start);
    return *tokensToString;
}

const std::set<std::int32_t>& VocabularyCache::ensureEndMarkers(const llama_vocab* vocab, std::int32_t vocabularySize) {
    if (endMarkers) return *endMarkers;
    const TokenBytesTable& table = ensureTokenBytes(vocab, vocabularySize);
    std::vector<std::int32_t> ids;
    for (std::int32_t t = 0; t < table.size(); ++t) {
        const auto attributes = static_cast<unsigned>(llama_vocab_get_attr(vocab, t));
        // Control tokens have no bytes without special rendering, so the empty-piece rule below
        // would otherwise take them in.
        if (attributes & (LLAMA_TOKEN_ATTR_UNKNOWN | LLAMA_TOKEN_ATTR_CONTROL)) continue;
        const auto bytes = table.bytes(t);
        // One listed byte anywhere in the piece is enough. The listed values are all below 0x80
        // and so cannot match inside a multi-byte UTF-8 character.
        const bool marks =
            bytes.empty() || std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
                return std::find(std::begin(endMarkerBytes), std::end(endMarkerBytes), b) != std::end(endMarkerBytes);
            });
        if (marks) ids.push_back(t);
    }
    endMarkers = std::set<std::int32_t>(ids.begin(), ids.end());
    return *endMarkers;
}

const std::set<std::int32_t>& VocabularyCache::ensureLevelABreaks(const llama_vocab* vocab,
                                                                  std::int32_t vocabularySize) {
    if (levelABreaks) return *levelABreaks;
    const auto& texts = ensureTokensToString(vocab, vocabularySize);
    std::vector<std::int32_t> ids;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // The two line feeds must be adjacent: ".\n\n" qualifies, "\r\n\r\n" does not and falls to
        // level B.
        if (texts[t] && texts[t]->find("\n\n") != std::string::npos) ids.push_back(static_cast<std::int32_t>(t));
    }
    levelABreaks = std::set<std::int32_t>(ids.begin(), ids.end());
    return *levelABreaks;
}

const std::set<std::int32_t>& VocabularyCache::ensureLevelBBreaks(const llama_vocab* vocab,
                                                                  std::int32_t vocabularySize) {
    if (levelBBreaks) return *levelBBreaks;
    const auto& texts = ensureTokensToString(vocab, vocabularySize);
    // The texts reference stays valid here, because the call finds tokensToString already set and
    // does not rebuild it.
    const auto& levelA = ensureLevelABreaks(vocab, vocabularySize);
    std::vector<std::int32_t> ids;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto id = static_cast<std::int32_t>(t);
        if (texts[t] && texts[t]->find('\n') != std::string::npos && !levelA.contains(id)) ids.push_back(id);
    }
    levelBBreaks = std::set<std::int32_t>(ids.begin(), ids.end());
    return *levelBBreaks;
}

const std::set<std::int32_t>& VocabularyCache::ensureLevelCBreaks(const llama_vocab* vocab,
                                                                  std::int32_t vocabularySize) {
    if (levelCBreaks) return *levelCBreaks;
    const auto& texts = ensureTokensToString(vocab, vocabularySize);
    const auto& levelA = ensureLevelABreaks(vocab, vocabularySize);
    const auto& levelB = ensureLevelBBreaks(vocab, vocabularySize);
    std::vector<std::int32_t> ids;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto id = static_cast<std::int32_t>(t);
        // The mark may stand anywhere, so ".5" counts as well. ".\n" has a mark too but already
        // belongs to level B, and the exclusions keep the three sets disjoint.
        if (texts[t] && containsAny(*texts[t], ".?!") && !levelA.contains(id) && !levelB.contains(id)) {
            ids.push_back(id);
        }
    }
    levelCBreaks = std::set<std::int32_t>(ids.begin(), ids.end());
    return *levelCBreaks;
}

namespace {

std::vector<std::optional<std::string>> tokenTexts(Model& model) {
    const llama_vocab* vocab = model.vocab();
    const std::int32_t size = llama_vocab_n_tokens(vocab);
    // The lambda returns by value, so the texts are copied under the lock and the callers can scan
    // them after its release.
    return model.vocabularyCache().withLock(
        [&](VocabularyCache& cache) { return cache.ensureTokensToString(vocab, size); });
}

}  // namespace

std::vector<std::int32_t> VocabularyCache::emptyTextTokens(Model& model) {
    const auto texts = tokenTexts(model);
    std::vector<std::int32_t> ids;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // Tokens without a valid text are passed over; they are not the same as tokens with an
        // empty one.
        if (texts[t] && texts[t]->empty()) ids.push_back(static_cast<std::int32_t>(t));
    }
    return ids;
}

std::map<std::string, std::vector<std::int32_t>> VocabularyCache::tokensForStrings(
    Model& model, const std::set<std::string>& strings) {
    std::map<std::string, std::vector<std::int32_t>> found;
    // Answered without taking the lock or building a table.
    if (strings.empty()) return found;
    const auto texts = tokenTexts(model);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // Ids are appended in ascending order. A string that no token has gets no key, so look
        // results up with find or contains before using at.
        if (texts[t] && strings.contains(*texts[t])) found[*texts[t]].push_back(static_cast<std::int32_t>(t));
    }
    return found;
}

}  // namespace quillet
