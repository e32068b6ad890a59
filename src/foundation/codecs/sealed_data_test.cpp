/*
 * Tests sealing and opening in both forms: sizes and round trips, fresh IVs, a published CBC
 * vector, refusal of damaged input, and exchange with the openssl command in both directions. The
 * fixture installs a seeded random source, which the sealing functions reach through
 * secureRandomBytes; one test installs a failing source instead. keyOf makes predictable keys, and
 * the command-line fixture adds a directory for exchanged files and skips its tests when openssl
 * is missing.
 */
#include "foundation/codecs/sealed_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/codecs/base64.h"
#include "foundation/codecs/hex.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "support/test_env.h"

namespace quillet {
namespace {

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Consecutive byte values from `first`: keyOf(16, 0x60) is 60, 61 and so on up to 6f in
// hexadecimal. Another `first` gives a different key of the same length.
Bytes keyOf(std::size_t size, std::uint8_t first = 1) {
    Bytes key(size);
    for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

// The -1 has to surface from secureRandomBytes as SecureRandomError, the one exception that
// sealWithFreshIV turns into nullopt.
class FailingRandomSource : public RandomSource {
public:
    std::int32_t fill(std::span<std::uint8_t>) override { return -1; }
};

// Sealing draws from the installed source; a fixed seed keeps these tests repeatable.
class SealedData : public ::testing::Test {
protected:
    // Each test runs on a new fixture object, so each starts again from seed 7 whatever ran before
    // it.
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(7)};
};

TEST_F(SealedData, ByteFormIsTheIVThenWholeBlocksOfCiphertext) {
    for (std::size_t keySize : {16u, 24u, 32u}) {
        const Bytes key = keyOf(keySize);
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
            const Bytes plaintext(n, 0x5A);
            const auto sealed = aesSeal(key, plaintext);
            ASSERT_TRUE(sealed) << keySize << "/" << n;
            // One IV block, then the plaintext filled up to whole blocks with at least one byte of
            // padding: 15 bytes give 16 + 16 = 32, while 16 bytes give 16 + 32 = 48.
            EXPECT_EQ(sealed->size(), 16 + 16 * (n / 16 + 1)) << n;
            EXPECT_EQ(aesOpen(key, *sealed), plaintext) << keySize << "/" << n;
        }
    }
}

TEST_F(SealedData, EverySealingTakesAFreshIV) {
    const Bytes key = keyOf(32);
    const Bytes plaintext = textBytes("the same words twice");
    const auto a = aesSeal(key, plaintext);
    const auto b = aesSeal(key, plaintext);
    ASSERT_TRUE(a && b);
    // The first 16 bytes are the IV. Two draws from one seeded source must differ, and with them
    // the ciphertexts of equal plaintexts.
    EXPECT_NE(Bytes(a->begin(), a->begin() + 16), Bytes(b->begin(), b->begin() + 16));
    EXPECT_NE(*a, *b);
    EXPECT_EQ(aesOpen(key, *a), plaintext);
    EXPECT_EQ(aesOpen(key, *b), plaintext);
}

TEST_F(SealedData, MatchesTheStandardCbcVector) {
    // NIST SP 800-38A, F.2.1 (CBC-AES128), first block; PKCS#7 then adds a block of padding.
    const Bytes key = *fromHexString("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = *fromHexString("000102030405060708090a0b0c0d0e0f");
    const Bytes plaintext = *fromHexString("6bc1bee22e409f96e93d7e117393172a");
    // aesSeal would draw its own IV, so the vector goes straight to aesCryptCore.
    const auto ciphertext = aesCryptCore(AESOperation::encrypt, key, iv, plaintext);
    ASSERT_TRUE(ciphertext);
    ASSERT_EQ(ciphertext->size(), 32u);
    // Only the first block belongs to the vector; the second is 16 bytes of padding, encrypted.
    EXPECT_EQ(hexString(std::span(*ciphertext).first(16)), "7649abac8119b246cee98e9b12e9197d");
    EXPECT_EQ(aesCryptCore(AESOperation::decrypt, key, iv, *ciphertext), plaintext);
}

TEST_F(SealedData, ShortOrDamagedByteFormsDoNotOpen) {
    const Bytes key = keyOf(16);
    // 14 bytes of text seal to 32, the smallest byte form, so both cuts below fall under the
    // minimum that aesOpen accepts.
    const auto sealed = aesSeal(key, textBytes("some plaintext"));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(aesOpen(key, Bytes(31, 0)), std::nullopt);
    EXPECT_EQ(aesOpen(key, Bytes(sealed->begin(), sealed->end() - 1)), std::nullopt);  // not whole blocks
    EXPECT_EQ(aesOpen(key, Bytes(sealed->begin(), sealed->begin() + 16)), std::nullopt);
    // Zeros decrypt to padding garbage; whatever comes back is never the plaintext and never a crash.
    const auto zeros = aesOpen(key, Bytes(32, 0));
    if (zeros) {
        EXPECT_LE(zeros->size(), 16u);
    }
}

TEST_F(SealedData, AWrongKeyDoesNotGiveThePlaintextBack) {
    const Bytes plaintext = textBytes("secret capture lines");
    const auto sealed = aesSeal(keyOf(32, 1), plaintext);
    ASSERT_TRUE(sealed);
    for (std::uint8_t first = 2; first < 40; ++first) {
        const auto opened = aesOpen(keyOf(32, first), *sealed);
        // A wrong key can leave bytes that pass as padding by chance, so a result is allowed as
        // long as it is not the plaintext.
        if (opened) {
            EXPECT_NE(*opened, plaintext);
        }
    }
}

TEST_F(SealedData, KeysOfOtherLengthsFailEveryOperation) {
    const Bytes goodKey = keyOf(16);
    // Made with a good key, so in the opening calls below the key length is the only thing wrong.
    const auto sealed = *aesSeal(goodKey, textBytes("x"));
    const auto token = *aesSealBase64(goodKey, textBytes("x"));
    for (std::size_t size : {0u, 8u, 15u, 20u, 33u, 64u}) {
        const Bytes key = keyOf(size);
        EXPECT_EQ(aesSeal(key, textBytes("x")), std::nullopt) << size;
        EXPECT_EQ(aesSealBase64(key, textBytes("x")), std::nullopt) << size;
        EXPECT_EQ(aesOpen(key, sealed), std::nullopt) << size;
        EXPECT_EQ(aesOpenBase64(key, token), std::nullopt) << size;
    }
}

TEST(SealedDataRandom, SealingFailsWhenNoRandomBytesCanBeDrawn) {
    const ScopedInstall failing(&RandomSource::install, std::make_shared<FailingRandomSource>());
    EXPECT_EQ(aesSeal(keyOf(16), textBytes("x")), std::nullopt);
    EXPECT_EQ(aesSealBase64(keyOf(16), textBytes("x")), std::nullopt);
}

TEST_F(SealedData, TokensRoundTripAndAreBase64OfIVAndCiphertext) {
    const Bytes key = keyOf(32);
    for (const Bytes& plaintext : {Bytes{}, textBytes("{\"events\":[]}"), Bytes(5000, 0x42)}) {
        const auto token = aesSealBase64(key, plaintext);
        ASSERT_TRUE(token);
        const auto dot = token->find('.');
        ASSERT_NE(dot, std::string::npos);
        EXPECT_EQ(token->find('.', dot + 1), std::string::npos);
        EXPECT_EQ(base64Decoded(token->substr(0, dot))->size(), 16u);
        // Plaintexts of 0, 13 and 5000 bytes give 16, 16 and 5008 bytes of ciphertext.
        EXPECT_EQ(base64Decoded(token->substr(dot + 1))->size(), 16 * (plaintext.size() / 16 + 1));
        EXPECT_EQ(aesOpenBase64(key, *token), plaintext);
    }
}

TEST_F(SealedData, MalformedTokensDoNotOpen) {
    const Bytes key = keyOf(16);
    const Bytes plaintext = textBytes("queued events");
    const std::string token = *aesSealBase64(key, plaintext);
    const std::string iv = token.substr(0, token.find('.'));
    const std::string ciphertext = token.substr(token.find('.') + 1);
    // Base64 of the wrong amount of data: these two are there for the size checks after decoding,
    // with 12 and 8 bytes where 16 are needed.
    const std::string iv12 = base64Encoded(Bytes(12, 1));
    const std::string ciphertext8 = base64Encoded(Bytes(8, 1));

    // iv + ciphertext has no dot and makes one piece, the next makes three, and "." and the empty
    // string make none; aesOpenBase64 wants exactly two.
    for (const std::string& bad : {iv + ciphertext, iv + "." + ciphertext + "." + iv, "!!!!." + ciphertext,
                                   iv + "." + ciphertext.substr(1), iv12 + "." + ciphertext, iv + "." + ciphertext8,
                                   iv + " ." + ciphertext, iv + ".\n" + ciphertext, std::string("."), std::string()}) {
        EXPECT_EQ(aesOpenBase64(key, bad), std::nullopt) << bad;
    }
    for (const std::string& stray : {"." + token, token + ".", iv + ".." + ciphertext, "..." + token + ".."}) {
        EXPECT_EQ(aesOpenBase64(key, stray), plaintext) << stray;
    }
}

// The format is plain AES-CBC with PKCS#7: OpenSSL's command line reads and writes it.
class SealedDataCommandLine : public SealedData {
protected:
    void SetUp() override {
        if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl command not installed";
    }
    // Single quotes keep the path one word for the shell; file calls from C++ take the unquoted
    // path.
    std::string path(const std::string& name) const { return "'" + (dir.path() / name).string() + "'"; }
    testing::TempDir dir;
};

TEST_F(SealedDataCommandLine, OpenSSLOpensOurTokens) {
    const Bytes key = keyOf(32, 0x30);
    const Bytes plaintext = textBytes("[{\"name\":\"Retention.Heartbeat\",\"attributes\":{}}]");
    const std::string token = *aesSealBase64(key, plaintext);
    const Bytes iv = *base64Decoded(token.substr(0, token.find('.')));
    const Bytes ciphertext = *base64Decoded(token.substr(token.find('.') + 1));
    ASSERT_FALSE(testing::writeFileBytes(dir.path() / "ciphertext", ciphertext));

    // With -K and -iv in hexadecimal the command uses the key as given, with no password
    // derivation or salt header, so both sides work on the same raw bytes. The 32-byte key has to
    // pair with aes-256.
    const std::string command = "openssl enc -d -aes-256-cbc -K " + hexString(key) + " -iv " + hexString(iv) + " -in " +
                                path("ciphertext") + " -out " + path("plaintext");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(testing::readFileBytes(dir.path() / "plaintext"), plaintext);
}

TEST_F(SealedDataCommandLine, WeOpenWhatOpenSSLSeals) {
    const Bytes key = keyOf(16, 0x60);
    const Bytes iv = keyOf(16, 0x90);
    const Bytes plaintext = textBytes("sealed by the command line, forty-two bytes");
    ASSERT_FALSE(testing::writeFileBytes(dir.path() / "plaintext", plaintext));
    const std::string command = "openssl enc -e -aes-128-cbc -K " + hexString(key) + " -iv " + hexString(iv) + " -in " +
                                path("plaintext") + " -out " + path("ciphertext");
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The command writes the ciphertext alone, so the IV is put in front to make the byte form.
    Bytes sealed = iv;
    const Bytes ciphertext = *testing::readFileBytes(dir.path() / "ciphertext");
    sealed.insert(sealed.end(), ciphertext.begin(), ciphertext.end());
    EXPECT_EQ(aesOpen(key, sealed), plaintext);
    EXPECT_EQ(aesOpenBase64(key, base64Encoded(iv) + "." + base64Encoded(ciphertext)), plaintext);
}

}  // namespace
}  // namespace quillet
