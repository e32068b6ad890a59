/*
 * Joins tokens, each carrying its own bytes, into text, and trims token lists at either end. A
 * character can be spread over several tokens, so the whole-list conversions join all bytes before
 * decoding. The trimming methods return new lists and leave the original alone; a token cut in
 * part keeps its other fields, such as its id and log probability.
 */
#include "runtime/tokenized_string.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string_view>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// Borrows the bytes without checking or copying them, so the view is valid only as long as they
// are.
std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Writes decimal values: the bytes E2 82 give "[226, 130]", and no bytes give "[]".
std::string byteList(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(bytes[i]);
    }
    out += "]";
    return out;
}

// Compiled on first use and never freed, so matchers can refer to it for the life of the process.
// The pattern is constant and can be shared; each call creates its own matcher.
const icu::RegexPattern& trailingWhitespacePattern() {
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexPattern* compiled = icu::RegexPattern::compile(u"\\s+$", 0, status);
        // A constant pattern: failing to compile it is a broken build, not a runtime condition.
        if (U_FAILURE(status) || compiled == nullptr) std::abort();
        return compiled;
    }();
    return *pattern;
}

// The text with the match of "\s+$" removed; none when the pattern does not match.
std::optional<std::string> withoutTrailingWhitespace(std::string_view text) {
    // "$" only matches at the end or before a final line break, which is itself white space, so a text
    // ending in anything else cannot match.
    const std::optional<unicode::Scalar> last = unicode::lastScalar(text);
    if (!last || !unicode::isWhiteSpace(*last)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Kept in a named variable because the matcher refers to this string instead of copying it.
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(trailingWhitespacePattern().matcher(input, status));
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

}  // namespace

// For the text "Hi", token 5 and a log probability of -0.693 this gives "(Hi, 5, 0.500)"; without
// a log probability the last part is "?".
std::string TWP::description() const {
    std::string out = "(";
    if (const std::optional<std::string> decoded = unicode::decodeUtf8(bytes)) {
        out += *decoded;
    } else {
        out += byteList(bytes);
    }
    out += ", " + std::to_string(token) + ", ";
    if (logprob) {
        char probability[32];
        std::snprintf(probability, sizeof probability, "%.3f", std::exp(*logprob));
        out += probability;
    } else {
        out += "?";
    }
    out += ")";
    return out;
}

const TZS& TZS::empty() {
    static const TZS value;
    return value;
}

Bytes TZS::bytes() const {
    // Adding up the sizes first lets the joined bytes be built in one allocation.
    std::size_t size = 0;
    for (const TWP& token : tokens) size += token.bytes.size();
    Bytes all;
    all.reserve(size);
    for (const TWP& token : tokens) all.insert(all.end(), token.bytes.begin(), token.bytes.end());
    return all;
}

// No bytes at all give an empty string, but bytes that leave nothing readable give none. So "a",
// 0, "b" yields "a", while a single 0 byte yields none.
std::optional<std::string> TZS::text() const {
    const Bytes all = bytes();
    if (all.empty()) return std::string();
    std::string_view raw = asText(all);
    // Read as a NUL-terminated string: decoding stops at the first 0 byte.
    raw = raw.substr(0, raw.find('\0'));
    std::string repaired = unicode::repairUtf8(raw);
    // Drop every U+FFFD (EF BF BD), whether repaired or encoded by the bytes themselves.
    std::string out;
    out.reserve(repaired.size());
    for (std::size_t i = 0; i < repaired.size();) {
        // Near the end, compare looks at the shorter remainder and finds it unequal. EF can only
        // start a character in UTF-8, so no match begins in the middle of another one.
        if (repaired.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            i += 3;
            continue;
        }
        out += repaired[i++];
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Unlike text(), this neither stops at a 0 byte nor repairs anything: bytes that do not decode are
// listed as numbers.
std::string TZS::description() const {
    const Bytes all = bytes();
    if (all.empty()) return {};
    if (std::optional<std::string> decoded = unicode::decodeUtf8(all)) return std::move(*decoded);
    return "<invalid UTF-8: " + byteList(all) + ">";
}

// Consumes the prefix across token borders. Dropping "abc" from "ab", "cd", "e" uses up the first
// token, leaves "c" to match, cuts the second to "d" and copies the third. Any differing byte
// gives none.
std::optional<TZS> TZS::droppingLeadingBytes(std::span<const std::uint8_t> prefix) const {
    TZS result;
    std::span<const std::uint8_t> remaining = prefix;
    bool prefixDone = false;
    for (const TWP& token : tokens) {
        if (prefixDone) {
            result.tokens.push_back(token);
            continue;
        }
        const std::span<const std::uint8_t> bytes(token.bytes);
        if (bytes.size() >= remaining.size() && std::equal(remaining.begin(), remaining.end(), bytes.begin())) {
            if (bytes.size() > remaining.size()) {
                // The remainder keeps the token's id and log probability, although its bytes are
                // now only part of that token's.
                TWP rest = token;
                rest.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(remaining.size()), bytes.end());
                result.tokens.push_back(std::move(rest));
            }
            prefixDone = true;
        } else if (bytes.size() < remaining.size() && std::equal(bytes.begin(), bytes.end(), remaining.begin())) {
            remaining = remaining.subspan(bytes.size());
        } else {
            return std::nullopt;
        }
    }
    // Tokens that end inside the prefix also arrive here: dropping "abc" from "ab" alone gives an
    // empty list, not none.
    return result;
}

// Only the last token is looked at: "a", " ", "\n" becomes "a", " ". A last token that is not
// valid UTF-8 by itself, such as half a character, is left as it is.
TZS TZS::trimmingTrailingWhitespace() const {
    if (tokens.empty()) return *this;
    const TWP& last = tokens.back();
    const std::optional<std::string> text = unicode::decodeUtf8(last.bytes);
    if (!text) return *this;
    const std::optional<std::string> trimmed = withoutTrailingWhitespace(*text);
    if (!trimmed || *trimmed == *text) return *this;
    TZS result = *this;
    // Removes from the copy, so the reference to the original's last token stays valid for the
    // replacement below. A token of white space only is not put back.
    result.tokens.pop_back();
    if (!trimmed->empty()) {
        TWP replacement = last;
        replacement.bytes.assign(trimmed->begin(), trimmed->end());
        result.tokens.push_back(std::move(replacement));
    }
    return result;
}

std::ostream& operator<<(std::ostream& out, const TWP& token) { return out << token.description(); }

// GoogleTest prints values through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TZS& tzs) {
    out << "[";
    for (const TWP& token : tzs.tokens) out << token.description();
    return out << "]";
}

}  // namespace quillet
