// The error for text the JSON parser rejects. Its description names the kind of fault and
// the byte where the parser stopped, never a piece of the text: the text may be typed or
// private, and the error reaches the log and the crash reporter. Internal to the JSON layer.
#pragma once

#include <nlohmann/json.hpp>

#include "foundation/json/coding_error.h"

namespace quillet::detail {

DecodingError jsonParseError(const nlohmann::json::exception& error);

}  // namespace quillet::detail
