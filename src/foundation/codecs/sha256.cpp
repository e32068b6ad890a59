/*
 * Hashes a whole buffer in one OpenSSL call; the text overload passes its raw characters to the
 * byte overload.
 */
#include "foundation/codecs/sha256.h"

#include <openssl/sha.h>

namespace quillet {

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
    SHA256Digest digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

SHA256Digest sha256(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quillet
