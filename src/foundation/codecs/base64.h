// Standard base64 (RFC 4648 alphabet, "=" padding), as the platform's Data base64 methods.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/bytes.h"

namespace quillet {

enum class Base64DecodingOptions {
    none,                     // padding required; any character outside the alphabet fails
    ignoreUnknownCharacters,  // skips line breaks, spaces and other foreign characters
};

// One line, padded, no line breaks.
std::string base64Encoded(std::span<const std::uint8_t> bytes);

// None when the text is not base64 under the options; the empty text gives no bytes.
std::optional<Bytes> base64Decoded(std::string_view text, Base64DecodingOptions options = Base64DecodingOptions::none);

}  // namespace quillet
