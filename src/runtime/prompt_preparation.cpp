// The tokenizer's two prompt operations: token healing of the text a completion continues, and
// semantic truncation of a prompt section. Healing runs once per keystroke; both read the
// model's vocabulary tables, which never change once built, so each table is obtained under
// the lock once per call and read without it.

#include <llama.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "runtime/tokenizer.h"

namespace quillet {

namespace {

[[noreturn]] void fatal(const char* why) {
    Log::log(LogLevel::fault, why);
    std::abort();
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (unicode::isAscii(a) && unicode::isAscii(b)) return false;
    return unicode::normalized(a, unicode::NormalizationForm::nfc) ==
           unicode::normalized(b, unicode::NormalizationForm::nfc);
}

// Whether `head` followed by `tail` is the text, as Unicode text. The byte comparison decides
// the common case without building the joined text.
bool joinsTo(std::string_view head, std::string_view tail, std::string_view text) {
    if (head.size() + tail.size() == text.size() && text.starts_with(head) && text.ends_with(tail)) return true;
    if (unicode::isAscii(head) && unicode::isAscii(tail) && unicode::isAscii(text)) return false;
    std::string joined;
    joined.reserve(head.size() + tail.size());
    joined.append(head).append(tail);
    return canonicallyEqual(joined, text);
}

bool startsWithSpace(std::string_view text) { return !text.empty() && text.front() == ' '; }

// The text without its first character (one grapheme cluster).
std::string_view dropFirstCharacter(std::string_view text) {
    return text.substr(unicode::nextGraphemeBoundary(text, 0));
}

bool hasLineBreak(std::string_view text) {
    for (const unicode::Scalar c : unicode::scalars(text)) {
        if (unicode::isLineBreak(c)) return true;
    }
    return false;
}

bool hasWhiteSpace(std::string_view text) {
    for (const unicode::Scalar c : unicode::scalars(text)) {
        if (unicode::isWhiteSpace(c)) return true;
    }
    return false;
}

constexpr llama_token_attr kUnhealable =
    static_cast<llama_token_attr>(LLAMA_TOKEN_ATTR_UNKNOWN | LLAMA_TOKEN_ATTR_CONTROL);

}  // namespace

bool operator==(const TokenizerProtocol::PRP& a, const TokenizerProtocol::PRP& b) {
    if (a.promptTokens != b.promptTokens || !(a.completionType == b.completionType)) return false;
    if (a.requiredPrefix.has_value() != b.requiredPrefix.has_value()) return false;
    if (a.requiredPrefix && !canonicallyEqual(*a.requiredPrefix, *b.requiredPrefix)) return false;
    return canonicallyEqual(a.prompt, b.prompt);
}

std::size_t Tokenizer::healableTailLength(std::span<const std::int32_t> tokens, std::int64_t maxHealingTokens) {
    if (maxHealingTokens <= 0 || tokens.empty()) return 0;
    const llama_vocab* handle = vocab();
    const std::vector<std::optional<std::string>>* texts = nullptr;
    const std::set<std::int32_t>* endMarkers = nullptr;
    model_->vocabularyCache().withLock([&](VocabularyCache& cache) {
        texts = &cache.ensureTokensToString(handle, vocabularySize_);
        endMarkers = &cache.ensureEndMarkers(handle, vocabularySize_);
    });
    std::size_t kept = tokens.size();
    std::int64_t examined = 0;
    while (kept > 0) {
        const std::int32_t t = tokens[kept - 1];
        if (t < 0 || static_cast<std::size_t>(t) >= texts->size()) fatal("token outside the vocabulary");
        const std::optional<std::string>& piece = (*texts)[static_cast<std::size_t>(t)];
        if (!piece) break;
        ++examined;
        if (hasLineBreak(*piece)) break;
        if (llama_vocab_get_attr(handle, t) & kUnhealable) break;
        if (endMarkers->contains(t)) break;
        --kept;
        // The token that carries the word's leading space is the last one taken.
        if (hasWhiteSpace(*piece)) break;
        if (examined == maxHealingTokens) break;
    }
    return tokens.size() - kept;
}

Tokenizer::PRP Tokenizer::preparePrompt(const std::string& text, std::int64_t maxHealingTokens) {
    if (maxHealingTokens < 0) fatal("negative healing token count");
    std::vector<std::int32_t> tokens = tokenize(text, false, false);
    const auto unhealed = [&] { return PRP{text, tokens, std::nullopt, EmojiCompletionType::regular()}; };
    if (maxHealingTokens == 0 || tokens.empty()) return unhealed();

    const std::size_t kept = tokens.size() - healableTailLength(tokens, maxHealingTokens);
    if (kept == tokens.size()) return unhealed();

    const std::vector<std::int32_t> saved = tokens;
    std::vector<std::int32_t> removed(tokens.begin() + static_cast<std::ptrdiff_t>(kept), tokens.end());
    tokens.resize(kept);
    const auto giveUp = [&] { return PRP{text, saved, std::nullopt, EmojiCompletionType::regular()}; };

    const std::optional<std::string> removedText = detokenize(removed, false, true);
    if (!removedText) return PRP{text, tokens, std::nullopt, EmojiCompletionType::regular()};
    std::string promptText = detokenize(tokens, false, true).value_or(std::string());

    // The library may render the first token with a space the text never had.
    if (promptText == " " || (startsWithSpace(promptText) && !startsWithSpace(text))) {
        promptText = std::string(dropFirstCharacter(promptText));
        tokens = tokenize(promptText, false, false);
    }
    if (joinsTo(promptText, *removedText, text)) {
        return PRP{std::move(promptText), std::move(tokens), *removedText, EmojiCompletionType::regular()};
    }
    if (startsWithSpace(*removedText)) {
        const std::string_view shortened = dropFirstCharacter(*removedText);
        if (joinsTo(promptText, shortened, text)) {
            return PRP{std::move(promptText), std::move(tokens), std::string(shortened),
                       EmojiCompletionType::regular()};
        }
    }

    // Last attempt: the texts as the tokens' own bytes, without the library's rendering rules.
    const auto bytesOf = [&](const std::vector<std::int32_t>& ids) {
        std::string bytes;
        for (const std::int32_t id : ids) {
            const auto piece = tokenBytesView(id);
            bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        }
        return bytes;
    };
    std::string bytePrompt = bytesOf(tokens);
    const std::string byteRemoved = bytesOf(removed);
    if (!unicode::isValidUtf8(bytePrompt) || !unicode::isValidUtf8(byteRemoved)) return giveUp();
    // A vocabulary that marks word starts gives the text's first word a space it never had;
    // the tokens stay as they are, being the text's own. A text that begins with a space of
    // its own gets the marker in front of that one: the bytes are the text behind one space.
    const auto markedBeforeOwnSpace = [&] { return bytePrompt + byteRemoved == " " + text; };
    if (startsWithSpace(bytePrompt) && (!startsWithSpace(text) || markedBeforeOwnSpace())) bytePrompt.erase(0, 1);
    if (joinsTo(bytePrompt, byteRemoved, text)) {
        return PRP{std::move(bytePrompt), std::move(tokens), byteRemoved, EmojiCompletionType::regular()};
    }
    if (startsWithSpace(byteRemoved)) {
        const std::string_view shortened = dropFirstCharacter(byteRemoved);
        if (joinsTo(bytePrompt, shortened, text)) {
            return PRP{std::move(bytePrompt), std::move(tokens), std::string(shortened),
                       EmojiCompletionType::regular()};
        }
    }
    return giveUp();
}

std::vector<std::int32_t> Tokenizer::truncateSemantically(const std::vector<std::int32_t>& tokens,
                                                          std::int64_t maxTokens, TruncationMode mode,
                                                          double preferredUtilization) {
    if (maxTokens < 0) fatal("negative truncation budget");
    if (static_cast<std::uint64_t>(maxTokens) >= tokens.size()) return tokens;
    const auto budget = static_cast<std::size_t>(maxTokens);
    const std::size_t first = mode == TruncationMode::tail ? 0 : tokens.size() - budget;
    const std::span<const std::int32_t> kept(tokens.data() + first, budget);
    const std::size_t n = kept.size();
    const double product = std::floor(preferredUtilization * static_cast<double>(n));
    if (!std::isfinite(product) || product < -9.2e18 || product > 9.2e18) fatal("truncation share out of range");
    const auto f = static_cast<std::int64_t>(product);
    const auto result = [](std::span<const std::int32_t> part) {
        return std::vector<std::int32_t>(part.begin(), part.end());
    };
    if (n == 0) return {};

    const llama_vocab* handle = vocab();
    const std::set<std::int32_t>* levels[3] = {};
    model_->vocabularyCache().withLock([&](VocabularyCache& cache) {
        levels[0] = &cache.ensureLevelABreaks(handle, vocabularySize_);
        levels[1] = &cache.ensureLevelBBreaks(handle, vocabularySize_);
        levels[2] = &cache.ensureLevelCBreaks(handle, vocabularySize_);
    });

    std::optional<std::size_t> fallback;
    if (mode == TruncationMode::tail) {
        for (const auto* level : levels) {
            for (std::size_t i = n; i-- > 0;) {
                if (!level->contains(kept[i])) continue;
                if (static_cast<std::int64_t>(i) + 1 > f) return result(kept.first(i + 1));
                if (!fallback || i > *fallback) fallback = i;
                break;
            }
        }
        if (!fallback || *fallback == 0) return result(kept);
        return result(kept.first(*fallback + 1));
    }
    const std::int64_t g = static_cast<std::int64_t>(n) - f;
    for (const auto* level : levels) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!level->contains(kept[i])) continue;
            if (static_cast<std::int64_t>(i) < g) return result(kept.subspan(i + 1));
            if (!fallback || i < *fallback) fallback = i;
            break;
        }
    }
    if (!fallback || *fallback + 1 == n) return result(kept);
    return result(kept.subspan(*fallback + 1));
}

}  // namespace quillet
