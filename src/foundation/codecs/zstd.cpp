/*
 * Compresses and decompresses whole buffers as zstd frames. Both directions check the level or the
 * declared size before allocating, use the caller's context or a temporary one, size the output up
 * front and shrink it to what the library wrote. Failures are thrown as ZstdError: bad levels and
 * sizes through their own factories, codes from the library through throwLibraryError, and a
 * context that cannot be created through allocationFailed.
 */
#include "foundation/codecs/zstd.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace quillet {

// Private, so errors are made by the factories below; a payload that does not belong to the kind
// stays 0 or empty.
ZstdError::ZstdError(Kind kind, const std::string& what, std::int32_t level, std::string name)
    : Error(what), kind_(kind), level_(level), name_(std::move(name)) {}

ZstdError ZstdError::invalidCompressionLevel(std::int32_t level) {
    return ZstdError(Kind::invalidCompressionLevel, "zstd: invalid compression level " + std::to_string(level), level,
                     {});
}

ZstdError ZstdError::libraryError(std::string name) {
    return ZstdError(Kind::libraryError, "zstd: " + name, 0, std::move(name));
}

ZstdError ZstdError::invalidDecompressedSize() {
    return ZstdError(Kind::invalidDecompressedSize, "zstd: invalid decompressed size", 0, {});
}

ZstdError ZstdError::unknown() { return ZstdError(Kind::unknown, "zstd: unknown error", 0, {}); }

namespace {

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

// One byte of 0x80 or above empties the whole name rather than dropping just that byte.
std::string asciiOrEmpty(const char* text) {
    std::string s(text);
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? s : std::string();
}

[[noreturn]] void throwLibraryError(std::size_t code) {
    const char* name = ZSTD_getErrorName(code);
    if (name == nullptr) throw ZstdError::unknown();
    throw ZstdError::libraryError(asciiOrEmpty(name));
}

// A failed context creation gives null and no error code, so the library's text for an allocation
// failure is looked up directly.
ZstdError allocationFailed() {
    return ZstdError::libraryError(asciiOrEmpty(ZSTD_getErrorString(ZSTD_error_memory_allocation)));
}

}  // namespace

bool Zstd::isFrame(std::span<const std::uint8_t> data) {
    // The size test comes first because std::equal reads four bytes of `data`.
    return data.size() >= frameMagic.size() && std::equal(frameMagic.begin(), frameMagic.end(), data.begin());
}

Bytes Zstd::compress(std::span<const std::uint8_t> data, std::int32_t level, ZSTD_CCtx* context) {
    // Level 0 would mean the library's default and negative levels its fast modes: both refused.
    if (level < 1 || level > ZSTD_maxCLevel()) throw ZstdError::invalidCompressionLevel(level);

    // Filled only when the context is made here, so a caller's context is never freed.
    std::unique_ptr<ZSTD_CCtx, CCtxFree> owned;
    if (context == nullptr) {
        owned.reset(ZSTD_createCCtx());
        if (!owned) throw allocationFailed();
        context = owned.get();
    }
    // The library's worst case for this input size, so data that grows when compressed still fits.
    Bytes out(ZSTD_compressBound(data.size()));
    const std::size_t written = ZSTD_compressCCtx(context, out.data(), out.size(), data.data(), data.size(), level);
    if (ZSTD_isError(written)) throwLibraryError(written);
    out.resize(written);
    return out;
}

Bytes Zstd::decompress(std::span<const std::uint8_t> data, ZSTD_DCtx* context) {
    // Checked before any context or buffer exists: a frame must declare a usable size.
    const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
    // Exactly 268435456 bytes passes the limit and one more does not. A frame made by compressing
    // empty input declares 0, so it is refused here and does not round-trip.
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR || declared == 0 ||
        declared > maxDecompressedSize) {
        throw ZstdError::invalidDecompressedSize();
    }

    std::unique_ptr<ZSTD_DCtx, DCtxFree> owned;
    if (context == nullptr) {
        owned.reset(ZSTD_createDCtx());
        if (!owned) throw allocationFailed();
        context = owned.get();
    }
    Bytes out(static_cast<std::size_t>(declared));
    const std::size_t result = ZSTD_decompressDCtx(context, out.data(), out.size(), data.data(), data.size());
    if (ZSTD_isError(result)) throwLibraryError(result);
    // The library rejects a frame whose content differs from its declared size; stay exact anyway.
    out.resize(result);
    return out;
}

std::optional<std::string> Zstd::errorName(std::size_t code) {
    if (!ZSTD_isError(code)) return std::nullopt;
    const char* name = ZSTD_getErrorName(code);
    return name ? asciiOrEmpty(name) : std::string();
}

}  // namespace quillet
