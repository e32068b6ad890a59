// The range of a whole text in UTF-16 units, as regular expressions and attributed strings take it.
#pragma once

#include <string_view>

#include "platform/geometry.h"

namespace quillet {

NSRange fullNSRange(std::string_view text);

}  // namespace quillet
