// The measure both suggestion lists take of a row: one line of the row's text, the offset at
// which its typed prefix ends and the line's typographic width. Main thread only.
#pragma once

#include <cstdint>

#include "platform/appkit/ns_attributed_string.h"

namespace quillet {

struct RowLineMeasure {
    // The primary offset of the string index, from the line's start.
    CGFloat seam = 0;
    CGFloat width = 0;
};

// The row's text laid out as one line; seamIndex in UTF-16 units (clamped to the text).
RowLineMeasure measureRowLine(const NSAttributedString& text, std::int64_t seamIndex);

}  // namespace quillet
