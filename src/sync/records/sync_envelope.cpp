#include "sync/records/sync_envelope.h"

#include "foundation/codecs/zstd.h"
#include "sync/records/sync_change_tracker.h"
#include "sync/records/sync_payload_codec.h"

namespace quillet {

SyncCryptoError SyncCryptoError::unsupportedEnvelopeVersion(std::int64_t version) {
    return SyncCryptoError(Kind::unsupportedEnvelopeVersion,
                           "The sync record was sealed by a newer format (version " + std::to_string(version) + ")",
                           version);
}

SyncCryptoError SyncCryptoError::decryptionFailed() {
    return SyncCryptoError(Kind::decryptionFailed, "The sync record did not authenticate", 0);
}

SyncCryptoError SyncCryptoError::malformedCiphertext() {
    return SyncCryptoError(Kind::malformedCiphertext, "The sync record's sealed box is malformed", 0);
}

Bytes SyncSealing::associatedData(SyncRecordType type, std::string_view recordID, std::string_view keyID,
                                  std::int64_t version) {
    std::string text(rawValue(type));
    text.append("|").append(recordID).append("|").append(keyID).append("|").append(std::to_string(version));
    return Bytes(text.begin(), text.end());
}

SyncEnvelope SyncSealing::seal(SyncRecordType type, std::string_view recordID, std::string_view keyID,
                               const SymmetricKey& key, std::span<const std::uint8_t> payload) {
    const Bytes compressed = Zstd::compress(payload, kCompressionLevel);
    auto box = AesGcm::seal(key, compressed, associatedData(type, recordID, keyID));
    if (!box) throw SyncCryptoError::malformedCiphertext();
    SyncEnvelope envelope;
    envelope.recordName = std::string(rawValue(type)).append(":").append(recordID);
    envelope.keyID = std::string(keyID);
    envelope.envelopeVersion = SyncEnvelope::kCurrentVersion;
    envelope.ciphertext = std::move(*box);
    return envelope;
}

Bytes SyncSealing::open(const SyncEnvelope& envelope, const SymmetricKey& key) {
    const auto name = parseSyncRecordName(envelope.recordName);
    if (!name) throw SyncCryptoError::malformedCiphertext();
    const auto& [type, recordID] = *name;
    if (envelope.envelopeVersion < 1) throw SyncCryptoError::malformedCiphertext();
    if (type == SyncRecordType::syncKey && envelope.envelopeVersion > SyncEnvelope::kCurrentVersion) {
        throw SyncCryptoError::unsupportedEnvelopeVersion(envelope.envelopeVersion);
    }
    if (envelope.ciphertext.size() < AesGcm::minimumBoxSize) throw SyncCryptoError::malformedCiphertext();
    // Always the current version's associated data: a box of another version does not open.
    auto compressed = AesGcm::open(key, envelope.ciphertext, associatedData(type, recordID, envelope.keyID));
    if (!compressed) throw SyncCryptoError::decryptionFailed();
    return Zstd::decompress(*compressed);
}

std::optional<SyncEnvelope> SyncPayloadCodec::makeEnvelope(const CKRecord& record) {
    const auto& values = record.encryptedValues();
    auto payload = values.get<Bytes>("payload");
    auto keyID = values.get<std::string>("keyID");
    if (!payload || !keyID) return std::nullopt;
    SyncEnvelope envelope;
    envelope.recordName = record.recordID().recordName;
    envelope.keyID = std::move(*keyID);
    envelope.envelopeVersion = values.get<std::int64_t>("envelopeVersion").value_or(0);
    envelope.ciphertext = std::move(*payload);
    envelope.systemFieldsArchive = record.encodeSystemFields();
    auto deviceID = values.get<std::string>("deviceID");
    auto deviceName = values.get<std::string>("deviceName");
    if (deviceID && deviceName) {
        envelope.deviceDisplay =
            SyncDeviceDisplay{std::move(*deviceID), std::move(*deviceName), values.get<std::string>("deviceModel")};
    }
    return envelope;
}

std::optional<CKRecord> SyncPayloadCodec::makeRecord(const SyncEnvelope& envelope, const CKRecordZone::ID& zoneID) {
    const auto name = parseSyncRecordName(envelope.recordName);
    if (!name) return std::nullopt;
    std::optional<CKRecord> record;
    // The archive is taken as it is, without comparing its name or zone with the envelope's.
    if (envelope.systemFieldsArchive) record = CKRecord::fromSystemFields(*envelope.systemFieldsArchive);
    if (!record) record.emplace(std::string(rawValue(name->first)), CKRecord::ID{envelope.recordName, zoneID});
    auto& values = record->encryptedValues();
    values.set("payload", envelope.ciphertext);
    values.set("keyID", envelope.keyID);
    values.set("envelopeVersion", envelope.envelopeVersion);
    if (envelope.deviceDisplay) {
        values.set("deviceID", envelope.deviceDisplay->deviceID);
        values.set("deviceName", envelope.deviceDisplay->deviceName);
        values.set("deviceModel", envelope.deviceDisplay->deviceModel
                                      ? std::optional<CKRecord::Value>(*envelope.deviceDisplay->deviceModel)
                                      : std::nullopt);
    }
    return record;
}

}  // namespace quillet
