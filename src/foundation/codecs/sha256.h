// The SHA-256 digest of bytes, the one the downloads, the loaded-module list and the telemetry's
// configuration hash share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillet {

using SHA256Digest = std::array<std::uint8_t, 32>;

SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view text);

}  // namespace quillet
