/*
 * Splits text into word units and measures how much of a completion is already present in the text
 * that follows it. One scan finds the end of a unit as an optional separator plus the run after
 * it; firstWordByteLength then adjusts that end for segmenters, apostrophes, camel case,
 * punctuation and a trailing space, in that order. Counting, leading words and the first real word
 * repeat the call with default options on what remains. Word ends are byte offsets, while overlap
 * and punctuation lengths count characters, and the Characters class translates between the two.
 */
#include "foundation/text/extract_first_word.h"

#include <algorithm>
#include <vector>

#include "foundation/text/scalar_set.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using unicode::Scalar;

// Closing brackets and quotes count here because they stay attached to the word before them; the
// sentence set below leaves them and the comma out.
constexpr std::u32string_view kTrailingPunctuation = U",;.!?:\u2026\u3001\u3002)]}\u201D\u2019";
constexpr std::u32string_view kSentencePunctuation = U".!?:;\u2026\u3002\uFF01\uFF1F\uFF1A\uFF1B\u061F";

// These marks are separators too, so the scan stops at them and firstWordByteLength has to join
// the parts again.
bool isApostrophe(Scalar c) { return c == U'\'' || c == U'\u2019' || c == U'\u2018'; }

bool allScalarsIn(std::string_view character, std::u32string_view set) {
    // Without this check an empty character would pass the loop and count as punctuation.
    if (character.empty()) return false;
    for (Scalar c : unicode::scalars(character)) {
        if (set.find(c) == std::u32string_view::npos) return false;
    }
    return true;
}

// The first-word pattern "^([class]?[^class]*)" matched directly: its class is \s (White_Space) and the
// 41 separator characters, which is exactly the separator scalar set. A hand-written scan avoids a UTF-16
// copy of the whole text for every word taken off its front. The pattern matches characters: a leading
// separator is taken with the rest of the character it begins, so a CR LF pair opens a word whole.
std::size_t patternMatchEnd(std::string_view text, std::size_t from) {
    const ScalarSet& separators = WSS::separatorScalars();
    std::size_t offset = from;
    // At most one separator is taken, so ", hello" ends after the comma: the space behind it is a
    // second separator and stops the loop below at once.
    if (offset < text.size() && separators.contains(unicode::decodeScalarFast(text, offset).value)) {
        offset = unicode::nextGraphemeBoundary(text, offset);
    }
    while (offset < text.size()) {
        const unicode::DecodedScalar next = unicode::decodeScalarFast(text, offset);
        if (separators.contains(next.value)) break;
        offset += next.length;
    }
    return offset;
}

// Indexes a text by grapheme cluster. It holds a view, so the text must outlive it. The boundary
// list has to start at 0 and end at the text's size, one entry more than there are characters,
// which makes offset(count()) valid and keeps count() from wrapping below zero on empty text.
class Characters {
public:
    explicit Characters(std::string_view text) : text_(text), boundaries_(unicode::graphemeBoundaries(text)) {}
    std::size_t count() const { return boundaries_.size() - 1; }
    std::string_view operator[](std::size_t i) const {
        return text_.substr(boundaries_[i], boundaries_[i + 1] - boundaries_[i]);
    }
    std::size_t offset(std::size_t i) const { return boundaries_[i]; }
    std::string_view from(std::size_t i) const { return text_.substr(boundaries_[i]); }

private:
    std::string_view text_;
    std::vector<std::size_t> boundaries_;
};

// The result points into the caller's span; where ranges overlap, the earlier segmenter wins.
const WSS* segmenterOf(std::string_view character, std::span<const WSS> segmenters) {
    for (const WSS& segmenter : segmenters) {
        if (segmenter.containsCharacter(character)) return &segmenter;
    }
    return nullptr;
}

// Whether some scalar of the text could open a character of one of the segmenters.
bool mayReachSegmenters(std::string_view word, std::span<const WSS> segmenters) {
    // A cheap filter before the grapheme split. It may say yes for a scalar that lies above the
    // lowest bound but outside the ranges, and segmenterOf then decides exactly.
    unicode::Scalar lowest = 0x10FFFF;
    for (const WSS& segmenter : segmenters) {
        for (const WSS::ScalarRange& range : segmenter.ranges) lowest = std::min(lowest, range.lowerBound);
    }
    for (unicode::Scalar c : unicode::scalars(word)) {
        if (c >= lowest) return true;
    }
    return false;
}

std::size_t segmentedLength(std::string_view word, std::span<const WSS> segmenters) {
    // Most words are in scripts no segmenter covers.
    if (!mayReachSegmenters(word, segmenters)) return word.size();
    const Characters characters(word);
    const std::size_t count = characters.count();
    std::size_t k = 0;
    while (k < count && !isWordlike(characters[k])) ++k;
    if (k == count) return word.size();
    if (const WSS* segmenter = segmenterOf(characters[k], segmenters)) {
        // The length is in characters. A segmenter without a callback cuts after one character,
        // and the clamp below keeps a result of zero from producing a unit that stops before its
        // first wordlike character.
        std::size_t length = segmenter->firstWordLength ? segmenter->firstWordLength(characters.from(k)) : 1;
        length = std::max<std::size_t>(length, 1);
        return length < count - k ? characters.offset(k + length) : word.size();
    }
    // The word starts outside the segmenters' scripts, so it ends where one of them begins:
    // "abc漢字" is cut at byte 3.
    for (std::size_t m = k + 1; m < count; ++m) {
        if (segmenterOf(characters[m], segmenters) != nullptr) return characters.offset(m);
    }
    return word.size();
}

// Where a camel-case word is cut: before the next capital after the first letter and the capitals
// that directly follow it, so that acronyms stay whole.
std::optional<std::size_t> camelCaseCut(std::string_view word) {
    const Characters characters(word);
    const std::size_t count = characters.count();
    std::size_t i = 0;
    while (i < count && !unicode::isLetterCharacter(characters[i])) ++i;
    if (i == count) return std::nullopt;
    // Skipping the opening capitals keeps "XMLParser" whole, since j passes X, M, L and P and no
    // capital follows. In "JavaScript" j stops at 1 and the S at 4 makes the cut.
    std::size_t j = i;
    while (j < count && unicode::isUppercaseCharacter(characters[j])) ++j;
    for (std::size_t m = j; m < count; ++m) {
        if (unicode::isUppercaseCharacter(characters[m])) return characters.offset(m);
    }
    return std::nullopt;
}

// `haystack` begins with `prefix` and the prefix ends the text or is followed by a non-wordlike character.
bool beginsWithWord(std::string_view haystack, std::string_view prefix) {
    if (!haystack.starts_with(prefix)) return false;
    if (haystack.size() == prefix.size()) return true;
    return !isWordlike(unicode::graphemeAt(haystack, prefix.size()));
}

std::string_view trimmedOfSeparators(std::string_view text) {
    const ScalarSet& separators = WSS::separatorScalars();
    std::size_t begin = 0;
    while (begin < text.size()) {
        const unicode::DecodedScalar c = unicode::decodeScalarFast(text, begin);
        if (!separators.contains(c.value)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    // Stopping at begin keeps the two scans from crossing, so text made up of separators gives an
    // empty view.
    while (end > begin) {
        const unicode::DecodedScalar c = unicode::decodeScalarBefore(text, end);
        if (!separators.contains(c.value)) break;
        end -= c.length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::size_t firstWordByteLength(std::string_view text, const FirstWordOptions& options) {
    std::size_t end = patternMatchEnd(text, 0);

    // Segmenters see just the scanned unit, and they must run before the apostrophe loop, which
    // continues from the end they leave.
    if (!options.segmenters.empty()) end = segmentedLength(text.substr(0, end), options.segmenters);

    // An apostrophe followed by a letter keeps the word going: "don't", "rock'n'roll", but not "cats' toys".
    while (end < text.size()) {
        const std::string_view character = unicode::graphemeAt(text, end);
        const unicode::DecodedScalar first = unicode::decodeScalarFast(character, 0);
        // An apostrophe carrying a combining mark is longer than its first scalar and does not
        // join words.
        if (first.length != character.size() || !isApostrophe(first.value)) break;
        const std::size_t after = end + character.size();
        if (after >= text.size() || !unicode::isAlphabetic(unicode::decodeScalarFast(text, after).value)) break;
        // The apostrophe is taken as the optional opening separator of a new scan, so
        // "rock'n'roll" grows from 4 bytes to 6 and then to 11.
        const std::size_t next = patternMatchEnd(text, end);
        if (next == end) break;
        end = next;
    }

    if (options.splitCamelCase) {
        // A cut lands inside the word, where nothing trailing applies, so the options below are
        // skipped.
        if (const std::optional<std::size_t> cut = camelCaseCut(text.substr(0, end))) return *cut;
    }

    // A unit that is a bare separator collects no punctuation: "-, x" stays "-".
    if (options.includeTrailingPunctuation && isWordlike(text.substr(0, end))) {
        while (end < text.size()) {
            const std::string_view character = unicode::graphemeAt(text, end);
            if (!allScalarsIn(character, kTrailingPunctuation)) break;
            end += character.size();
        }
    }

    // Runs after the punctuation step so that "Hello, world" can give "Hello, ". One space at most
    // is added, and its single byte allows the plain increment.
    if (options.includeTrailingSpace && unicode::graphemeAt(text, end) == " ") ++end;
    return end;
}

std::string extractFirstWord(std::string_view text, const FirstWordOptions& options) {
    return std::string(text.substr(0, firstWordByteLength(text, options)));
}

std::size_t wordUnitCount(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t length = firstWordByteLength(text);
        // Guards against looping forever, as removing zero bytes would leave the text unchanged.
        if (length == 0) break;
        text.remove_prefix(length);
        ++count;
    }
    return count;
}

std::string leadingWords(std::string_view text, int count) {
    std::string result;
    if (count < 1) return result;
    // Every word is a prefix of what remains, so the words taken are one prefix of the text.
    std::size_t taken = 0;
    for (int i = 0; i < count && taken < text.size(); ++i) {
        const std::size_t length = firstWordByteLength(text.substr(taken));
        if (length == 0) break;
        taken += length;
    }
    result.assign(text.substr(0, taken));
    return result;
}

std::optional<std::string> firstRealWord(std::string_view text) {
    while (true) {
        // The length is zero once the text is used up, which is how text holding nothing but
        // separators ends in nullopt.
        const std::size_t length = firstWordByteLength(text);
        if (length == 0) return std::nullopt;
        const std::string_view trimmed = trimmedOfSeparators(text.substr(0, length));
        if (!trimmed.empty()) return std::string(trimmed);
        text.remove_prefix(length);
    }
}

std::string_view afterFirstSpacedWord(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    // A byte search is enough, since a space byte cannot occur inside a multi-byte UTF-8 sequence.
    // For "  hello world" start is 2 and the result begins at byte 7.
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) return text.substr(text.size());
    return text.substr(space);
}

std::optional<std::size_t> trailingSentencePunctuationLength(std::string_view text) {
    const Characters characters(text);
    std::size_t taken = 0;
    bool sawPunctuation = false;
    for (std::size_t i = characters.count(); i-- > 0;) {
        const std::string_view character = characters[i];
        if (allScalarsIn(character, kSentencePunctuation)) {
            ++taken;
            sawPunctuation = true;
            continue;
        }
        // Spaces between or after the marks count as part of the run, but a newline ends it, and
        // so does white space that opens the text.
        if (unicode::isWhitespaceCharacter(character) && !unicode::isNewlineCharacter(character) && i != 0) {
            ++taken;
            continue;
        }
        break;
    }
    if (!sawPunctuation) return std::nullopt;
    return taken;
}

std::size_t completionOverlapLength(std::string_view following, std::string_view completion) {
    if (following.empty() || completion.empty()) return 0;
    const Characters b(completion);
    const std::size_t count = b.count();

    // The longest tail of the completion, starting at a word boundary, that the following text repeats.
    for (std::size_t p = 0; p < count; ++p) {
        // A tail may not start between two wordlike characters. Going from the left finds the
        // longest match first: with "store now" after "big store", p reaches 4 and the overlap is
        // 9 - 4 = 5.
        const bool boundary = p == 0 || !(isWordlike(b[p - 1]) && isWordlike(b[p]));
        if (boundary && beginsWithWord(following, b.from(p))) return count - p;
    }

    std::string_view rest = following;
    while (!rest.empty()) {
        const std::string_view character = unicode::graphemeAt(rest, 0);
        if (!unicode::isWhitespaceCharacter(character) || unicode::isNewlineCharacter(character)) break;
        rest.remove_prefix(character.size());
    }

    if (!rest.empty() && beginsWithWord(rest, completion)) return count;

    const std::size_t punctuation = trailingSentencePunctuationLength(completion).value_or(0);
    if (punctuation >= 1 && !rest.empty()) {
        // Compares without the closing marks, so text going on with "go now, then" still covers
        // all 7 characters of "go now.".
        if (punctuation < count && beginsWithWord(rest, completion.substr(0, b.offset(count - punctuation)))) {
            return count;
        }
        // A different mark also replaces the completion's own: "?" after "done!" overlaps by 1.
        if (allScalarsIn(unicode::graphemeAt(rest, 0), kSentencePunctuation)) return punctuation;
    }

    const std::optional<std::string> word = firstRealWord(rest);
    if (!word || word->empty()) return 0;

    const std::string_view firstOfFollowing = unicode::graphemeAt(following, 0);
    const bool followingBeginsWithPunctuation =
        !unicode::isWhitespaceCharacter(firstOfFollowing) && !isWordlike(firstOfFollowing);

    // Here the completion may run on past the shared word. With "big red" following "a big store",
    // the word "big" matches at p = 2 and the overlap is 11 - 2 = 9.
    for (std::size_t p = 0; p < count; ++p) {
        if (p != 0 && isWordlike(b[p - 1])) continue;
        if (!beginsWithWord(b.from(p), *word)) continue;
        std::size_t start = p;
        if (followingBeginsWithPunctuation) {
            // Text that opens with punctuation should not be left with a space before it, so the
            // spaces ahead of the word join the overlap.
            while (start > 0 && unicode::isWhitespaceCharacter(b[start - 1]) &&
                   !unicode::isNewlineCharacter(b[start - 1]))
                --start;
        }
        return count - start;
    }
    return 0;
}

}  // namespace quillet
