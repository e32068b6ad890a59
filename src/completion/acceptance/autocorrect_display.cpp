/*
 * Works out which characters of a mistyped word are struck, which text replaces them and which end
 * of the corrected word is left as continuation. Both words are split into characters, their
 * shared end limits the continuation, and the style then decides whether the shared beginning is
 * left out. It reads no settings: style, mode and the tail switch come in as arguments.
 */
#include "completion/acceptance/autocorrect_display.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// A text split into its characters, for pairwise comparison from either end.
struct Characters {
    // Only a view is kept, so the string passed in must outlive this object.
    explicit Characters(std::string_view t) : text(t), boundaries(unicode::graphemeBoundaries(t)) {}
    // There is one more boundary than there are characters, which lets at() read the boundary
    // after the last one.
    std::int64_t count() const { return static_cast<std::int64_t>(boundaries.size()) - 1; }
    std::string_view at(std::int64_t i) const {
        // No range check here: the callers stay below count().
        const auto k = static_cast<std::size_t>(i);
        return text.substr(boundaries[k], boundaries[k + 1] - boundaries[k]);
    }
    // Characters [from, to) as text.
    std::string slice(std::int64_t from, std::int64_t to) const {
        // The start is clamped first because it is the lower bound for the end. A reversed range
        // therefore gives an empty string.
        from = std::clamp<std::int64_t>(from, 0, count());
        to = std::clamp<std::int64_t>(to, from, count());
        const auto a = boundaries[static_cast<std::size_t>(from)];
        const auto b = boundaries[static_cast<std::size_t>(to)];
        return std::string(text.substr(a, b - a));
    }

    std::string_view text;
    std::vector<std::size_t> boundaries;
};

// Characters are compared by their bytes, so an accented letter stored in two different encodings
// counts as different.
std::int64_t sharedPrefix(const Characters& a, const Characters& b) {
    std::int64_t n = 0;
    while (n < a.count() && n < b.count() && a.at(n) == b.at(n)) ++n;
    return n;
}

// Counted without regard to the shared prefix, so the two can overlap: "untill" and "until" share
// 5 characters in front and 1 at the end, though "until" has only 5.
std::int64_t sharedSuffix(const Characters& a, const Characters& b) {
    std::int64_t n = 0;
    while (n < a.count() && n < b.count() && a.at(a.count() - 1 - n) == b.at(b.count() - 1 - n)) ++n;
    return n;
}

}  // namespace

ADI makeAutocorrectDisplayInfo(const ACS::ACR& correction, ADS style, ARM renderingMode, bool tailAsContinuation) {
    const Characters original(correction.originalWord);
    const Characters corrected(correction.correctedWord);
    const std::int64_t suffix = sharedSuffix(original, corrected);
    // The backspaces cover the typed part of the word; the rest is still untyped. For "recieve" to
    // "receive" with 4 backspaces, 3 are untyped and the shared end is "ve", so the tail is 2.
    const std::int64_t untyped = original.count() - correction.backspaceCount;
    const std::int64_t tail = tailAsContinuation ? std::min(std::max<std::int64_t>(untyped, 0), suffix) : 0;

    ADI info;
    if (style == ADS::fullWord) {
        info.strikethroughText = correction.originalWord;
        info.correctionText = corrected.slice(0, corrected.count() - tail);
        info.continuationText = corrected.slice(corrected.count() - tail, corrected.count());
        info.visibleStrikethroughCount = correction.backspaceCount;
    } else {
        const std::int64_t prefix = sharedPrefix(original, corrected);
        // Keeps the tail from reaching back into the shared prefix. For "untill" to "until"
        // nothing is left after the prefix, so the tail becomes 0.
        const std::int64_t tail2 = std::min(std::max<std::int64_t>(corrected.count() - prefix, 0), tail);
        info.strikethroughText = original.slice(prefix, original.count());
        info.correctionText = corrected.slice(prefix, corrected.count() - tail2);
        info.continuationText = corrected.slice(corrected.count() - tail2, corrected.count());
        // Typed characters beyond the shared prefix: "recieve" with 4 backspaces and the prefix
        // "rec" gives 1, and with 1 backspace it gives 0 instead of -2.
        info.visibleStrikethroughCount =
            std::max<std::int64_t>(std::min(original.count() - prefix, correction.backspaceCount - prefix), 0);
    }
    info.renderingMode = renderingMode;
    return info;
}

}  // namespace quillet
