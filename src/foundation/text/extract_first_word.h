// Word units of the completion path: the first word of a text (with camel-case cuts, script segmenters
// and trailing punctuation), word counts, leading words, and how much of a completion repeats the text
// after the caret. The one place that decides what a word is.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/text/script_segmenters.h"

namespace quillet {

struct FirstWordOptions {
    bool splitCamelCase = false;
    bool includeTrailingSpace = false;
    bool includeTrailingPunctuation = false;
    // Checked in order; the first whose ranges hold a character's first scalar cuts the word.
    std::span<const WSS> segmenters;
};

// The first word unit: at most one separator character, then the longest run of non-separators, with
// the options applied. Always a prefix of the text.
std::string extractFirstWord(std::string_view text, const FirstWordOptions& options = {});

// Byte length of extractFirstWord's result.
std::size_t firstWordByteLength(std::string_view text, const FirstWordOptions& options = {});

// Number of word units (first words taken off the front until the text is empty).
std::size_t wordUnitCount(std::string_view text);

// The first `count` word units, concatenated.
std::string leadingWords(std::string_view text, int count);

// The first word unit that keeps something once trimmed of separators, trimmed.
std::optional<std::string> firstRealWord(std::string_view text);

// The slice from the space after the first space-delimited word; empty when there is none.
std::string_view afterFirstSpacedWord(std::string_view text);

// Number of trailing characters of `completion` that repeat, or run into, the text after the caret.
std::size_t completionOverlapLength(std::string_view following, std::string_view completion);

// Length in characters of a trailing run of sentence punctuation and spaces; none without punctuation.
std::optional<std::size_t> trailingSentencePunctuationLength(std::string_view text);

}  // namespace quillet
