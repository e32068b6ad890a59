/*
 * Cleans up field text for prompts in a single forward pass over its scalars, and holds
 * independent helpers for trimming, removing duplicates, byte prefixes, prefix ranges and paths.
 * The cleaning decodes to UTF-32 first, because its rules look several scalars ahead, and encodes
 * again as it writes. The helpers keep no state, and those with no meaningful answer return an
 * empty optional.
 */
#include "foundation/text/text_normalization.h"

#include <algorithm>
#include <set>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using unicode::Scalar;

bool isBullet(Scalar c) {
    return c == 0x002D || c == 0x2022 || c == 0x25A0 || c == 0x25AA || c == 0x25CB || c == 0x25E6;
}

// Private-use scalars some editors expose for list items, levels 0 to 4.
bool isListMarker(Scalar c) { return c >= 0xE506 && c <= 0xE50A; }

// The tab meant here is the vertical one, U+000B; a horizontal tab does not match.
bool isLineFeedOrTab(Scalar c) { return c == 0x0A || c == 0x0B; }

}  // namespace

std::string normalizedForPrompt(std::string_view text) {
    const std::u32string s = unicode::toScalars(text);
    const std::size_t n = s.size();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < n) {
        const Scalar c = s[i];
        if (c == 0x0000 || c == 0xFEFF || c == 0xFFFC || c == 0x2060) {
            ++i;
        } else if (c == 0x00A0) {
            out += ' ';
            ++i;
        } else if (c == 0x000B) {
            out += '\n';
            ++i;
        } else if (isListMarker(c)) {
            // The level is the distance from U+E506, so U+E508 writes two tabs before the dash.
            out.append(c - 0xE506, '\t');
            out += "- ";
            ++i;
            // One line break straight after the marker is swallowed, so that the item's text stays
            // on the line of its dash.
            if (i < n && isLineFeedOrTab(s[i])) ++i;
        } else if (c == 0x200B) {
            // Some editors write a list item's dash between zero-width spaces on the line it starts.
            if (i + 3 < n && s[i + 1] == U'-' && s[i + 2] == 0x200B && s[i + 3] == U' ') {
                out += "\n- ";
                i += 4;
            } else {
                ++i;
            }
        } else if (c == 0x000A) {
            std::size_t end = i + 1;
            while (end < n && isLineFeedOrTab(s[end])) ++end;
            // A blank line before a list item is the editor's spacing, not the user's.
            if (end < n && (isBullet(s[end]) || isListMarker(s[end]))) {
                out += '\n';
            } else {
                out.append(end - i, '\n');
            }
            // The whole run is consumed at once, whichever branch wrote it; vertical tabs in it
            // have already been written as line feeds.
            i = end;
        } else {
            unicode::appendScalar(out, c);
            ++i;
            // A bullet alone at the end of a line belongs to the next line.
            if (isBullet(c) && i < n && isLineFeedOrTab(s[i])) {
                out += ' ';
                ++i;
            }
        }
    }
    return out;
}

std::vector<std::string> uniqued(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    // The views point into `texts`, which does not change here; views into `out` would dangle once
    // its strings move as it grows.
    std::set<std::string_view> seen;
    for (const std::string& text : texts) {
        if (seen.insert(text).second) out.push_back(text);
    }
    return out;
}

std::optional<std::string> nonEmptyTrimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const unicode::DecodedScalar c = unicode::decodeScalarFast(text, begin);
        if (!unicode::isWhitespaceOrNewline(c.value)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const unicode::DecodedScalar c = unicode::decodeScalarBefore(text, end);
        if (!unicode::isWhitespaceOrNewline(c.value)) break;
        end -= c.length;
    }
    if (begin == end) return std::nullopt;
    return std::string(text.substr(begin, end - begin));
}

bool hasBytePrefix(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    if (prefix.size() > bytes.size()) return false;
    // An equal start address with a prefix that is no longer than the bytes is already a match, so
    // the comparison is skipped.
    if (prefix.empty() || prefix.data() == bytes.data()) return true;
    return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::optional<std::string> prefixSuccessor(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const unicode::DecodedScalar last = unicode::decodeScalarBefore(text, text.size());
    // Stepping the scalar and not the last byte keeps the encoding well formed: U+FFFF in three
    // bytes becomes U+10000 in four.
    Scalar next = last.value + 1;
    if (next >= 0x110000) return std::nullopt;
    // Surrogates are not scalars: after U+D7FF comes U+E000.
    if (next >= 0xD800 && next <= 0xDFFF) next = 0xE000;
    std::string successor(text.substr(0, text.size() - last.length));
    unicode::appendScalar(successor, next);
    return successor;
}

std::optional<std::string> lastPathComponentOfPath(std::string_view text) {
    if (!text.starts_with("file://") && !text.starts_with("/")) return std::nullopt;
    if (text.ends_with("/")) return std::string(text);
    // Both accepted beginnings contain a slash, so rfind finds one here.
    return std::string(text.substr(text.rfind('/') + 1));
}

std::optional<std::string> directoryPrefixOfPath(std::string_view text) {
    if (!text.starts_with("file://") && !text.starts_with("/")) return std::nullopt;
    return std::string(text.substr(0, text.rfind('/') + 1));
}

}  // namespace quillet
