// The word-character tests the completion path shares.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// Whether the text holds a word scalar: an ASCII letter or digit, or any scalar that is
// neither a space nor a separator (WSS::separatorScalars; every scalar above U+FFFF, emoji
// among them, is a word scalar). False for the empty text.
bool containsWordScalar(std::string_view text);

// Whether some scalar of the text is one of scalars. False for the empty text.
bool containsScalarFromSet(std::string_view text, std::u32string_view scalars);

}  // namespace quillet
