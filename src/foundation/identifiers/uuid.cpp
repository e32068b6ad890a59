/*
 * Builds identifiers from secure random bytes, stamps the version and variant bits over them, and
 * converts them to and from dashed hex text. Time-ordered ones carry a millisecond count in front,
 * highest byte first, so that comparing bytes compares the counts. An error from the random source
 * passes through to the caller.
 */
#include "foundation/identifiers/uuid.h"

#include <cmath>
#include <cstring>

#include "foundation/codecs/hex.h"
#include "foundation/identifiers/secure_random.h"

namespace quillet {

namespace {

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random() {
    const Bytes r = secureRandomBytes(16);
    UUID id;
    std::memcpy(id.bytes.data(), r.data(), 16);
    // The high half becomes the version and the low half stays random: 0xAB turns into 0x4B.
    id.bytes[6] = static_cast<std::uint8_t>(0x40 | (id.bytes[6] & 0x0F));
    // The top two bits become 10, the RFC variant, so 0xFF turns into 0xBF.
    id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3F));
    return id;
}

UUID UUID::timeOrdered() { return timeOrdered(Date::now()); }

UUID UUID::timeOrdered(Date date) {
    // The fraction of a millisecond is dropped; a time outside the 64-bit range counts as 0.
    const double ms = date.timeIntervalSince1970 * 1000.0;
    // Converting a NaN, an infinity or a value beyond the integer's range would be undefined
    // behaviour, hence the test first; 9.2e18 lies just below 2^63.
    const std::uint64_t millis =
        std::isfinite(ms) && std::fabs(ms) < 9.2e18 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(ms)) : 0;

    // Bytes 6 to 15 are random; 0 to 5 hold the time.
    const Bytes r = secureRandomBytes(10);
    UUID id;
    // Highest byte first: 1741091696789 gives 01 95 61 26 F0 95.
    for (int i = 0; i < 6; ++i) id.bytes[i] = static_cast<std::uint8_t>(millis >> (8 * (5 - i)));
    std::memcpy(id.bytes.data() + 6, r.data(), 10);
    id.bytes[6] = static_cast<std::uint8_t>(0x70 | (id.bytes[6] & 0x0F));
    id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3F));
    return id;
}

std::string UUID::uuidString() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(upperHexDigit(bytes[i] >> 4));
        text.push_back(upperHexDigit(bytes[i]));
    }
    return text;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID id;
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Reading i + 1 stays inside the text: the length is 36 and the groups between dashes have
        // even lengths, so the last pair starts at 34.
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) return std::nullopt;
        id.bytes[out++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

}  // namespace quillet

// Without the multiplication, every identifier with two equal halves would hash to 0. The halves
// are read in the machine's byte order, so the result is not fit for storing.
std::size_t std::hash<quillet::UUID>::operator()(const quillet::UUID& id) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
