/*
 * Defines a single set by a predicate: a scalar belongs if it is white space, a newline or in a
 * fixed punctuation list.
 */
#include "foundation/text/word_separator_scalars.h"

#include <string_view>

namespace quillet {

namespace {

constexpr std::u32string_view kPunctuation =
    U",;.!?/\\()[]{}<>*#-+_@:\"'\u2026~^|=&%`\u201C\u201D\u2018\u2019\u2013\u2014\u3001\u3002\u00B7";

}  // namespace

const ScalarSet& wordSeparatorScalars() {
    // A function-local static: the first caller builds it, concurrent first callers wait, and all
    // share the same object.
    static const ScalarSet set([](unicode::Scalar c) {
        return unicode::isWhitespaceOrNewline(c) || kPunctuation.find(c) != std::u32string_view::npos;
    });
    return set;
}

}  // namespace quillet
