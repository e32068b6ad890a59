#include "sync/records/sync_envelope.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>
#include <memory>

#include "foundation/codecs/zstd.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "sync/records/sync_payload_codec.h"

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

// Boxes that authenticate but hold no usable frame: not a frame, a frame that does not record
// its size, and one that declares more than the decoder accepts.
TEST_F(SyncSealingTest, AnAuthenticBoxOfABadFramePassesTheZstdError) {
    Bytes sizeless(ZSTD_compressBound(payload.size()));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    sizeless.resize(ZSTD_compress2(context, sizeless.data(), sizeless.size(), payload.data(), payload.size()));
    ZSTD_freeCCtx(context);
    ASSERT_FALSE(ZSTD_isError(sizeless.size()));
    // A frame header declaring 2^40 bytes: single segment, eight-byte content size, no data.
    Bytes huge{0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0, 0, 0, 0, 1, 0, 0};

    for (const Bytes& plaintext : {bytesOf("not a frame"), sizeless, huge}) {
        SyncEnvelope envelope;
        envelope.recordName = "UserInput:R1";
        envelope.keyID = "K1";
        envelope.ciphertext =
            AesGcm::seal(key, plaintext, SyncSealing::associatedData(SyncRecordType::userInput, "R1", "K1")).value();
        EXPECT_THROW((void)SyncSealing::open(envelope, key), ZstdError);
    }
}

// ---- Cloud records -----------------------------------------------------------------------------

const CKRecordZone::ID kZone{"QuilletSync"};

CKRecord recordWith(std::function<void(CKRecord::EncryptedValues&)> fill) {
    CKRecord record("SyncKey", CKRecord::ID{"SyncKey:K1", kZone});
    record.recordChangeTag = "tag-3";
    fill(record.encryptedValues());
    return record;
}

TEST(SyncRecordMapping, MakeEnvelopeReadsTypedValuesOnly) {
    const auto full = recordWith([](CKRecord::EncryptedValues& v) {
        v.set("payload", Bytes{1, 2});
        v.set("keyID", std::string("K1"));
        v.set("envelopeVersion", std::int64_t{1});
        v.set("deviceID", std::string("D1"));
        v.set("deviceName", std::string("Ada's Mac"));
        v.set("deviceModel", std::string("Mac14,2"));
    });
    const auto envelope = SyncPayloadCodec::makeEnvelope(full);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->recordName, "SyncKey:K1");
    EXPECT_EQ(envelope->keyID, "K1");
    EXPECT_EQ(envelope->envelopeVersion, 1);
    EXPECT_EQ(envelope->ciphertext, (Bytes{1, 2}));
    EXPECT_EQ(envelope->deviceDisplay, (SyncDeviceDisplay{"D1", "Ada's Mac", "Mac14,2"}));
    ASSERT_TRUE(envelope->systemFieldsArchive);
    EXPECT_EQ(CKRecord::fromSystemFields(*envelope->systemFieldsArchive)->recordChangeTag, "tag-3");

    struct Case {
        const char* name;
        std::function<void(CKRecord::EncryptedValues&)> change;
        bool reads;
        std::int64_t version;
        bool display;
    };
    const Case cases[] = {
        {"no payload", [](auto& v) { v.set("payload", std::nullopt); }, false, 0, false},
        {"payload as text", [](auto& v) { v.set("payload", std::string("x")); }, false, 0, false},
        {"key ID as a number", [](auto& v) { v.set("keyID", std::int64_t{7}); }, false, 0, false},
        {"no version", [](auto& v) { v.set("envelopeVersion", std::nullopt); }, true, 0, true},
        {"version as text", [](auto& v) { v.set("envelopeVersion", std::string("1")); }, true, 0, true},
        {"device ID without a name", [](auto& v) { v.set("deviceName", std::nullopt); }, true, 1, false},
        {"device name as bytes", [](auto& v) { v.set("deviceName", Bytes{1}); }, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKRecord record = full;
        c.change(record.encryptedValues());
        const auto read = SyncPayloadCodec::makeEnvelope(record);
        ASSERT_EQ(read.has_value(), c.reads);
        if (!read) continue;
        EXPECT_EQ(read->envelopeVersion, c.version);
        EXPECT_EQ(read->deviceDisplay.has_value(), c.display);
    }
}

TEST(SyncRecordMapping, MakeRecordRestoresTheArchiveOrNamesANewRecord) {
    SyncEnvelope envelope;
    envelope.recordName = "UserInput:a:b";  // the ID holds a colon
    envelope.keyID = "K1";
    envelope.ciphertext = Bytes{9};
    const auto fresh = SyncPayloadCodec::makeRecord(envelope, kZone);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->recordType(), "UserInput");
    EXPECT_EQ(fresh->recordID(), (CKRecord::ID{"UserInput:a:b", kZone}));
    EXPECT_EQ(fresh->encryptedValues().get<Bytes>("payload"), Bytes{9});
    EXPECT_EQ(fresh->encryptedValues().get<std::string>("keyID"), "K1");
    EXPECT_EQ(fresh->encryptedValues().get<std::int64_t>("envelopeVersion"), 1);
    EXPECT_FALSE(fresh->encryptedValues().contains("deviceID"));

    for (const char* name : {"UserInput", "UserInput:", "Other:a", ""}) {
        SyncEnvelope bad = envelope;
        bad.recordName = name;
        EXPECT_FALSE(SyncPayloadCodec::makeRecord(bad, kZone)) << name;
    }

    // A damaged archive: a new record as without one.
    SyncEnvelope damaged = envelope;
    damaged.systemFieldsArchive = Bytes{'Q', 'C', 'K', 'S', 'F', 1, '{'};
    EXPECT_EQ(SyncPayloadCodec::makeRecord(damaged, kZone)->recordID(), fresh->recordID());
    damaged.systemFieldsArchive = Bytes{};
    EXPECT_EQ(SyncPayloadCodec::makeRecord(damaged, kZone)->recordChangeTag, std::nullopt);

    // A restored record keeps its server fields; a display without a model clears the model.
    CKRecord server("SyncKey", CKRecord::ID{"SyncKey:K1", kZone});
    server.recordChangeTag = "tag-9";
    server.encryptedValues().set("deviceModel", std::string("Mac14,2"));
    SyncEnvelope announcement;
    announcement.recordName = "SyncKey:K1";
    announcement.keyID = "K1";
    announcement.ciphertext = Bytes{1};
    announcement.systemFieldsArchive = server.encodeSystemFields();
    announcement.deviceDisplay = SyncDeviceDisplay{"D1", "Ada's Mac", std::nullopt};
    const auto restored = SyncPayloadCodec::makeRecord(announcement, CKRecordZone::ID{"Elsewhere"});
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->recordChangeTag, "tag-9");
    EXPECT_EQ(restored->recordID().zoneID, kZone);  // the archive's, as it is
    EXPECT_EQ(restored->encryptedValues().get<std::string>("deviceName"), "Ada's Mac");
    EXPECT_FALSE(restored->encryptedValues().contains("deviceModel"));
    // Round trip.
    const auto back = SyncPayloadCodec::makeEnvelope(*restored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deviceDisplay, announcement.deviceDisplay);
    EXPECT_EQ(back->ciphertext, announcement.ciphertext);
}

TEST(SyncRecordMapping, SystemFieldsArchiveRoundTripsAndRefusesDamage) {
    CKRecord record("UserInput", CKRecord::ID{"UserInput:r", CKRecordZone::ID{"QuilletSync", "_abc"}});
    record.recordChangeTag = "t1";
    record.creationDate = Date{100.5};
    record.modificationDate = Date{200.25};
    record.encryptedValues().set("payload", Bytes{1});
    const Bytes archive = record.encodeSystemFields();
    auto restored = CKRecord::fromSystemFields(archive);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->recordType(), "UserInput");
    EXPECT_EQ(restored->recordID(), record.recordID());
    EXPECT_EQ(restored->recordChangeTag, "t1");
    EXPECT_EQ(restored->creationDate, Date{100.5});
    EXPECT_EQ(restored->modificationDate, Date{200.25});
    EXPECT_FALSE(restored->encryptedValues().contains("payload"));  // values are never archived

    Bytes wrongMagic = archive;
    wrongMagic[0] = 'X';
    Bytes cut(archive.begin(), archive.end() - 1);
    const std::string otherVersion =
        std::string("QCKSF\x01") + R"({"version":2,"type":"T","name":"n","zone":"z","owner":"o"})";
    const std::string missingName = std::string("QCKSF\x01") + R"({"version":1,"type":"T","zone":"z","owner":"o"})";
    for (const Bytes& bad : {wrongMagic, cut, bytesOf(otherVersion), bytesOf(missingName), Bytes{}}) {
        EXPECT_FALSE(CKRecord::fromSystemFields(bad));
    }
}

}  // namespace
}  // namespace quillet
