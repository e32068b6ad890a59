// One-shot zstd frames for whole buffers: the one way the program compresses with zstd.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/bytes.h"
#include "foundation/error.h"

// The library's context types, declared as zstd.h does so this header stays light.
typedef struct ZSTD_CCtx_s ZSTD_CCtx;
typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace quillet {

class ZstdError : public Error {
public:
    enum class Kind { invalidCompressionLevel, libraryError, invalidDecompressedSize, unknown };

    static ZstdError invalidCompressionLevel(std::int32_t level);
    static ZstdError libraryError(std::string name);
    static ZstdError invalidDecompressedSize();
    static ZstdError unknown();

    Kind kind() const { return kind_; }
    // Payload of invalidCompressionLevel.
    std::int32_t level() const { return level_; }
    // Payload of libraryError: the library's error name.
    const std::string& name() const { return name_; }

private:
    ZstdError(Kind kind, const std::string& what, std::int32_t level, std::string name);

    Kind kind_;
    std::int32_t level_ = 0;
    std::string name_;
};

struct Zstd {
    Zstd() = delete;

    // 28 B5 2F FD: the frame magic number as it is stored.
    static constexpr std::array<std::uint8_t, 4> frameMagic{0x28, 0xB5, 0x2F, 0xFD};

    // A declared content size above this is refused rather than allocated.
    static constexpr std::uint64_t maxDecompressedSize = std::uint64_t{256} << 20;

    // True when the data starts with the frame magic; nothing after it is examined.
    static bool isFrame(std::span<const std::uint8_t> data);

    // One frame that declares its content size. `context` is the caller's, reused across calls.
    static Bytes compress(std::span<const std::uint8_t> data, std::int32_t level, ZSTD_CCtx* context = nullptr);

    // The content of the frame at the start of `data`, which must declare a non-zero content size.
    static Bytes decompress(std::span<const std::uint8_t> data, ZSTD_DCtx* context = nullptr);

    // None when `code` is not an error; else the library's name for it (empty when not ASCII).
    static std::optional<std::string> errorName(std::size_t code);
};

}  // namespace quillet
