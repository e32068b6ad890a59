/*
 * Lays the text out once as a single line and reads both the seam and the width from that line, so
 * the two always belong together.
 */
#include "overlays/row_line_metrics.h"

#include <algorithm>

#include "platform/appkit/text/ct_line.h"

namespace quillet {

RowLineMeasure measureRowLine(const NSAttributedString& text, std::int64_t seamIndex) {
    const CTLineRef line = CTLineCreateWithAttributedString(text);
    // In a text of 5 units, 9 becomes 5 and -1 becomes 0.
    const std::int64_t index = std::clamp<std::int64_t>(seamIndex, 0, text.length());
    return {CTLineGetOffsetForStringIndex(line, index, nullptr),
            static_cast<CGFloat>(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr))};
}

}  // namespace quillet
