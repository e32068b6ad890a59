// The Unicode measures of UTF-8 text that the program counts in: scalars, UTF-16 units (the
// accessibility interface's offsets), grapheme clusters (user-perceived characters), words, case and
// normalisation. Everything here is ICU underneath; no caller hand-rolls UTF-8.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::unicode {

using Scalar = char32_t;

inline constexpr Scalar kReplacementCharacter = U'\uFFFD';

// ---- Scalars -------------------------------------------------------------------------------------

struct DecodedScalar {
    Scalar value = 0;
    std::size_t length = 0;  // bytes consumed, at least 1
    bool valid = true;       // false: an ill-formed sequence, read as U+FFFD
};

// Decodes the scalar that starts at byte `offset` (< text.size()). An ill-formed sequence reads as one
// U+FFFD over its maximal subpart, the way the platform repairs UTF-8.
DecodedScalar decodeScalar(std::string_view text, std::size_t offset);

// Decodes the scalar that ends at byte `offset` (> 0).
DecodedScalar decodeScalarBefore(std::string_view text, std::size_t offset);

inline DecodedScalar decodeScalarFast(std::string_view text, std::size_t offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) return {byte, 1, true};
    return decodeScalar(text, offset);
}

void appendScalar(std::string& out, Scalar scalar);
std::string fromScalar(Scalar scalar);
std::string fromScalars(std::u32string_view scalars);
std::u32string toScalars(std::string_view text);
std::size_t scalarCount(std::string_view text);

// The first or last scalar of a text, none when it is empty.
std::optional<Scalar> firstScalar(std::string_view text);
std::optional<Scalar> lastScalar(std::string_view text);

bool isAscii(std::string_view text);
bool isValidUtf8(std::string_view bytes);
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// Strict decoding: none when the bytes are not well-formed UTF-8.
std::optional<std::string> decodeUtf8(std::span<const std::uint8_t> bytes);

// Lenient decoding: every ill-formed sequence becomes U+FFFD.
std::string repairUtf8(std::string_view bytes);

// Characters that change how a line reads (a line break adds lines, NUL hides what follows, ESC
// starts a terminal sequence): C0 and C1 controls, DEL and the line and paragraph separators.
bool isControlCharacter(Scalar c);
// The text with ill-formed UTF-8 repaired and each control written as an escape ("\n", "\t",
// "\0", else "\u{1B}"), so that text from outside reads as one value in an alert or a log line.
std::string escapingControls(std::string_view text);

// Range-for over the scalars of a text: `for (Scalar c : unicode::scalars(text))`.
class ScalarIterator {
public:
    using value_type = Scalar;
    using difference_type = std::ptrdiff_t;

    ScalarIterator() = default;
    ScalarIterator(std::string_view text, std::size_t offset) : text_(text), offset_(offset) { load(); }

    Scalar operator*() const { return current_.value; }
    ScalarIterator& operator++() {
        offset_ += current_.length;
        load();
        return *this;
    }
    ScalarIterator operator++(int) {
        ScalarIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ScalarIterator& other) const { return offset_ == other.offset_; }

    // Byte offset of the current scalar and its encoded length.
    std::size_t offset() const { return offset_; }
    std::size_t length() const { return current_.length; }

private:
    void load() {
        if (offset_ < text_.size()) current_ = decodeScalarFast(text_, offset_);
    }

    std::string_view text_;
    std::size_t offset_ = 0;
    DecodedScalar current_;
};

class ScalarView {
public:
    explicit ScalarView(std::string_view text) : text_(text) {}
    ScalarIterator begin() const { return {text_, 0}; }
    ScalarIterator end() const { return {text_, text_.size()}; }

private:
    std::string_view text_;
};

inline ScalarView scalars(std::string_view text) { return ScalarView(text); }

// ---- UTF-16 --------------------------------------------------------------------------------------

std::size_t utf16Length(std::string_view text);

// UTF-16 units before byte `byteOffset`; an offset inside a scalar counts that scalar as not yet begun.
// Offsets past the end count the whole text.
std::size_t utf16OffsetFromByteOffset(std::string_view text, std::size_t byteOffset);

// Byte offset of UTF-16 offset `utf16Offset`; none past the end or between the halves of a surrogate pair.
std::optional<std::size_t> byteOffsetFromUtf16Offset(std::string_view text, std::size_t utf16Offset);

std::u16string toUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view text);

// ---- Grapheme clusters ---------------------------------------------------------------------------

// Byte offsets of the grapheme-cluster boundaries: 0 first and text.size() last ({0} for empty text), so
// cluster i spans [b[i], b[i+1]).
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

std::size_t graphemeCount(std::string_view text);

// min(graphemeCount(text), limit), reading no further than needed.
std::size_t graphemeCountUpTo(std::string_view text, std::size_t limit);

// End of the cluster that starts at `offset` (text.size() when offset is at or past the end).
std::size_t nextGraphemeBoundary(std::string_view text, std::size_t offset);

// Start of the cluster that ends at or spans `offset` (0 at the start).
std::size_t previousGraphemeBoundary(std::string_view text, std::size_t offset);

// The cluster that starts at `offset`; empty at the end.
std::string_view graphemeAt(std::string_view text, std::size_t offset);

// Bytes taken by the first `count` clusters (the whole text when it has fewer).
std::size_t graphemePrefixLength(std::string_view text, std::size_t count);

std::string_view graphemePrefix(std::string_view text, std::size_t count);
std::string_view graphemeSuffix(std::string_view text, std::size_t count);
// The text without its last `count` clusters; empty when it has no more than that.
std::string_view droppingLastCharacters(std::string_view text, std::size_t count);

// ---- Character properties ------------------------------------------------------------------------

bool isWhiteSpace(Scalar scalar);  // Unicode White_Space
bool isAlphabetic(Scalar scalar);  // Unicode Alphabetic
bool isUppercase(Scalar scalar);   // Unicode Uppercase
bool isLowercase(Scalar scalar);   // Unicode Lowercase
bool isDecimalDigit(Scalar scalar);
bool isDefaultIgnorable(Scalar scalar);  // Unicode Default_Ignorable_Code_Point
// General category a letter, number, punctuation or symbol (L*, N*, P*, S*): what a key that
// types a visible character gives.
bool isLetterNumberPunctuationOrSymbol(Scalar scalar);

// String.containsControlCharacter: some scalar of the platform's control-character set, general
// categories Cc and Cf.
bool containsControlCharacter(std::string_view text);

// The platform's whitespace-and-newline set: general categories Z*, U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(Scalar scalar);

// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(Scalar scalar);

// The emoji properties of Unicode's emoji data.
bool isEmoji(Scalar scalar);              // Emoji
bool isEmojiPresentation(Scalar scalar);  // Emoji_Presentation
bool isEmojiModifier(Scalar scalar);      // Emoji_Modifier
bool isEmojiModifierBase(Scalar scalar);  // Emoji_Modifier_Base

// Properties of a character (one cluster), as the platform's Character has them: letter, white space
// and newline by its first scalar (false for an empty text).
bool isLetterCharacter(std::string_view character);
bool isWhitespaceCharacter(std::string_view character);
bool isNewlineCharacter(std::string_view character);
// A character of one scalar whose Unicode numeric value is an integer: a decimal digit of any
// script, and numerals such as U+216B or U+4E94.
bool isWholeNumberCharacter(std::string_view character);

// Uppercase: one scalar with the Uppercase property, or upper-casing leaves it unchanged and it is
// cased. Lowercase likewise.
bool isUppercaseCharacter(std::string_view character);
bool isLowercaseCharacter(std::string_view character);

// ---- Case ----------------------------------------------------------------------------------------

// Full, locale-independent case mappings.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
std::string caseFolded(std::string_view text);

// Compares after case folding, by scalar values.
std::weak_ordering compareCaseInsensitive(std::string_view a, std::string_view b);

// Compares with the collation of a locale, ignoring case but not accents. An empty identifier means
// ICU's default locale.
std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                                   std::string_view localeIdentifier = {});
// Whether text contains part under the same collation (case ignored, accents not). An empty part
// is contained in nothing.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part,
                                      std::string_view localeIdentifier = {});

// ---- Normalisation -------------------------------------------------------------------------------

enum class NormalizationForm { nfc, nfd, nfkc, nfkd };

std::string normalized(std::string_view text, NormalizationForm form);
bool isNormalized(std::string_view text, NormalizationForm form);

// ---- Words ---------------------------------------------------------------------------------------

// One run between two word boundaries; `isWord` for letters, numbers, kana and ideographs, false for
// spaces and punctuation.
struct WordSegment {
    std::size_t begin = 0;  // byte offsets
    std::size_t end = 0;
    bool isWord = false;
};

// The word segmentation of the Unicode rules, tailored by a locale (empty: the root rules).
std::vector<WordSegment> wordSegments(std::string_view text, std::string_view localeIdentifier = {});

}  // namespace quillet::unicode
