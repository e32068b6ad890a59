#include "sync/records/sync_envelope.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/codecs/zstd.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"

namespace quillet {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

SymmetricKey keyOf(std::uint8_t fill) { return SymmetricKey::fromBytes(Bytes(32, fill)).value(); }

template <class F>
std::optional<SyncCryptoError> cryptoError(F&& body) {
    try {
        body();
    } catch (const SyncCryptoError& error) {
        return error;
    }
    return std::nullopt;
}

class SyncSealingTest : public ::testing::Test {
protected:
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(5)};
    const SymmetricKey key = keyOf(7);
    const Bytes payload = bytesOf("a user input payload, a user input payload");
};

TEST_F(SyncSealingTest, AssociatedDataNamesTypeRecordKeyAndVersion) {
    EXPECT_EQ(textOf(SyncSealing::associatedData(SyncRecordType::userInput, "r", "k")), "UserInput|r|k|1");
    EXPECT_EQ(textOf(SyncSealing::associatedData(SyncRecordType::syncKey, "k", "k")), "SyncKey|k|k|1");
    EXPECT_EQ(textOf(SyncSealing::associatedData(SyncRecordType::userInput, "a:b", "k", 2)), "UserInput|a:b|k|2");
}

TEST_F(SyncSealingTest, TwoSealsOfOnePayloadDifferAndBothOpen) {
    const SyncEnvelope first = SyncSealing::seal(SyncRecordType::userInput, "R1", "K1", key, payload);
    const SyncEnvelope second = SyncSealing::seal(SyncRecordType::userInput, "R1", "K1", key, payload);
    EXPECT_EQ(first.recordName, "UserInput:R1");
    EXPECT_EQ(first.keyID, "K1");
    EXPECT_EQ(first.envelopeVersion, 1);
    EXPECT_EQ(first.systemFieldsArchive, std::nullopt);
    EXPECT_EQ(first.deviceDisplay, std::nullopt);
    EXPECT_NE(first.ciphertext, second.ciphertext);
    EXPECT_EQ(SyncSealing::open(first, key), payload);
    EXPECT_EQ(SyncSealing::open(second, key), payload);

    // The box holds one level-7 frame that records its size, under the record's associated data.
    const auto frame =
        AesGcm::open(key, first.ciphertext, SyncSealing::associatedData(SyncRecordType::userInput, "R1", "K1"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, Zstd::compress(payload, 7));
}

TEST_F(SyncSealingTest, OpeningFailures) {
    const SyncEnvelope sealed = SyncSealing::seal(SyncRecordType::userInput, "R1", "K1", key, payload);
    const SyncEnvelope announcement = SyncSealing::seal(SyncRecordType::syncKey, "K1", "K1", key, payload);
    auto with = [](SyncEnvelope envelope, auto change) {
        change(envelope);
        return envelope;
    };
    struct Case {
        const char* name;
        SyncEnvelope envelope;
        SymmetricKey key;
        SyncCryptoError expected;
    };
    const Case cases[] = {
        {"another record ID", with(sealed, [](SyncEnvelope& e) { e.recordName = "UserInput:R2"; }), key,
         SyncCryptoError::decryptionFailed()},
        {"another key ID", with(sealed, [](SyncEnvelope& e) { e.keyID = "K2"; }), key,
         SyncCryptoError::decryptionFailed()},
        {"another record type", with(sealed, [](SyncEnvelope& e) { e.recordName = "SyncKey:R1"; }), key,
         SyncCryptoError::decryptionFailed()},
        {"the wrong key", sealed, keyOf(8), SyncCryptoError::decryptionFailed()},
        // A box too short fails before any decryption, whatever the key.
        {"27 bytes", with(sealed, [](SyncEnvelope& e) { e.ciphertext.resize(AesGcm::minimumBoxSize - 1); }), keyOf(8),
         SyncCryptoError::malformedCiphertext()},
        {"no box", with(sealed, [](SyncEnvelope& e) { e.ciphertext.clear(); }), key,
         SyncCryptoError::malformedCiphertext()},
        {"version 0", with(sealed, [](SyncEnvelope& e) { e.envelopeVersion = 0; }), key,
         SyncCryptoError::malformedCiphertext()},
        {"negative version", with(sealed, [](SyncEnvelope& e) { e.envelopeVersion = -1; }), key,
         SyncCryptoError::malformedCiphertext()},
        {"a key announcement of version 2", with(announcement, [](SyncEnvelope& e) { e.envelopeVersion = 2; }), key,
         SyncCryptoError::unsupportedEnvelopeVersion(2)},
        {"not a record name", with(sealed, [](SyncEnvelope& e) { e.recordName = "UserInput:"; }), key,
         SyncCryptoError::malformedCiphertext()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cryptoError([&] { (void)SyncSealing::open(c.envelope, c.key); }), c.expected) << c.name;
    }
    EXPECT_EQ(SyncSealing::open(announcement, key), payload);
    EXPECT_FALSE(SyncCryptoError::unsupportedEnvelopeVersion(2) == SyncCryptoError::unsupportedEnvelopeVersion(3));
}

TEST_F(SyncSealingTest, AnAuthenticBoxOfABadFramePassesTheZstdError) {
    const Bytes aad = SyncSealing::associatedData(SyncRecordType::userInput, "R1", "K1");
    SyncEnvelope envelope;
    envelope.recordName = "UserInput:R1";
    envelope.keyID = "K1";
    envelope.ciphertext = AesGcm::seal(key, bytesOf("not a frame"), aad).value();
    EXPECT_THROW((void)SyncSealing::open(envelope, key), ZstdError);
}

}  // namespace
}  // namespace quillet
