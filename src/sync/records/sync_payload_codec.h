// SyncPayloadCodec: a typing-history record to the bytes of a UserInputPayload and back, and
// the bytes of a KeyAnnouncementPayload to the announcement they carry. Plaintext only: the
// compression and the sealing around the bytes belong to the envelope. Pure functions, any
// thread. Fields a newer schema wrote travel with the record (syncUnknownFields) and are
// written back after the known ones when the record is sent again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "foundation/error.h"
#include "platform/cloud/ck_record.h"
#include "sync/records/sync_envelope.h"

namespace quillet {

struct UserInputRecord;

// Why a payload could not be decoded. Carries no payload text.
class SyncPayloadError : public Error {
public:
    enum class Kind { newerSchema, jsonDecodeFailed, malformedPayload };

    static SyncPayloadError newerSchema(std::uint32_t version) { return {Kind::newerSchema, version}; }
    static SyncPayloadError jsonDecodeFailed() { return {Kind::jsonDecodeFailed, 0}; }
    static SyncPayloadError malformedPayload() { return {Kind::malformedPayload, 0}; }

    Kind kind() const { return kind_; }
    // The schema version found, for newerSchema; 0 otherwise.
    std::uint32_t version() const { return version_; }

    friend bool operator==(const SyncPayloadError& lhs, const SyncPayloadError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.version_ == rhs.version_;
    }

private:
    SyncPayloadError(Kind kind, std::uint32_t version);

    Kind kind_;
    std::uint32_t version_;
};

struct SyncPayloadCodec {
    SyncPayloadCodec() = delete;

    // Both messages are at schema version 1; 0 is malformed, anything else newer.
    static constexpr std::uint32_t kSchemaVersion = 1;
    // The user-input fields this version writes itself.
    static constexpr std::uint64_t kLastKnownUserInputField = 18;

    struct EncodingOptions {
        // Whether the text recognised on screen travels with the record.
        bool includeOCRText = false;
        friend bool operator==(const EncodingOptions&, const EncodingOptions&) = default;
    };

    // A Mac's sync key as its announcement carries it.
    struct KeyAnnouncement {
        std::string keyID;
        std::string deviceID;
        std::string deviceName;
        std::optional<std::string> deviceModel;  // none when the payload's is empty
        Date createdAt;
        friend bool operator==(const KeyAnnouncement&, const KeyAnnouncement&) = default;
    };

    // The payload of the record; a record without an origin takes `fallbackOriginDeviceID`. Throws
    // EncodingError for a time whose milliseconds are not finite or do not fit 64 bits, or a
    // build number outside 32 bits. The screenshot image is never sent.
    static Bytes encode(const UserInputRecord& record, std::string_view fallbackOriginDeviceID,
                        const EncodingOptions& options);

    // Throws SyncPayloadError; the tests run in the order parse, schema version, identifiers,
    // property texts, and the first that fails decides.
    static UserInputRecord decodeUserInput(std::span<const std::uint8_t> bytes);
    static KeyAnnouncement decodeKeyAnnouncement(std::span<const std::uint8_t> bytes);

    // Stored unknown fields without the entries of the known numbers 1 to 18, which the
    // current schema writes itself. From the first damaged entry on, the bytes are carried
    // along unchanged. Never fails.
    static Bytes filterStoredUnknownFields(std::span<const std::uint8_t> stored);

    // Seconds since 1970 as whole milliseconds, halves away from zero; none when the count is
    // not finite or does not fit 64 bits.
    static std::optional<std::int64_t> milliseconds(Date date);
    static Date date(std::int64_t milliseconds);

    // Cloud records and envelopes (defined beside the envelope). Every envelope field is an
    // encrypted value: "payload", "keyID", "envelopeVersion", and with a device display
    // "deviceID", "deviceName" and "deviceModel".
    //
    // None without bytes under "payload" and text under "keyID"; a version that is not an
    // integer reads as 0; a display needs text under both "deviceID" and "deviceName".
    static std::optional<SyncEnvelope> makeEnvelope(const CKRecord& record);
    // None when the record name is not a sync record name. The record restored from the
    // envelope's archive, else a new one named after the full record name in the zone; an
    // envelope without a model clears "deviceModel".
    static std::optional<CKRecord> makeRecord(const SyncEnvelope& envelope, const CKRecordZone::ID& zoneID);
};

}  // namespace quillet
