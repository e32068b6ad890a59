#include "overlays/row_line_metrics.h"

#include <algorithm>

namespace quillet {

RowLineMeasure measureRowLine(const NSAttributedString& text, std::int64_t seamIndex) {
    const std::int64_t index = std::clamp<std::int64_t>(seamIndex, 0, text.length());
    return {text.attributedSubstring({0, index}).size().width, text.size().width};
}

}  // namespace quillet
