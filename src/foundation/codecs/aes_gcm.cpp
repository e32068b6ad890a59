/*
 * Seals and opens AES-256-GCM boxes through OpenSSL's EVP interface, and gives the 256-bit key
 * type its checks, wiping and comparison. A seal draws a nonce and passes it to sealWithNonce,
 * which does the cipher work; open cuts a box back into nonce, ciphertext and tag. Both directions
 * need the same EVP order: key and nonce, associated data, text, final step. The tag is read after
 * the final step when sealing but set before it when opening. Refused input and cipher failures
 * come back as nullopt, while a failing random source throws.
 */
#include "foundation/codecs/aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "foundation/identifiers/secure_random.h"

namespace quillet {

namespace {

// Lets the early returns below free the context without a cleanup path of their own.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP counts in int; the tag and nonce are added around the text.
constexpr std::size_t kMaxInput = static_cast<std::size_t>(INT_MAX) - AesGcm::minimumBoxSize;

// A null output pointer tells EVP that the bytes are associated data, authenticated but not
// encrypted. Call it after the init and before any text; callers bound the size first, so the cast
// to int holds.
bool addAssociatedData(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> associatedData) {
    // An empty span may carry a null pointer, and GCM treats absent associated data the same as
    // empty.
    if (associatedData.empty()) return true;
    int ignored = 0;
    return EVP_CipherUpdate(context, nullptr, &ignored, associatedData.data(),
                            static_cast<int>(associatedData.size())) == 1;
}

}  // namespace

std::optional<SymmetricKey> SymmetricKey::fromBytes(std::span<const std::uint8_t> bytes) {
    // The copy below writes into a fixed 32-byte array, so the length must match first.
    if (bytes.size() != byteCount) return std::nullopt;
    SymmetricKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
    return key;
}

SymmetricKey SymmetricKey::random() {
    Bytes drawn = secureRandomBytes(byteCount);
    SymmetricKey key;
    std::copy(drawn.begin(), drawn.end(), key.bytes_.begin());
    // The vector would free its memory with the key still in it. A plain fill just before the free
    // could be optimized away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(drawn.data(), drawn.size());
    return key;
}

// Runs for each copy of a key, but does not reach the vectors that copyBytes gives out.
SymmetricKey::~SymmetricKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

// CRYPTO_memcmp reads all 32 bytes wherever the first difference lies; an ordinary array
// comparison may stop early.
bool operator==(const SymmetricKey& a, const SymmetricKey& b) {
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), SymmetricKey::byteCount) == 0;
}

namespace aes_gcm_internal {

std::optional<Bytes> sealWithNonce(const SymmetricKey& key, std::span<const std::uint8_t, AesGcm::nonceSize> nonce,
                                   std::span<const std::uint8_t> plaintext,
                                   std::span<const std::uint8_t> associatedData) {
    // Keeps the int casts below from overflowing, and the finished box within INT_MAX.
    if (plaintext.size() > kMaxInput || associatedData.size() > kMaxInput) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    // The default nonce length of GCM in OpenSSL is 12 bytes.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce.data()) != 1) {
        return std::nullopt;
    }
    if (!addAssociatedData(context.get(), associatedData)) return std::nullopt;

    // For a 7-byte plaintext the box has 35 bytes: nonce at 0 to 11, ciphertext at 12 to 18, tag
    // at 19 to 34.
    Bytes box(AesGcm::nonceSize + plaintext.size() + AesGcm::tagSize);
    std::copy(nonce.begin(), nonce.end(), box.begin());
    std::uint8_t* out = box.data() + AesGcm::nonceSize;
    int written = 0;
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(context.get(), out, &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
        return std::nullopt;
    }
    int last = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1) return std::nullopt;
    // GCM ciphertext is as long as its plaintext, and the tag's place below relies on that.
    if (static_cast<std::size_t>(written + last) != plaintext.size()) return std::nullopt;
    // The tag exists only once the final step has run.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(AesGcm::tagSize),
                            out + plaintext.size()) != 1) {
        return std::nullopt;
    }
    return box;
}

}  // namespace aes_gcm_internal

std::optional<Bytes> AesGcm::seal(const SymmetricKey& key, std::span<const std::uint8_t> plaintext,
                                  std::span<const std::uint8_t> associatedData) {
    const Bytes nonce = secureRandomBytes(nonceSize);
    return aes_gcm_internal::sealWithNonce(key, std::span<const std::uint8_t, nonceSize>(nonce.data(), nonceSize),
                                           plaintext, associatedData);
}

std::optional<Bytes> AesGcm::open(const SymmetricKey& key, std::span<const std::uint8_t> box,
                                  std::span<const std::uint8_t> associatedData) {
    // The lower bound also keeps the subtraction below from wrapping: 28 bytes leave an empty
    // ciphertext, 35 leave 7.
    if (box.size() < minimumBoxSize || box.size() > kMaxInput || associatedData.size() > kMaxInput) {
        return std::nullopt;
    }
    const auto nonce = box.first(nonceSize);
    const auto ciphertext = box.subspan(nonceSize, box.size() - minimumBoxSize);
    // EVP takes the expected tag through a non-const pointer.
    std::array<std::uint8_t, tagSize> tag{};
    std::copy_n(box.end() - static_cast<std::ptrdiff_t>(tagSize), tagSize, tag.begin());

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce.data()) != 1) {
        return std::nullopt;
    }
    if (!addAssociatedData(context.get(), associatedData)) return std::nullopt;
    Bytes plaintext(ciphertext.size());
    int written = 0;
    // What this writes is not yet authenticated, so it must not leave the function before the
    // final step succeeds.
    if (!ciphertext.empty() && EVP_DecryptUpdate(context.get(), plaintext.data(), &written, ciphertext.data(),
                                                 static_cast<int>(ciphertext.size())) != 1) {
        return std::nullopt;
    }
    // The final step compares against this tag, so it has to be set by then.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1) {
        return std::nullopt;
    }
    int last = 0;
    // The tag is checked here: text that does not authenticate is wiped, never returned.
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &last) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

}  // namespace quillet
