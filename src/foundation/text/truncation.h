// Shortening a text to a budget of characters with an ellipsis ("…") at the front, in the middle or at
// the tail, and the analytics variant that keeps both ends.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

enum class TruncatePosition { front, middle, tail };

// At most `maxLength` characters; the text itself when it fits. A budget below 1 leaves nothing.
std::string truncated(std::string_view text, int maxLength, TruncatePosition position);

// A text of `maxLength` characters or more becomes its first and last maxLength / 2 - 1 characters
// around "…"; shorter texts are kept.
std::string truncatedForAnalytics(std::string_view text, int maxLength);

}  // namespace quillet
