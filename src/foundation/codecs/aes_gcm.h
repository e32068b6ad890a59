// AES-256-GCM with associated data, in the combined box form: the 12-byte nonce, the ciphertext,
// then the 16-byte tag. The sync seals its cloud records with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/bytes.h"

namespace quillet {

// A 256-bit key. Its bytes are wiped when it goes, and it has no printable form: key bytes
// never reach a log line or an error text.
class SymmetricKey {
public:
    static constexpr std::size_t byteCount = 32;

    // None unless the bytes number exactly 32.
    static std::optional<SymmetricKey> fromBytes(std::span<const std::uint8_t> bytes);
    // 32 bytes from the installed random source; throws SecureRandomError when it fails.
    static SymmetricKey random();

    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    ~SymmetricKey();

    std::span<const std::uint8_t, byteCount> bytes() const { return bytes_; }
    // A copy for the keychain and the key table.
    Bytes copyBytes() const { return Bytes(bytes_.begin(), bytes_.end()); }

    // In constant time.
    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b);

private:
    SymmetricKey() = default;
    std::array<std::uint8_t, byteCount> bytes_{};
};

struct AesGcm {
    AesGcm() = delete;

    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    // A box of an empty plaintext: anything shorter is no box.
    static constexpr std::size_t minimumBoxSize = nonceSize + tagSize;

    // The combined box under a fresh nonce; none when the cipher fails. Throws
    // SecureRandomError when no nonce can be drawn.
    static std::optional<Bytes> seal(const SymmetricKey& key, std::span<const std::uint8_t> plaintext,
                                     std::span<const std::uint8_t> associatedData);

    // The plaintext; none when the box is shorter than the minimum or does not authenticate
    // under the key and the associated data.
    static std::optional<Bytes> open(const SymmetricKey& key, std::span<const std::uint8_t> box,
                                     std::span<const std::uint8_t> associatedData);
};

namespace aes_gcm_internal {

// The seal with the caller's nonce, for known-answer vectors. Never reuse a nonce under a key.
std::optional<Bytes> sealWithNonce(const SymmetricKey& key, std::span<const std::uint8_t, AesGcm::nonceSize> nonce,
                                   std::span<const std::uint8_t> plaintext,
                                   std::span<const std::uint8_t> associatedData);

}  // namespace aes_gcm_internal

}  // namespace quillet
