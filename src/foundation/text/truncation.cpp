/*
 * Shortens texts by grapheme clusters to a head and a tail around one ellipsis. Each public
 * function first counts clusters only as far as its budget requires and returns short texts
 * unchanged. What reaches joinEnds is therefore long enough that head and tail cannot overlap.
 */
#include "foundation/text/truncation.h"

#include <algorithm>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The first `head` and the last `tail` characters around the ellipsis, for a text of more than
// head + tail characters. Long texts are read only at their ends.
std::string joinEnds(std::string_view text, std::size_t head, std::size_t tail) {
    const std::string_view start = unicode::graphemePrefix(text, head);
    const std::string_view end = unicode::graphemeSuffix(text, tail);
    std::string out;
    out.reserve(start.size() + kEllipsis.size() + end.size());
    out.append(start);
    out.append(kEllipsis);
    out.append(end);
    return out;
}

}  // namespace

std::string truncated(std::string_view text, int maxLength, TruncatePosition position) {
    if (maxLength >= 0) {
        const auto limit = static_cast<std::size_t>(maxLength);
        // One character past the limit is enough to know that the text is too long.
        if (unicode::graphemeCountUpTo(text, limit + 1) <= limit) return std::string(text);
    }
    if (maxLength < 1) return {};
    // The ellipsis takes one place of the budget.
    const auto kept = static_cast<std::size_t>(maxLength - 1);
    switch (position) {
        case TruncatePosition::tail:
            return joinEnds(text, kept, 0);
        case TruncatePosition::middle: {
            // An odd remainder favours the tail: a budget of 10 keeps 9, split into 4 and 5.
            const std::size_t head = kept / 2;
            return joinEnds(text, head, kept - head);
        }
        case TruncatePosition::front:
            return joinEnds(text, 0, kept);
    }
    return std::string(text);
}

std::string truncatedForAnalytics(std::string_view text, int maxLength) {
    if (text.empty()) return {};
    if (maxLength > 0) {
        const auto limit = static_cast<std::size_t>(maxLength);
        if (unicode::graphemeCountUpTo(text, limit) < limit) return std::string(text);
    }
    // A budget of 100 gives 49 at each end, 99 characters with the ellipsis; budgets below 4 leave
    // the ellipsis alone.
    const auto half = static_cast<std::size_t>(std::max(maxLength / 2 - 1, 0));
    return joinEnds(text, half, half);
}

}  // namespace quillet
