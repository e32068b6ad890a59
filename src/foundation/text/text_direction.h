// Which way text runs: whether a scalar belongs to a right-to-left script, and the direction at the
// end of the text before the caret or at the start of a completion.
#pragma once

#include <string_view>

#include "foundation/text/unicode.h"

namespace quillet {

bool isRightToLeft(unicode::Scalar scalar);

struct TrailingDirection {
    bool endsRightToLeft = false;
    bool mixed = false;  // a strong scalar of the other direction lies in the window before the last
    friend bool operator==(const TrailingDirection&, const TrailingDirection&) = default;
};

// From the last 64 scalars: the direction of the last strong one, and whether the other direction
// occurs before it.
TrailingDirection trailingDirection(std::string_view text);

// Whether the first strong scalar among the first 64 is right-to-left.
bool beginsRightToLeft(std::string_view text);

}  // namespace quillet
