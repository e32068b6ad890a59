// Text as the model produced it, token by token: `TZS` is a list of `TWP`, each with the token id, the
// exact bytes it stands for here (possibly half a character) and the model's scores. Pure values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/bytes.h"

namespace quillet {

struct QuoteDelimiters;

struct TWP {
    std::int32_t token = 0;  // -1: made by the program rather than by the model
    Bytes bytes;
    std::optional<double> logit;
    std::optional<double> logprob;

    // "(" text ", " id ", " probability ")", the probability as e^logprob with three decimals, or "?".
    std::string description() const;

    friend bool operator==(const TWP&, const TWP&) = default;
};

struct TZS {
    std::vector<TWP> tokens;

    // A run of consecutive tokens whose bytes form valid UTF-8 on their own.
    struct TokenSegment {
        struct Range {
            std::size_t lowerBound = 0;  // half-open, token positions
            std::size_t upperBound = 0;
            std::size_t count() const { return upperBound - lowerBound; }
            friend bool operator==(const Range&, const Range&) = default;
        };
        Range range;
        std::string stringValue;
        friend bool operator==(const TokenSegment&, const TokenSegment&) = default;
    };

    // The shared string with no tokens.
    static const TZS& empty();

    // The bytes of all tokens, in order.
    Bytes bytes() const;

    // The text of the bytes up to the first 0 byte, repaired, without any U+FFFD. Empty for no bytes;
    // none when nothing remains.
    std::optional<std::string> text() const;

    // The strict UTF-8 text of the bytes, or "<invalid UTF-8: [b1, b2, ...]>".
    std::string description() const;

    // The string with `prefix` taken off its front; none when it does not begin with those bytes.
    std::optional<TZS> droppingLeadingBytes(std::span<const std::uint8_t> prefix) const;

    // Trailing white space removed from the last token (only the last token is looked at).
    TZS trimmingTrailingWhitespace() const;

    // The quote style and the token segments (tokenized_string_quote_style.cpp).

    // Straight quotes and apostrophes replaced by the typographic marks in force (QuoteDelimiters::current),
    // mapped back onto the same tokens. Unchanged whenever the text or its mapping would not line up.
    TZS applyingQuoteStyle() const&;
    TZS applyingQuoteStyle() &&;
    TZS applyingQuoteStyle(const QuoteDelimiters& delimiters) const&;
    TZS applyingQuoteStyle(const QuoteDelimiters& delimiters) &&;

    // The token segments, or none when some run of tokens cannot be decoded.
    std::optional<std::vector<TokenSegment>> tokenSegments() const;

    friend bool operator==(const TZS&, const TZS&) = default;
};

// The tokens' descriptions in order, for test failures and diagnostics.
std::ostream& operator<<(std::ostream& out, const TWP& token);
std::ostream& operator<<(std::ostream& out, const TZS& tzs);

}  // namespace quillet
