/*
 * Converts text to token ids and back through llama.cpp, for one model. Text runs through the head
 * caching routine: a short one is tokenised whole, a long one is cut before its last line, the
 * head is looked up or computed and the fresh tail is appended. The way back makes one call with a
 * guessed buffer and a second with the size the library asks for. Sizes or ids out of range end
 * the process, while a refusal by the library yields an empty or absent result. Caches and tables
 * belong to the model, so tokenizers of the same model share them.
 */
#include "runtime/tokenizer.h"

#include <llama.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/unicode.h"
#include "runtime/context_character_threshold.h"

namespace quillet {

namespace {

constexpr std::string_view kCaptureLabel = "TOKENIZER";
// Sizes are worked out in 64 bits and compared with this before being narrowed, because the
// library takes 32-bit counts.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// For broken preconditions only: it logs and aborts, so callers need no path for continuing.
[[noreturn]] void fatal(const char* why) {
    Log::log(LogLevel::fault, why);
    std::abort();
}

// One value for the whole process, created on first use and reached through its lock.
Locked<std::optional<std::int64_t>>& thresholdOverride() {
    static Locked<std::optional<std::int64_t>> threshold;
    return threshold;
}

// Text up to the first NUL byte.
std::string_view beforeNul(const std::vector<char>& buffer, std::size_t length) {
    const void* nul = std::memchr(buffer.data(), 0, length);
    return std::string_view(buffer.data(), nul ? static_cast<const char*>(nul) - buffer.data() : length);
}

// Every ill-formed sequence, and every U+FFFD the bytes held themselves, removed.
std::string withoutInvalid(std::string_view bytes) {
    // Repair first turns broken bytes into U+FFFD, so a single search then finds these and the
    // ones already present: "a", E2, "b" becomes "ab".
    const std::string repaired = unicode::repairUtf8(bytes);
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(repaired.size());
    std::size_t at = 0;
    while (at < repaired.size()) {
        const std::size_t next = repaired.find(kReplacement, at);
        if (next == std::string::npos) {
            out.append(repaired, at, std::string::npos);
            break;
        }
        out.append(repaired, at, next - at);
        at = next + kReplacement.size();
    }
    return out;
}

}  // namespace

Tokenizer::Tokenizer(std::shared_ptr<Model> model) : model_(std::move(model)) {
    // The null test must come first, since `vocab()` dereferences the model.
    if (!model_ || !vocab()) fatal("tokenizer without a vocabulary");
    vocabularySize_ = llama_vocab_n_tokens(vocab());
    endOfStream_ = llama_vocab_eos(vocab());
    endOfTurn_ = llama_vocab_eot(vocab());
}

const llama_vocab* Tokenizer::vocab() const {
    const llama_vocab* handle = model_->vocab();
    if (!handle) fatal("tokenizer without a vocabulary");
    return handle;
}

std::int64_t Tokenizer::cacheSplitThreshold() {
    // The test is whether an override is set, not its value, so an override of 0 counts.
    if (const auto threshold = thresholdOverride().value()) return *threshold;
    return contextCharacterThreshold();
}

void Tokenizer::setCacheSplitThresholdForTesting(std::optional<std::int64_t> threshold) {
    thresholdOverride().exchange(threshold);
}

std::vector<std::int32_t> Tokenizer::tokenize(const std::string& text, bool addBosIfApplicable,
                                              bool allowParsingSpecialTokens) {
    return tokenizeCachingHead(text, addBosIfApplicable, allowParsingSpecialTokens);
}

TC* Tokenizer::tokenizationCache() { return &model_->tokenizationCache(); }

std::vector<std::int32_t> TokenizerProtocol::tokenizeCachingHead(const std::string& text, bool addBos,
                                                                 bool allowSpecial) {
    const std::int64_t threshold = Tokenizer::cacheSplitThreshold();
    if (threshold >= 1) {
        // A text of fewer bytes has fewer characters too, without counting them.
        const auto limit = static_cast<std::size_t>(threshold);
        // With a threshold of 200, a text of 199 characters is tokenised whole and one of 200 goes
        // on to be split.
        if (text.size() < limit || unicode::graphemeCountUpTo(text, limit) < limit) {
            return tokenizeUncached(text, addBos, allowSpecial);
        }
    }
    // No token can span the cut, so the ids may differ from those of the whole text tokenised in
    // one call.
    const auto [head, tail] = splitAtLastLine(text);
    TC* cache = tokenizationCache();
    if (tail.empty() || cache == nullptr) return tokenizeUncached(text, addBos, allowSpecial);

    // Both flags belong to the key because the same head gives different ids with a beginning
    // marker or with special tokens parsed.
    TC::CK key{std::string(head), addBos, allowSpecial};
    std::vector<std::int32_t> tokens;
    if (auto cached = cache->lookup(key)) {
        tokens = std::move(*cached);
    } else {
        tokens = tokenizeUncached(key.string, addBos, allowSpecial);
        cache->store(key, tokens);
    }
    // The tail continues the text: never a beginning-of-sequence marker.
    const auto tailTokens = tokenizeUncached(std::string(tail), false, allowSpecial);
    tokens.insert(tokens.end(), tailTokens.begin(), tailTokens.end());
    return tokens;
}

std::vector<std::int32_t> Tokenizer::tokenizeUncached(const std::string& text, bool addBos, bool allowSpecial) {
    const auto n = static_cast<std::int64_t>(text.size());
    if (n > kInt32Max) fatal("text too long to tokenise");
    // One slot per byte, one for the marker and ten to spare: five bytes with a marker get 16
    // slots.
    return tokenizeWithCapacity(text, addBos, allowSpecial, n + (addBos ? 1 : 0) + 10);
}

std::vector<std::int32_t> Tokenizer::tokenizeWithCapacity(const std::string& text, bool addBos, bool allowSpecial,
                                                          std::int64_t capacity) {
    const auto n = static_cast<std::int64_t>(text.size());
    if (n > kInt32Max || capacity > kInt32Max || capacity < 0) fatal("tokenisation sizes beyond the library's range");
    std::vector<std::int32_t> slots(static_cast<std::size_t>(capacity), 0);
    // A plain counter that orders no other memory, hence relaxed; refused calls count too.
    libraryTokenizeCalls_.fetch_add(1, std::memory_order_relaxed);
    const std::int32_t r = llama_tokenize(vocab(), text.c_str(), static_cast<std::int32_t>(n), slots.data(),
                                          static_cast<std::int32_t>(capacity), addBos, allowSpecial);
    // A negative answer is a refusal, which llama.cpp gives when the slots do not suffice. There
    // is no second attempt here; on success the vector shrinks to the ids actually written.
    if (r >= 0) {
        slots.resize(static_cast<std::size_t>(r));
        return slots;
    }
    // The text itself stays out of the log: its length, the answer and the capacity only.
    const std::size_t characters = unicode::graphemeCount(text);
    Log::log(LogLevel::info, [&] {
        return "Tokenization refused: " + std::to_string(characters) + " characters, result " + std::to_string(r) +
               ", capacity " + std::to_string(capacity);
    });
    auto& capture = DLS::shared();
    if (capture.isCapturing()) {
        capture.append(kCaptureLabel, "tokenization refused: " + std::to_string(characters) + " characters, result " +
                                          std::to_string(r) + ", capacity " + std::to_string(capacity));
    }
    return {};
}

std::optional<std::string> Tokenizer::detokenize(const std::vector<std::int32_t>& tokens, bool renderSpecialTokens,
                                                 bool dropInvalidUTF8) {
    if (tokens.empty()) return std::nullopt;
    // Below 2^60 tokens, `count * 8` stays under 2^63 and cannot overflow, so the next check can
    // rely on the product. That one then caps the input at 268435455 tokens.
    if (tokens.size() >= (std::size_t{1} << 60)) fatal("too many tokens to detokenise");
    const auto count = static_cast<std::int64_t>(tokens.size());
    if (count > kInt32Max || count * 8 > kInt32Max) fatal("detokenisation sizes beyond the library's range");
    // Eight bytes per token is a first guess: three tokens get 24 bytes.
    std::vector<char> buffer(static_cast<std::size_t>(count * 8), 0);
    std::int32_t r = llama_detokenize(vocab(), tokens.data(), static_cast<std::int32_t>(count), buffer.data(),
                                      static_cast<std::int32_t>(buffer.size()), false, renderSpecialTokens);
    if (r < 0) {
        // The negated answer is the size needed: -40 leads to a second call with 40 bytes.
        // Widening before negating matters because the smallest 32-bit value has no positive
        // counterpart.
        const std::int64_t k = -static_cast<std::int64_t>(r);
        buffer.assign(static_cast<std::size_t>(k), 0);
        r = llama_detokenize(vocab(), tokens.data(), static_cast<std::int32_t>(count), buffer.data(),
                             static_cast<std::int32_t>(k), false, renderSpecialTokens);
        if (r < 0) {
            auto& capture = DLS::shared();
            if (capture.isCapturing()) {
                capture.append(kCaptureLabel, "detokenization refused: result " + std::to_string(r) + ", asked for " +
                                                  std::to_string(k) + " bytes");
            }
            return std::nullopt;
        }
    }
    const std::string_view bytes = beforeNul(buffer, static_cast<std::size_t>(r));
    if (!dropInvalidUTF8) {
        // Strict mode rejects the whole text for a single bad byte: "ca" followed by a lone C3
        // gives none here, but "ca" in lenient mode.
        if (!unicode::isValidUtf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    std::string text = withoutInvalid(bytes);
    if (text.empty()) return std::nullopt;
    return text;
}

std::vector<std::uint8_t> Tokenizer::tokenBytes(std::int32_t token, bool renderSpecialTokens) {
    // The model's table holds bytes without special rendering only, so rendered pieces are asked
    // of the library each time.
    if (renderSpecialTokens) return tokenToPiece(token, true);
    const auto bytes = tokenBytesView(token);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> Tokenizer::tokenBytesView(std::int32_t token) {
    // The id is used to look up the table, so it is checked first. The returned view points into
    // the model's data and must not outlive the model.
    if (token < 0 || token >= vocabularySize_) fatal("token outside the vocabulary");
    return model_->tokenBytesTable().bytes(token);
}

std::vector<std::uint8_t> Tokenizer::tokenToPiece(std::int32_t token, bool special) {
    return libraryTokenPiece(vocab(), token, special);
}

std::set<std::int32_t> Tokenizer::levelBreakTokens() {
    const llama_vocab* handle = vocab();
    // The set is obtained under the cache's lock and returned by value, so the caller can keep it
    // without holding the lock.
    return model_->vocabularyCache().withLock(
        [&](VocabularyCache& cache) { return cache.ensureLevelCBreaks(handle, vocabularySize_); });
}

std::uint32_t Tokenizer::tokenAttributes(std::int32_t token) {
    if (token < 0 || token >= vocabularySize_) fatal("token outside the vocabulary");
    return static_cast<std::uint32_t>(llama_vocab_get_attr(vocab(), token));
}

// A plain membership test under the lock, without the range check that `tokenAttributes` makes
// before asking the library.
bool Tokenizer::isEndMarker(std::int32_t token) {
    const llama_vocab* handle = vocab();
    return model_->vocabularyCache().withLock(
        [&](VocabularyCache& cache) { return cache.ensureEndMarkers(handle, vocabularySize_).contains(token); });
}

}  // namespace quillet
