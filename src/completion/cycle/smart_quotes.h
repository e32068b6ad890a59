// The rewrite of decoded continuations into the person's own typography: typographic quotes
// judged by the text typed before them, and the British or Canadian spelling in effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/english_spelling_variants.h"
#include "foundation/text/quote_delimiters.h"
#include "runtime/tokenized_string.h"

namespace quillet::SmartQuotes {

// The quote patterns look one character back and their matches cannot overlap, so a rewrite
// needs only this many characters of the text before a continuation.
inline constexpr std::size_t kContextCharacters = 64;

// What one rewrite reads of the settings.
struct Settings {
    bool smartQuotesEnabled = true;
    bool disabledForField = false;     // the application's "smartQuotesDisabled" override
    std::int64_t lookBackLength = 50;  // characters; below 1 skips the recent-quote test
    QuoteDelimiters delimiters;
    const BESM::WordTable* spellingTable = nullptr;  // none or empty: no spelling variant
};

// Each continuation quote-styled as if it followed contextText (a continuation keeps its
// tokens when the styled text cannot be mapped back onto them).
std::vector<TZS> applyingQuoteStyle(std::vector<TZS> continuations, std::string_view contextText,
                                    const QuoteDelimiters& delimiters);

// The continuations of a prompt ending in prompt + requiredPrefix, rewritten: quotes unless
// switched off for the field or a straight quote was typed within the look-back, then the
// spelling variant (given the typed start of the word). Same length and order; never fails.
std::vector<TZS> rewrite(std::vector<TZS> continuations, std::string_view prompt,
                         const std::optional<std::string>& requiredPrefix, const Settings& settings);

}  // namespace quillet::SmartQuotes
