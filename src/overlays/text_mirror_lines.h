// The line cuts and the faded colour of the text mirror.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/appkit/ns_color.h"

namespace quillet {

// The text split at every line-break character (each ends a piece; "\r\n" is two). When the
// count covers every piece the text comes back unchanged; otherwise the last (first) `count`
// pieces joined with "\n". A trailing line break leaves an empty last piece, which counts.
std::string lastLines(std::int64_t count, std::string_view text);
std::string firstLines(std::int64_t count, std::string_view text);

// The colour at the suggestion text's opacity (read once, default 0.5).
NSColor withSuggestionAlpha(const NSColor& color);

}  // namespace quillet
