// Single gzip members (RFC 1952) with the constant 10-byte header, around raw deflate.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/bytes.h"
#include "foundation/error.h"

namespace quillet {

class GzipError : public Error {
public:
    enum class Kind {
        invalidLevel,
        unsupportedHeaderFlags,
        invalidGzipPrefix,
        truncated,
        streamFailed,
        checksumMismatch
    };

    static GzipError invalidLevel(int level);
    static GzipError unsupportedHeaderFlags(std::uint8_t flags);
    static GzipError invalidGzipPrefix();
    static GzipError truncated();
    static GzipError streamFailed();
    // The trailer's CRC-32 or ISIZE does not match the inflated content.
    static GzipError checksumMismatch();

    Kind kind() const { return kind_; }
    // Payload of invalidLevel.
    int level() const { return level_; }
    // Payload of unsupportedHeaderFlags: the whole FLG byte.
    std::uint8_t flags() const { return flags_; }

private:
    GzipError(Kind kind, const std::string& what, int level = 0, std::uint8_t flags = 0);

    Kind kind_;
    int level_;
    std::uint8_t flags_;
};

struct Gzip {
    Gzip() = delete;

    // Levels 1 to 9 are accepted; the encoder runs at one fixed setting, so they all give the same member.
    static Bytes compress(int level, std::span<const std::uint8_t> data);

    // True when the data starts with 1F 8B; nothing else is examined.
    static bool isGzip(std::span<const std::uint8_t> data);

    // Inflates one member and verifies its trailer; members with optional header fields are refused.
    static Bytes decompress(std::span<const std::uint8_t> data);

    // The CRC-32 of RFC 1952.
    static std::uint32_t crc32(std::span<const std::uint8_t> data);
};

}  // namespace quillet
