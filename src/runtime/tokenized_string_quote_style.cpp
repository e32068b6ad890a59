// The quote style of a completion: the delimiters' styled text mapped back onto the tokens.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/quote_delimiters.h"
#include "foundation/text/unicode.h"
#include "runtime/tokenized_string.h"

namespace quillet {

namespace {

// A byte scan is enough even when a character is split across tokens: in UTF-8 the values of `"`
// and `'` never occur inside a longer sequence, so nothing has to be decoded or joined first.
bool containsStraightQuote(const TZS& tzs) {
    for (const TWP& token : tzs.tokens) {
        if (std::any_of(token.bytes.begin(), token.bytes.end(), [](std::uint8_t b) { return b == '"' || b == '\''; })) {
            return true;
        }
    }
    return false;
}

// The styled string, or none when it is the same or cannot be mapped back onto the tokens.
std::optional<TZS> quoteStyled(const TZS& tzs, const QuoteDelimiters& delimiters) {
    if (tzs.tokens.empty()) return std::nullopt;
    const Bytes bytes = tzs.bytes();
    if (bytes.empty()) return std::nullopt;
    const std::optional<std::string> text = unicode::decodeUtf8(bytes);
    if (!text) return std::nullopt;

    const std::optional<std::string> styled = delimiters.applied(*text);
    if (!styled || *styled == *text) return std::nullopt;

    // Segments can be missing although the joined text decodes, for instance when a token without
    // bytes sits inside a split character.
    const std::optional<std::vector<TZS::TokenSegment>> segments = tzs.tokenSegments();
    if (!segments) return std::nullopt;

    // Every delimiter is one character, so each segment keeps its character count in the new text.
    const std::string_view styledView(*styled);
    const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(styledView);
    // `bounds` holds the start of each character and, last, the end of the text, so the number of
    // characters is one less than its size.
    const std::size_t total = bounds.size() - 1;
    std::size_t cursor = 0;
    TZS result;
    result.tokens.reserve(tzs.tokens.size());
    for (const TZS::TokenSegment& segment : *segments) {
        const std::size_t characters = unicode::graphemeCount(segment.stringValue);
        // Characters counted per segment can exceed those of the joined text: `x"`, `e` and a lone
        // U+0301 count 2 + 1 + 1 = 4, but joined they are 3. The test also keeps the index into
        // `bounds` in range.
        if (cursor + characters > total) return std::nullopt;
        const std::string_view piece = styledView.substr(bounds[cursor], bounds[cursor + characters] - bounds[cursor]);
        cursor += characters;
        std::size_t handedOut = 0;
        for (std::size_t i = segment.range.lowerBound; i < segment.range.upperBound; ++i) {
            TWP token = tzs.tokens[i];
            const bool last = i + 1 == segment.range.upperBound;
            // Each token keeps its old byte count and the last one takes the rest, so nothing of
            // the piece is lost. For "caf\xC3" and "\xA9's" the styled piece has 9 bytes: the
            // first token takes 4, the second 5. Id and scores stay as copied.
            const std::size_t take =
                last ? piece.size() - handedOut : std::min(token.bytes.size(), piece.size() - handedOut);
            token.bytes.assign(piece.begin() + static_cast<std::ptrdiff_t>(handedOut),
                               piece.begin() + static_cast<std::ptrdiff_t>(handedOut + take));
            handedOut += take;
            result.tokens.push_back(std::move(token));
        }
    }
    // Characters left over would vanish from the result, so an incomplete mapping is given up as a
    // whole.
    if (cursor != total) return std::nullopt;
    return result;
}

}  // namespace

// Greedy: bytes are gathered token by token and a segment is closed as soon as they decode, which
// makes each run as short as it can be. The ranges follow one another without gaps and together
// cover each token once.
std::optional<std::vector<TZS::TokenSegment>> TZS::tokenSegments() const {
    std::vector<TokenSegment> segments;
    Bytes pending;
    std::size_t pendingStart = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TWP& token = tokens[i];
        // A token without bytes becomes a segment of its own with empty text, so its position
        // survives. If it arrives while a character is still incomplete, the result is none.
        if (token.bytes.empty()) {
            if (!pending.empty()) {
                std::optional<std::string> text = unicode::decodeUtf8(pending);
                if (!text) return std::nullopt;
                segments.push_back({{pendingStart, i}, std::move(*text)});
                pending.clear();
            }
            segments.push_back({{i, i + 1}, std::string()});
            continue;
        }
        if (pending.empty()) pendingStart = i;
        pending.insert(pending.end(), token.bytes.begin(), token.bytes.end());
        if (std::optional<std::string> text = unicode::decodeUtf8(pending)) {
            segments.push_back({{pendingStart, i + 1}, std::move(*text)});
            pending.clear();
        }
    }
    if (!pending.empty()) {
        std::optional<std::string> text = unicode::decodeUtf8(pending);
        if (!text) return std::nullopt;
        segments.push_back({{pendingStart, tokens.size()}, std::move(*text)});
    }
    return segments;
}

TZS TZS::applyingQuoteStyle() const& {
    // Without a straight quote nothing can change, and the settings need not be read.
    if (!containsStraightQuote(*this)) return *this;
    return applyingQuoteStyle(QuoteDelimiters::current());
}

TZS TZS::applyingQuoteStyle() && {
    if (!containsStraightQuote(*this)) return std::move(*this);
    // The cast selects the rvalue overload; a plain call on `*this` would pick the const one and
    // copy the tokens when nothing changes.
    return std::move(*this).applyingQuoteStyle(QuoteDelimiters::current());
}

TZS TZS::applyingQuoteStyle(const QuoteDelimiters& delimiters) const& {
    std::optional<TZS> styled = quoteStyled(*this, delimiters);
    return styled ? std::move(*styled) : *this;
}

TZS TZS::applyingQuoteStyle(const QuoteDelimiters& delimiters) && {
    // `quoteStyled` only reads this string and builds a separate one, so the tokens are still
    // intact when the fallback moves them out.
    std::optional<TZS> styled = quoteStyled(*this, delimiters);
    return styled ? std::move(*styled) : std::move(*this);
}

}  // namespace quillet
