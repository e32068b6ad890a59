// A fixed set of Basic Multilingual Plane scalars, built once by testing each scalar, with its largest
// member so that most lookups end after one comparison.
#pragma once

#include <bitset>
#include <cstddef>
#include <functional>

#include "foundation/text/unicode.h"

namespace quillet {

class ScalarSet {
public:
    // Tests each of the 63,488 non-surrogate scalars of U+0000 to U+FFFF.
    explicit ScalarSet(const std::function<bool(unicode::Scalar)>& predicate);

    // The mask is a no-op (members are below U+10000); it lets the compiler see the index in range.
    bool contains(unicode::Scalar scalar) const { return scalar <= largestMember_ && members_[scalar & 0xFFFF]; }

    // 0 when the set is empty.
    unicode::Scalar largestMember() const { return largestMember_; }
    std::size_t count() const { return members_.count(); }

    // The platform's whitespace-and-newline characters.
    static const ScalarSet& whitespaceAndNewlines();

    // The scalars with the Unicode White_Space property.
    static const ScalarSet& unicodeWhiteSpace();

private:
    std::bitset<0x10000> members_;
    unicode::Scalar largestMember_ = 0;
};

}  // namespace quillet
