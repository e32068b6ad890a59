// Sealed data: bytes kept encrypted at rest under a caller's key. The byte form is a fresh
// 16-byte IV followed by AES-CBC ciphertext with PKCS#7 padding; the text-token form is
// base64(IV) "." base64(ciphertext). There is no authentication tag: the padding check is
// the only integrity check, so callers validate what they decode next.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/bytes.h"

namespace quillet {

enum class AESOperation { encrypt, decrypt };

// The key (16, 24 or 32 bytes: AES-128, -192 or -256) and the plaintext to the byte form;
// none when random bytes cannot be drawn or the key has another length.
std::optional<Bytes> aesSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext);

// The byte form back to the plaintext; none when it is shorter than 32 bytes or does not decrypt.
std::optional<Bytes> aesOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed);

// The text-token form of a fresh sealing.
std::optional<std::string> aesSealBase64(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext);

// A text token back to the plaintext; none when the token is malformed or does not decrypt.
std::optional<Bytes> aesOpenBase64(std::span<const std::uint8_t> key, std::string_view token);

// One AES-CBC pass with PKCS#7 padding over the whole input; none on any failure.
std::optional<Bytes> aesCryptCore(AESOperation operation, std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv, std::span<const std::uint8_t> input);

}  // namespace quillet
