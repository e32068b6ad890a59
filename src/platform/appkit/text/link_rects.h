// Where the links of a label's attributed text lie: the one geometry that every kind of
// clickable label shares. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/geometry.h"

namespace quillet {

using LinkRectBlock = std::function<void(const std::string& link, const CGRect& rect)>;

// Calls the block once for every rectangle a text-valued link of `value` occupies, in the
// label's coordinates: laid out in a private text layout the size of the title rectangle (line
// fragment padding 2), then moved by its origin. A link that wraps gives one rectangle per
// line. `titleRect` is asked only when the text has a link; none gives no rectangles.
void enumerateLinkRects(const NSAttributedString& value, const std::function<std::optional<CGRect>()>& titleRect,
                        const LinkRectBlock& block);

}  // namespace quillet
