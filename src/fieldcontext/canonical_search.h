// Search in a UTF-16 text under which canonically equivalent sequences match: a precomposed
// "é" is found by "e" with a combining acute accent and the other way round. Matches are
// reported in units of the text as given, with the length of the text actually matched,
// which may differ from the pattern's. The text is normalised once, when the search is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class CanonicalSearch {
public:
    struct Match {
        std::int64_t location = 0;
        std::int64_t length = 0;
        std::int64_t end() const { return location + length; }
        friend bool operator==(const Match&, const Match&) = default;
    };

    // The text must outlive the search.
    explicit CanonicalSearch(std::u16string_view text);

    // The first match that starts at or after `from`; none for an empty pattern.
    std::optional<Match> find(std::u16string_view pattern, std::int64_t from = 0) const;
    // The last match; none for an empty pattern.
    std::optional<Match> findLast(std::u16string_view pattern) const;

private:
    // The pattern's decomposed form, or none when it cannot be normalised.
    static std::optional<std::u16string> decomposed(std::u16string_view text);
    // Whether a match may start or end at this offset of the decomposed text: not inside a
    // character's decomposition, nor between the halves of a surrogate pair.
    bool isBoundary(std::size_t decomposedOffset) const;
    std::int64_t originalOffset(std::size_t decomposedOffset) const;
    std::size_t decomposedOffset(std::int64_t originalOffset) const;
    std::optional<Match> matchAt(std::size_t start, std::size_t length) const;
    std::u16string_view searched() const { return identity_ ? original_ : std::u16string_view(decomposed_); }

    std::u16string_view original_;
    // The decomposed text; empty and unused when the text is decomposed already.
    std::u16string decomposed_;
    bool identity_ = true;
    // Where the decomposed text's segments start, in both texts (identity false only).
    std::vector<std::int64_t> segmentStarts_;
    std::vector<std::size_t> decomposedStarts_;
};

}  // namespace quillet
