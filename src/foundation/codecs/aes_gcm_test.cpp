/*
 * Checks the AES-GCM boxes against published vectors, then by sealing, altering and opening them,
 * and checks the key type beside them. The fixture installs a random source seeded with 11, which
 * the random keys and nonces are drawn from. Known answers need a chosen nonce and so go through
 * sealWithNonce, while the other tests use the public seal. The last test puts a failing source in
 * place of the seeded one to see that the error is thrown.
 */
#include "foundation/codecs/aes_gcm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/codecs/hex.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/identifiers/secure_random.h"
#include "foundation/installed.h"

namespace quillet {
namespace {

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
// The value() call makes a mistyped vector fail loudly instead of giving short or empty bytes.
Bytes hex(std::string_view text) { return fromHexString(text).value(); }

SymmetricKey keyOf(std::uint8_t fill) { return SymmetricKey::fromBytes(Bytes(32, fill)).value(); }

class FailingRandomSource : public RandomSource {
public:
    // Leaves the buffer untouched and returns -1, which the last test expects to surface as
    // SecureRandomError.
    std::int32_t fill(std::span<std::uint8_t>) override { return -1; }
};

class AesGcmTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the draws of one test do not shift those
    // of another.
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(11)};
};

TEST_F(AesGcmTest, KeysAreExactly32Bytes) {
    // 16 and 24 bytes are valid AES key lengths, but not for AES-256; 31 and 33 sit on either side
    // of the accepted length.
    for (std::size_t size : {0u, 16u, 24u, 31u, 33u}) EXPECT_FALSE(SymmetricKey::fromBytes(Bytes(size, 1))) << size;
    // All 32 bytes differ, so a copy that reordered or repeated some would show.
    const Bytes bytes = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    ASSERT_TRUE(SymmetricKey::fromBytes(bytes));
    EXPECT_EQ(SymmetricKey::fromBytes(bytes)->copyBytes(), bytes);
    EXPECT_EQ(*SymmetricKey::fromBytes(bytes), *SymmetricKey::fromBytes(bytes));
    EXPECT_FALSE(keyOf(1) == keyOf(2));
    // Two draws in a row from one source must not give the same key.
    EXPECT_FALSE(SymmetricKey::random() == SymmetricKey::random());
}

// NIST's GCM test cases for 256-bit keys and 96-bit nonces, through the
// same cipher calls the seal makes; each opens back under the same associated data.
TEST_F(AesGcmTest, KnownAnswerVectors) {
    struct Vector {
        const char* key;
        const char* nonce;
        const char* plaintext;
        const char* associatedData;
        const char* ciphertext;
        const char* tag;
    };
    // The first vector has neither text nor associated data, so its box is just nonce and tag, 28
    // bytes. The second adds one 16-byte block. The third has 60 bytes of text, which is not a
    // whole number of blocks, and 20 bytes of associated data.
    const Vector vectors[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0"
         "de657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e639"
         "3ba7a0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const Vector& v : vectors) {
        const SymmetricKey key = SymmetricKey::fromBytes(hex(v.key)).value();
        const Bytes nonce = hex(v.nonce);
        const Bytes aad = hex(v.associatedData);
        const auto box = aes_gcm_internal::sealWithNonce(
            key, std::span<const std::uint8_t, AesGcm::nonceSize>(nonce.data(), AesGcm::nonceSize), hex(v.plaintext),
            aad);
        ASSERT_TRUE(box);
        // Comparing the whole box checks the order of its three parts as well as the cipher's
        // output.
        EXPECT_EQ(hexString(*box), std::string(v.nonce) + v.ciphertext + v.tag);
        EXPECT_EQ(AesGcm::open(key, *box, aad), hex(v.plaintext));
    }
}

TEST_F(AesGcmTest, TwoSealsOfOnePayloadDifferAndBothOpen) {
    const SymmetricKey key = keyOf(7);
    const Bytes aad = textBytes("UserInput|r|k|1");
    const auto first = AesGcm::seal(key, textBytes("payload"), aad);
    const auto second = AesGcm::seal(key, textBytes("payload"), aad);
    ASSERT_TRUE(first && second);
    // 28 bytes of nonce and tag plus the 7 of "payload" make 35.
    EXPECT_EQ(first->size(), AesGcm::minimumBoxSize + 7);
    // Key, text and associated data are equal here, so the difference has to come from the nonce.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(AesGcm::open(key, *first, aad), textBytes("payload"));
    EXPECT_EQ(AesGcm::open(key, *second, aad), textBytes("payload"));
}

TEST_F(AesGcmTest, OpenRefusesWhatDoesNotAuthenticate) {
    const SymmetricKey key = keyOf(7);
    const Bytes aad = textBytes("UserInput|r|k|1");
    const Bytes box = AesGcm::seal(key, textBytes("payload"), aad).value();
    const Bytes empty = AesGcm::seal(key, {}, aad).value();
    ASSERT_EQ(empty.size(), AesGcm::minimumBoxSize);
    // An empty result that is present means the box authenticated; a refusal would be nullopt,
    // which does not equal Bytes{}.
    EXPECT_EQ(AesGcm::open(key, empty, aad), Bytes{});

    // Works on a copy, so the cases stay independent; XOR with 1 changes the byte whatever its
    // value.
    auto flipped = [&](std::size_t at) {
        Bytes copy = box;
        copy[at] ^= 0x01;
        return copy;
    };
    struct Case {
        const char* name;
        SymmetricKey key;
        Bytes box;
        Bytes aad;
    };
    // The flips hit byte 0 in the nonce, byte 12, the first of the ciphertext, and byte 34, the
    // last of the tag. The box cut to 34 bytes is still long enough to be tried, and fails because
    // its last 16 bytes are no longer the tag. The 27-byte and empty boxes are refused by the size
    // check, before any cipher call.
    const Case cases[] = {
        {"another key", keyOf(8), box, aad},
        {"another record", key, box, textBytes("UserInput|s|k|1")},
        {"no associated data", key, box, {}},
        {"nonce changed", key, flipped(0), aad},
        {"ciphertext changed", key, flipped(AesGcm::nonceSize), aad},
        {"tag changed", key, flipped(box.size() - 1), aad},
        {"tag cut short", key, Bytes(box.begin(), box.end() - 1), aad},
        {"27 bytes", key, Bytes(empty.begin(), empty.end() - 1), aad},
        {"nothing", key, {}, aad},
    };
    for (const Case& c : cases) EXPECT_EQ(AesGcm::open(c.key, c.box, c.aad), std::nullopt) << c.name;
}

TEST_F(AesGcmTest, ASealWithoutRandomBytesThrows) {
    ScopedInstall<std::shared_ptr<RandomSource>> failing{&RandomSource::install,
                                                         std::make_shared<FailingRandomSource>()};
    // The nonce is drawn before the cipher starts, so the failure arrives as an exception and not
    // as the nullopt of a failed seal.
    EXPECT_THROW((void)AesGcm::seal(keyOf(1), textBytes("x"), {}), SecureRandomError);
    EXPECT_THROW((void)SymmetricKey::random(), SecureRandomError);
}

}  // namespace
}  // namespace quillet
