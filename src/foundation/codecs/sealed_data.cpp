/*
 * Encrypts and decrypts whole buffers with AES-CBC through OpenSSL's EVP interface. Both sealing
 * functions draw an IV and encrypt in sealWithFreshIV, then differ only in how they pack IV and
 * ciphertext; both opening functions split their form again and hand the parts to aesCryptCore.
 * Key length is checked there alone, so sealing with a key of another length still draws random
 * bytes before it fails. A failed random draw comes back as nullopt, like a failed cipher call.
 */
#include "foundation/codecs/sealed_data.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/codecs/base64.h"
#include "foundation/identifiers/secure_random.h"

namespace quillet {

namespace {

constexpr std::size_t kIVSize = 16;
constexpr std::size_t kBlockSize = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

const EVP_CIPHER* cipherForKey(std::size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_cbc();
        case 24:
            return EVP_aes_192_cbc();
        case 32:
            return EVP_aes_256_cbc();
        default:
            return nullptr;
    }
}

// `iv` is an output: it is filled before encryption, and the caller must store it beside the
// ciphertext, since decryption needs the same one. It may be filled even when the result is
// nullopt.
std::optional<Bytes> sealWithFreshIV(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                                     Bytes& iv) {
    try {
        iv = secureRandomBytes(kIVSize);
    } catch (const SecureRandomError&) {
        return std::nullopt;
    }
    return aesCryptCore(AESOperation::encrypt, key, iv, plaintext);
}

}  // namespace

std::optional<Bytes> aesCryptCore(AESOperation operation, std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv, std::span<const std::uint8_t> input) {
    const EVP_CIPHER* cipher = cipherForKey(key.size());
    if (cipher == nullptr || iv.size() != kIVSize) return std::nullopt;
    // EVP counts in int.
    if (input.size() > static_cast<std::size_t>(INT32_MAX) - 2 * kBlockSize) return std::nullopt;

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    const int encrypt = operation == AESOperation::encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt) != 1) return std::nullopt;

    // Padding adds at most one block; two blocks of room are plenty.
    Bytes out(input.size() + 2 * kBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    int last = 0;
    // Encrypting, this writes the padded last block; decrypting, it strips the padding and fails
    // if that is malformed or the input was not whole blocks.
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) return std::nullopt;
    // Sealing 20 bytes: the update writes 16, the final step 16, and the 52-byte buffer shrinks to
    // 32.
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

std::optional<Bytes> aesSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    Bytes iv;
    auto ciphertext = sealWithFreshIV(key, plaintext, iv);
    if (!ciphertext) return std::nullopt;
    Bytes sealed;
    sealed.reserve(iv.size() + ciphertext->size());
    sealed.insert(sealed.end(), iv.begin(), iv.end());
    sealed.insert(sealed.end(), ciphertext->begin(), ciphertext->end());
    return sealed;
}

std::optional<Bytes> aesOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed) {
    // Padding makes even an empty plaintext one full block, so the smallest form is 16 + 16 = 32
    // bytes.
    if (sealed.size() < kIVSize + kBlockSize) return std::nullopt;
    return aesCryptCore(AESOperation::decrypt, key, sealed.first(kIVSize), sealed.subspan(kIVSize));
}

std::optional<std::string> aesSealBase64(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    Bytes iv;
    auto ciphertext = sealWithFreshIV(key, plaintext, iv);
    if (!ciphertext) return std::nullopt;
    return base64Encoded(iv) + "." + base64Encoded(*ciphertext);
}

std::optional<Bytes> aesOpenBase64(std::span<const std::uint8_t> key, std::string_view token) {
    // Empty pieces are dropped, so stray leading, trailing or doubled dots do not matter.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // For "a..b" the steps are "a" ending at 1, an empty piece at 2, then "b" up to the end at 4;
    // start becomes 5 and the loop stops.
    while (start <= token.size()) {
        const std::size_t dot = std::min(token.find('.', start), token.size());
        if (dot > start) pieces.push_back(token.substr(start, dot - start));
        start = dot + 1;
    }
    if (pieces.size() != 2) return std::nullopt;

    const auto iv = base64Decoded(pieces[0]);
    const auto ciphertext = base64Decoded(pieces[1]);
    if (!iv || !ciphertext || iv->size() != kIVSize || ciphertext->size() < kBlockSize) return std::nullopt;
    return aesCryptCore(AESOperation::decrypt, key, *iv, *ciphertext);
}

}  // namespace quillet
