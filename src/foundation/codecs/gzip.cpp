/*
 * Writes and reads single gzip members, leaving the deflate stream to zlib and handling the header
 * and trailer itself. Compression checks the level, deflates, then frames the result with the
 * fixed header, the CRC-32 and the length. Decompression goes the other way: prefix, size and
 * flags are checked before anything is inflated, and the trailer is compared last, against the
 * inflated bytes. The two stream loops share refill and collect their output through a 32 KiB
 * buffer. Errors are thrown as GzipError, one kind for each check.
 */
#include "foundation/codecs/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quillet {

// The level and flags stay 0 for kinds that do not carry them, so read them only after checking
// the kind.
GzipError::GzipError(Kind kind, const std::string& what, int level, std::uint8_t flags)
    : Error(what), kind_(kind), level_(level), flags_(flags) {}

GzipError GzipError::invalidLevel(int level) {
    return GzipError(Kind::invalidLevel, "gzip: invalid level " + std::to_string(level), level);
}
GzipError GzipError::unsupportedHeaderFlags(std::uint8_t flags) {
    return GzipError(Kind::unsupportedHeaderFlags, "gzip: unsupported header flags " + std::to_string(flags), 0, flags);
}
GzipError GzipError::invalidGzipPrefix() { return GzipError(Kind::invalidGzipPrefix, "gzip: invalid prefix"); }
GzipError GzipError::truncated() { return GzipError(Kind::truncated, "gzip: truncated"); }
GzipError GzipError::streamFailed() { return GzipError(Kind::streamFailed, "gzip: deflate stream failed"); }
GzipError GzipError::checksumMismatch() {
    return GzipError(Kind::checksumMismatch, "gzip: trailer does not match the content");
}

namespace {

// ID1 ID2 CM FLG MTIME(4) XFL OS: deflate, no optional fields, no time stamp, unknown system.
constexpr std::array<std::uint8_t, 10> kHeader{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
constexpr std::size_t kHeaderSize = kHeader.size();
// Four bytes of CRC-32, then four of length (ISIZE).
constexpr std::size_t kTrailerSize = 8;
constexpr std::size_t kWorkBufferSize = 32768;
// FHCRC, FEXTRA, FNAME, FCOMMENT.
constexpr std::uint8_t kOptionalFieldFlags = 0x1E;
// One fixed encoder setting whatever level the caller passes (see Gzip::compress).
constexpr int kDeflateLevel = 5;
// Negative window bits select raw deflate, without zlib's own header and checksum; 15 means a 32
// KiB window.
constexpr int kRawDeflateWindowBits = -15;
constexpr uInt kMaxChunk = std::numeric_limits<uInt>::max();

// Least significant byte first whatever the machine's byte order: 9 becomes 09 00 00 00.
void writeLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each byte is widened before its shift; as a plain int, a high p[3] shifted by 24 would reach the
// sign bit.
std::uint32_t readLE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// zlib counts input in uInt; feed larger buffers in pieces.
void refill(z_stream& stream, const std::uint8_t*& next, std::size_t& remaining) {
    // Input that zlib has not yet consumed must not be replaced.
    if (stream.avail_in != 0 || remaining == 0) return;
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(remaining, kMaxChunk));
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = chunk;
    // Moves on when a chunk is handed over, not when it is consumed. So remaining == 0 means zlib
    // has been given everything, while avail_in may still be above 0.
    next += chunk;
    remaining -= chunk;
}

Bytes deflateRaw(std::span<const std::uint8_t> data) {
    z_stream stream{};
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, kRawDeflateWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw GzipError::streamFailed();
    }
    Bytes out;
    std::array<std::uint8_t, kWorkBufferSize> work;
    const std::uint8_t* next = data.data();
    std::size_t remaining = data.size();
    int status = Z_OK;
    do {
        refill(stream, next, remaining);
        stream.next_out = work.data();
        stream.avail_out = static_cast<uInt>(work.size());
        // Z_FINISH starts once the last chunk is handed over. As remaining never grows, the later
        // calls pass it too, which zlib requires until Z_STREAM_END.
        status = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            throw GzipError::streamFailed();
        }
        // What zlib left unused in avail_out tells how much of the buffer was filled.
        out.insert(out.end(), work.data(), work.data() + (work.size() - stream.avail_out));
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    return out;
}

Bytes inflateRaw(std::span<const std::uint8_t> body) {
    z_stream stream{};
    if (inflateInit2(&stream, kRawDeflateWindowBits) != Z_OK) throw GzipError::streamFailed();
    Bytes out;
    std::array<std::uint8_t, kWorkBufferSize> work;
    const std::uint8_t* next = body.data();
    std::size_t remaining = body.size();
    int status = Z_OK;
    for (;;) {
        refill(stream, next, remaining);
        stream.next_out = work.data();
        stream.avail_out = static_cast<uInt>(work.size());
        status = inflate(&stream, Z_NO_FLUSH);
        // Appended before the status is looked at, because the call that reports Z_STREAM_END can
        // also deliver the last bytes.
        out.insert(out.end(), work.data(), work.data() + (work.size() - stream.avail_out));
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR with nothing left to read is a stream cut short.
        const bool stalled = status == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0;
        if ((status != Z_OK && status != Z_BUF_ERROR) || stalled) {
            inflateEnd(&stream);
            throw GzipError::streamFailed();
        }
    }
    // The trailer sits right after the deflate stream; bytes between them mean a damaged member.
    const bool leftover = stream.avail_in != 0 || remaining != 0;
    inflateEnd(&stream);
    if (leftover) throw GzipError::streamFailed();
    return out;
}

}  // namespace

std::uint32_t Gzip::crc32(std::span<const std::uint8_t> data) {
    // No bytes give 0. The crc32_z form takes a size_t length, so large data needs no splitting
    // here.
    return static_cast<std::uint32_t>(::crc32_z(0, data.data(), data.size()));
}

Bytes Gzip::compress(int level, std::span<const std::uint8_t> data) {
    if (level < 1 || level > 9) throw GzipError::invalidLevel(level);
    const Bytes deflated = deflateRaw(data);
    Bytes member(kHeaderSize + deflated.size() + kTrailerSize);
    std::copy(kHeader.begin(), kHeader.end(), member.begin());
    std::copy(deflated.begin(), deflated.end(), member.begin() + kHeaderSize);
    std::uint8_t* trailer = member.data() + kHeaderSize + deflated.size();
    writeLE32(trailer, crc32(data));
    // The length is kept modulo 2^32: 4294967301 bytes would be stored as 5.
    writeLE32(trailer + 4, static_cast<std::uint32_t>(data.size()));
    return member;
}

bool Gzip::isGzip(std::span<const std::uint8_t> data) { return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

Bytes Gzip::decompress(std::span<const std::uint8_t> data) {
    if (!isGzip(data)) throw GzipError::invalidGzipPrefix();
    // Comes after the prefix check, so short data with a wrong start counts as a bad prefix. It
    // needs 18 bytes, which also puts the flag byte and the trailer within bounds.
    if (data.size() < kHeaderSize + kTrailerSize) throw GzipError::truncated();
    const std::uint8_t flags = data[3];
    // Optional fields would sit between the fixed header and the deflate stream, so the body would
    // not start at byte 10. Flags 0x0A are refused; 0xE1 has no bit in the mask and passes.
    if ((flags & kOptionalFieldFlags) != 0) throw GzipError::unsupportedHeaderFlags(flags);

    // With exactly 18 bytes the body is empty, and inflateRaw then fails it as a stream cut short.
    const auto body = data.subspan(kHeaderSize, data.size() - kHeaderSize - kTrailerSize);
    Bytes out = inflateRaw(body);

    const std::uint8_t* trailer = data.data() + data.size() - kTrailerSize;
    // The inflated size is cut to 32 bits just as compress cuts it, so the two still agree beyond
    // 4 GiB.
    if (readLE32(trailer) != crc32(out) || readLE32(trailer + 4) != static_cast<std::uint32_t>(out.size())) {
        throw GzipError::checksumMismatch();
    }
    return out;
}

}  // namespace quillet
