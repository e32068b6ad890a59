// The typographic quotation marks that smart quotes put in place of straight ones: the current locale's,
// field by field replaced by the user's override. Applied to texts here, and to completions by
// TZS::applyingQuoteStyle (the model runtime's), which maps the styled text back onto the tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct QuoteDelimiters {
    std::optional<std::string> doubleBegin;
    std::optional<std::string> doubleEnd;
    std::optional<std::string> singleBegin;
    std::optional<std::string> singleEnd;

    // The override setting over the current locale's delimiters.
    static QuoteDelimiters current();

    // The delimiters of a locale's data; a field the data lacks is absent.
    static QuoteDelimiters forLocale(std::string_view localeIdentifier);

    // Field i (double begin, double end, single begin, single end) takes element i of the override when
    // it has one, else the locale's value.
    static QuoteDelimiters resolved(const std::optional<std::vector<std::string>>& override,
                                    const QuoteDelimiters& locale);

    // `text` with straight quotes and apostrophes replaced by these marks: a straight double quote
    // after white space or at the start and before a word character opens, one after a word
    // character closes; then the same for the apostrophe. A pair applies only when both of its
    // marks are one character. None when a replacement fails.
    std::optional<std::string> applied(std::string_view text) const;

    friend bool operator==(const QuoteDelimiters&, const QuoteDelimiters&) = default;
};

}  // namespace quillet
