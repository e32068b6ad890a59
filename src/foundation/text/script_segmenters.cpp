/*
 * Scalars are sorted by script through range lists, and into word and separator classes through a
 * punctuation and white-space set. Each segmenter pairs its ranges with a function that measures a
 * slice: the character segmenters give 1, while the run segmenters count how far the script
 * continues. The shared segmenters, lists and sets are built on first use and live until the
 * program ends, so the references and spans handed out stay valid.
 */
#include "foundation/text/script_segmenters.h"

#include "foundation/text/scalar_set.h"

namespace quillet {

namespace {

// The separator punctuation of the word units, beside white space and newlines.
constexpr std::u32string_view kSeparatorPunctuation =
    U",;.!?/\\()[]{}<>*#-+_@:\"'\u2026~^|=&%`\u201C\u201D\u2018\u2019\u2013\u2014\u3001\u3002\u00B7";

const std::vector<WSS::ScalarRange>& hanRanges() {
    static const std::vector<WSS::ScalarRange> ranges = {
        {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x2A6DF}, {0x2A700, 0x2EBEF}};
    return ranges;
}

const std::vector<WSS::ScalarRange>& hiraganaRanges() {
    static const std::vector<WSS::ScalarRange> ranges = {{0x3040, 0x309F}};
    return ranges;
}

const std::vector<WSS::ScalarRange>& katakanaRanges() {
    static const std::vector<WSS::ScalarRange> ranges = {{0x30A0, 0x30FF}, {0x31F0, 0x31FF}};
    return ranges;
}

std::vector<WSS::ScalarRange> joined(const std::vector<WSS::ScalarRange>& a, const std::vector<WSS::ScalarRange>& b) {
    std::vector<WSS::ScalarRange> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Gives 1 without looking at the slice, so the caller has to have checked that it begins with a
// character of the script.
std::size_t oneCharacter(std::string_view) { return 1; }

WSS runSegmenter(const std::vector<WSS::ScalarRange>& ranges) {
    // The lambda keeps a reference to `ranges`, so only lists that outlive the segmenter may be
    // passed; the callers here pass function-local statics. A temporary such as the result of
    // joined() would dangle.
    return WSS{ranges, [&ranges](std::string_view slice) { return WSS::runLength(slice, ranges); }};
}

}  // namespace

bool WSS::contains(unicode::Scalar scalar) const {
    for (const ScalarRange& range : ranges) {
        if (range.contains(scalar)) return true;
    }
    return false;
}

// The first scalar decides for the whole character, so combining marks after it do not matter; an
// empty character belongs to no script.
bool WSS::containsCharacter(std::string_view character) const {
    const std::optional<unicode::Scalar> first = unicode::firstScalar(character);
    return first && contains(*first);
}

const WSS& WSS::han() {
    static const WSS segmenter{hanRanges(), oneCharacter};
    return segmenter;
}

const WSS& WSS::kana() {
    static const WSS segmenter{joined(hiraganaRanges(), katakanaRanges()), oneCharacter};
    return segmenter;
}

const WSS& WSS::hanRun() {
    static const WSS segmenter = runSegmenter(hanRanges());
    return segmenter;
}

const WSS& WSS::hiraganaRun() {
    static const WSS segmenter = runSegmenter(hiraganaRanges());
    return segmenter;
}

const WSS& WSS::katakanaRun() {
    static const WSS segmenter = runSegmenter(katakanaRanges());
    return segmenter;
}

std::span<const WSS> WSS::characterSegmenters() {
    static const std::vector<WSS> list = {han(), kana()};
    return list;
}

std::span<const WSS> WSS::runSegmenters() {
    // The three range lists do not overlap, so at most one of these segmenters contains a given
    // scalar.
    static const std::vector<WSS> list = {hanRun(), hiraganaRun(), katakanaRun()};
    return list;
}

const ScalarSet& WSS::separatorScalars() {
    static const ScalarSet set([](unicode::Scalar c) {
        return unicode::isWhitespaceOrNewline(c) || kSeparatorPunctuation.find(c) != std::u32string_view::npos;
    });
    return set;
}

// Gives 1 for separators and 0 for everything else. ASCII letters, digits and the space are
// answered before the set is touched.
int WSS::characterClass(unicode::Scalar scalar) {
    if ((scalar >= '0' && scalar <= '9') || (scalar >= 'A' && scalar <= 'Z') || (scalar >= 'a' && scalar <= 'z')) {
        return 0;
    }
    if (scalar == ' ') return 1;
    const ScalarSet& separators = separatorScalars();
    // Scalars above the largest separator, including those beyond U+FFFF that the set cannot hold,
    // are settled by this one comparison.
    if (scalar > separators.largestMember()) return 0;
    return separators.contains(scalar) ? 1 : 0;
}

// The result counts characters, not bytes, and stops at the first one outside the ranges: with the
// Han ranges, two Han characters followed by a hiragana one give 2, though the two take six bytes.
std::size_t WSS::runLength(std::string_view slice, std::span<const ScalarRange> ranges) {
    std::size_t count = 0;
    std::size_t offset = 0;
    while (offset < slice.size()) {
        const unicode::Scalar first = unicode::decodeScalarFast(slice, offset).value;
        bool inside = false;
        for (const ScalarRange& range : ranges) inside = inside || range.contains(first);
        if (!inside) break;
        ++count;
        offset = unicode::nextGraphemeBoundary(slice, offset);
    }
    return count;
}

// One scalar that is not a separator is enough: "a!" is wordlike, while "..." and an empty text
// are not.
bool isWordlike(std::string_view text) {
    for (unicode::Scalar c : unicode::scalars(text)) {
        if (WSS::characterClass(c) == 0) return true;
    }
    return false;
}

}  // namespace quillet
