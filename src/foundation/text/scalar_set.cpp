/*
 * Membership is computed once, by running a predicate over the scalars, and the two shared sets
 * are built on first use.
 */
#include "foundation/text/scalar_set.h"

namespace quillet {

ScalarSet::ScalarSet(const std::function<bool(unicode::Scalar)>& predicate) {
    for (unicode::Scalar c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (predicate(c)) {
            members_.set(c);
            // Scalars are visited in ascending order, so the last assignment leaves the largest
            // member.
            largestMember_ = c;
        }
    }
}

const ScalarSet& ScalarSet::whitespaceAndNewlines() {
    static const ScalarSet set(unicode::isWhitespaceOrNewline);
    return set;
}

const ScalarSet& ScalarSet::unicodeWhiteSpace() {
    static const ScalarSet set(unicode::isWhiteSpace);
    return set;
}

}  // namespace quillet
