// WSS: the word segmenters of scripts written without spaces: where the first word ends in Han and
// kana, and the word-or-separator class of a scalar that every word unit of the completion path
// rests on.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/text/unicode.h"

namespace quillet {

class ScalarSet;

struct WSS {
    // A closed range of scalar values.
    struct ScalarRange {
        unicode::Scalar lowerBound = 0;
        unicode::Scalar upperBound = 0;
        bool contains(unicode::Scalar scalar) const { return scalar >= lowerBound && scalar <= upperBound; }
    };

    std::vector<ScalarRange> ranges;
    // Length in characters of the first word of a slice that begins with a character of this script.
    std::function<std::size_t(std::string_view)> firstWordLength;

    bool contains(unicode::Scalar scalar) const;
    // A character belongs to the segmenter when its first scalar does.
    bool containsCharacter(std::string_view character) const;

    static const WSS& han();
    static const WSS& kana();
    static const WSS& hanRun();
    static const WSS& hiraganaRun();
    static const WSS& katakanaRun();

    // The two segmenter lists of the next-word accept: one character per word, or one script run.
    static std::span<const WSS> characterSegmenters();
    static std::span<const WSS> runSegmenters();

    // 0 for a word scalar, 1 for a separator (white space, newlines and the separator punctuation).
    static int characterClass(unicode::Scalar scalar);

    // The separator scalars below U+10000 (white space, newlines and the 41 separator characters).
    static const ScalarSet& separatorScalars();

    // Number of leading characters whose first scalar lies in one of `ranges`.
    static std::size_t runLength(std::string_view slice, std::span<const ScalarRange> ranges);
};

// Whether at least one scalar of the text is a word scalar.
bool isWordlike(std::string_view text);

}  // namespace quillet
