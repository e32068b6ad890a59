// Bytes as lower-case hexadecimal text and back (the platform's Data.hexString and
// Data(hexString:) conveniences).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/bytes.h"

namespace quillet {

// Two lower-case digits per byte, in byte order, no separator.
std::string hexString(std::span<const std::uint8_t> bytes);

// Pairs of hexadecimal digits (either case) to bytes; none for an odd length or any other character.
std::optional<Bytes> fromHexString(std::string_view text);

}  // namespace quillet
