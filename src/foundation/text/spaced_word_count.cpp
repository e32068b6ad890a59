/*
 * Counts words in one pass by counting each step from a separator, or from the start of the text,
 * into a word, so repeated, leading and trailing separators add nothing.
 */
#include "foundation/text/spaced_word_count.h"

#include "foundation/text/scalar_set.h"
#include "foundation/text/unicode.h"

namespace quillet {

std::int64_t spacedWordCount(std::string_view text) {
    const ScalarSet& separators = ScalarSet::whitespaceAndNewlines();
    std::int64_t words = 0;
    bool inWord = false;
    for (const unicode::Scalar scalar : unicode::scalars(text)) {
        if (separators.contains(scalar)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

}  // namespace quillet
