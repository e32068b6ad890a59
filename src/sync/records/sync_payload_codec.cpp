#include "sync/records/sync_payload_codec.h"

#include <cmath>
#include <limits>
#include <utility>

#include "foundation/json/coding_error.h"
#include "storage/user_input_record.h"
#include "sync/records/protobuf_wire.h"
#include "sync/records/sync_payloads.h"

namespace quillet {

namespace {

const char* describe(SyncPayloadError::Kind kind) {
    switch (kind) {
        case SyncPayloadError::Kind::newerSchema:
            return "The sync payload is of a newer schema.";
        case SyncPayloadError::Kind::jsonDecodeFailed:
            return "The sync payload's properties do not decode.";
        case SyncPayloadError::Kind::malformedPayload:
            return "The sync payload is malformed.";
    }
    return "The sync payload is malformed.";
}

std::int64_t encodedMilliseconds(Date date, const char* key) {
    if (auto ms = SyncPayloadCodec::milliseconds(date)) return *ms;
    throw EncodingError::invalidValue("Date", {key}, "The time does not fit the payload's milliseconds.");
}

void checkSchemaVersion(std::uint32_t version) {
    if (version == 0) throw SyncPayloadError::malformedPayload();
    if (version != SyncPayloadCodec::kSchemaVersion) throw SyncPayloadError::newerSchema(version);
}

std::optional<std::string> present(bool has, const std::string& value) {
    if (!has) return std::nullopt;
    return value;
}

}  // namespace

SyncPayloadError::SyncPayloadError(Kind kind, std::uint32_t version)
    : Error(describe(kind)), kind_(kind), version_(version) {}

std::optional<std::int64_t> SyncPayloadCodec::milliseconds(Date date) {
    const double ms = std::round(date.timeIntervalSince1970 * 1000.0);
    // 2^63 is exact as a double; every double below it converts.
    if (!std::isfinite(ms) || ms < -9223372036854775808.0 || ms >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

Date SyncPayloadCodec::date(std::int64_t milliseconds) { return Date{static_cast<double>(milliseconds) / 1000.0}; }

Bytes SyncPayloadCodec::filterStoredUnknownFields(std::span<const std::uint8_t> stored) {
    Bytes out;
    std::size_t position = 0;
    while (position < stored.size()) {
        const auto entry = protobuf_wire::readEntry(stored, position);
        if (!entry) {
            out.insert(out.end(), stored.begin() + static_cast<std::ptrdiff_t>(position), stored.end());
            break;
        }
        const auto number = entry->fieldNumber();
        if (number < 1 || number > kLastKnownUserInputField) {
            out.insert(out.end(), stored.begin() + static_cast<std::ptrdiff_t>(entry->begin),
                       stored.begin() + static_cast<std::ptrdiff_t>(entry->end));
        }
        position = entry->end;
    }
    return out;
}

Bytes SyncPayloadCodec::encode(const UserInputRecord& record, std::string_view fallbackOriginDeviceID,
                               const EncodingOptions& options) {
    SyncUserInputPayload payload;
    payload.setSchemaVersion(kSchemaVersion);
    payload.setRecordID(record.id.value_or(""));
    payload.setCreatedAtMs(encodedMilliseconds(record.createdAt, "createdAt"));
    payload.setUpdatedAtMs(encodedMilliseconds(record.updatedAt, "updatedAt"));
    payload.setRev(record.rev);
    payload.setOriginDeviceID(record.originDeviceID ? *record.originDeviceID : std::string(fallbackOriginDeviceID));
    const std::int64_t build = record.quilletVersion.value_or(0);
    if (build < std::numeric_limits<std::int32_t>::min() || build > std::numeric_limits<std::int32_t>::max()) {
        throw EncodingError::invalidValue("Int", {"quilletVersion"}, "The build number does not fit 32 bits.");
    }
    payload.setQuilletVersion(static_cast<std::int32_t>(build));
    payload.setAppBundleIdentifier(record.appBundleIdentifier);
    if (record.domain) payload.setDomain(*record.domain);
    if (record.typingContext) payload.setTypingContext(*record.typingContext);
    payload.setAppPropertiesJson(record.appProperties.encodedJSON());
    payload.setTextFieldPropertiesJson(record.textFieldProperties.encodedJSON());
    payload.setTextUpToCursor(record.textUpToCursor);
    if (record.selectedText) payload.setSelectedText(*record.selectedText);
    if (record.textAfterCursor) payload.setTextAfterCursor(*record.textAfterCursor);
    if (record.textLanguage) payload.setTextLanguage(*record.textLanguage);
    if (record.propertyBagString) payload.setPropertyBagJson(*record.propertyBagString);
    if (options.includeOCRText && record.screenshotText) payload.setScreenshotText(*record.screenshotText);
    Bytes bytes = payload.serializedBytes();
    if (record.syncUnknownFields && !record.syncUnknownFields->empty()) {
        const Bytes kept = filterStoredUnknownFields(*record.syncUnknownFields);
        bytes.insert(bytes.end(), kept.begin(), kept.end());
    }
    return bytes;
}

UserInputRecord SyncPayloadCodec::decodeUserInput(std::span<const std::uint8_t> bytes) {
    auto parsed = SyncUserInputPayload::parse(bytes);
    if (!parsed) throw SyncPayloadError::malformedPayload();
    const SyncUserInputPayload& payload = *parsed;
    checkSchemaVersion(payload.schemaVersion());
    if (payload.recordID().empty() || payload.originDeviceID().empty()) throw SyncPayloadError::malformedPayload();

    UserInputRecord record;
    try {
        record.appProperties = ContextAppProperties::decodeJSON(payload.appPropertiesJson());
        record.textFieldProperties = ContextTextFieldProperties::decodeJSON(payload.textFieldPropertiesJson());
    } catch (const DecodingError&) {
        throw SyncPayloadError::jsonDecodeFailed();
    }
    record.id = payload.recordID();
    record.createdAt = date(payload.createdAtMs());
    record.updatedAt = date(payload.updatedAtMs());
    if (payload.quilletVersion() > 0) record.quilletVersion = payload.quilletVersion();
    record.appBundleIdentifier = payload.appBundleIdentifier();
    record.domain = present(payload.hasDomain(), payload.domain());
    record.typingContext = present(payload.hasTypingContext(), payload.typingContext());
    record.screenshotText = present(payload.hasScreenshotText(), payload.screenshotText());
    record.textUpToCursor = payload.textUpToCursor();
    record.selectedText = present(payload.hasSelectedText(), payload.selectedText());
    record.textAfterCursor = present(payload.hasTextAfterCursor(), payload.textAfterCursor());
    record.textLanguage = present(payload.hasTextLanguage(), payload.textLanguage());
    record.propertyBagString = present(payload.hasPropertyBagJson(), payload.propertyBagJson());
    record.rev = payload.rev();
    record.originDeviceID = payload.originDeviceID();
    if (!payload.unknownFields().empty()) record.syncUnknownFields = payload.unknownFields();
    return record;
}

SyncPayloadCodec::KeyAnnouncement SyncPayloadCodec::decodeKeyAnnouncement(std::span<const std::uint8_t> bytes) {
    auto parsed = SyncKeyAnnouncementPayload::parse(bytes);
    if (!parsed) throw SyncPayloadError::malformedPayload();
    const SyncKeyAnnouncementPayload& payload = *parsed;
    checkSchemaVersion(payload.schemaVersion());
    if (payload.keyID().empty() || payload.deviceID().empty()) throw SyncPayloadError::malformedPayload();
    return {payload.keyID(), payload.deviceID(), payload.deviceName(),
            payload.deviceModel().empty() ? std::nullopt : std::optional<std::string>(payload.deviceModel()),
            date(payload.createdAtMs())};
}

}  // namespace quillet
