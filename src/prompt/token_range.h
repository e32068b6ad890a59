// A half-open range of token positions.
#pragma once

namespace quillet {

struct TokenRange {
    int lowerBound = 0;
    int upperBound = 0;

    constexpr int count() const { return upperBound - lowerBound; }
    // Also true when the bounds are reversed, where count() is negative: 5 to 3 counts -2.
    constexpr bool isEmpty() const { return upperBound <= lowerBound; }
    constexpr bool overlaps(const TokenRange& other) const {
        // [0, 4) and [4, 8) only touch: 4 < 4 fails, so they do not overlap.
        return lowerBound < other.upperBound && other.lowerBound < upperBound;
    }

    friend constexpr bool operator==(const TokenRange&, const TokenRange&) = default;
};

}  // namespace quillet
