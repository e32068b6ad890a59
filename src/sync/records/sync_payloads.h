// The two sync payload messages, quillet.UserInputPayload and quillet.KeyAnnouncementPayload,
// as plain values over the classes protoc generates from sync_payloads.proto. Known fields are
// written in number order (a set present-field also when its text is empty), then the unknown
// fields byte for byte as they came. Two values are equal, and hash alike, when their
// serialised bytes are.
//
// Parsing reads the entries by hand first: a field this version does not define, or a known
// number with another wire type, is kept with its key and value bytes unchanged (libprotobuf
// would re-encode them), and groups (wire types 3 and 4) fail the parse as the other Macs'
// readers do. libprotobuf then reads the known fields: the last of a repeated field wins and
// a string that is not UTF-8 fails the parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "foundation/bytes.h"

namespace quillet {

class UserInputPayload;
class KeyAnnouncementPayload;

class SyncUserInputPayload {
public:
    SyncUserInputPayload();
    ~SyncUserInputPayload();
    SyncUserInputPayload(const SyncUserInputPayload& other);
    SyncUserInputPayload& operator=(const SyncUserInputPayload& other);
    SyncUserInputPayload(SyncUserInputPayload&& other) noexcept;
    SyncUserInputPayload& operator=(SyncUserInputPayload&& other) noexcept;

    std::uint32_t schemaVersion() const;
    void setSchemaVersion(std::uint32_t value);
    const std::string& recordID() const;
    void setRecordID(std::string value);
    std::int64_t createdAtMs() const;
    void setCreatedAtMs(std::int64_t value);
    std::int64_t updatedAtMs() const;
    void setUpdatedAtMs(std::int64_t value);
    std::int64_t rev() const;
    void setRev(std::int64_t value);
    const std::string& originDeviceID() const;
    void setOriginDeviceID(std::string value);
    std::int32_t quilletVersion() const;
    void setQuilletVersion(std::int32_t value);
    const std::string& appBundleIdentifier() const;
    void setAppBundleIdentifier(std::string value);
    const std::string& domain() const;
    void setDomain(std::string value);
    bool hasDomain() const;
    void clearDomain();
    const std::string& typingContext() const;
    void setTypingContext(std::string value);
    bool hasTypingContext() const;
    void clearTypingContext();
    const std::string& appPropertiesJson() const;
    void setAppPropertiesJson(std::string value);
    const std::string& textFieldPropertiesJson() const;
    void setTextFieldPropertiesJson(std::string value);
    const std::string& textUpToCursor() const;
    void setTextUpToCursor(std::string value);
    const std::string& selectedText() const;
    void setSelectedText(std::string value);
    bool hasSelectedText() const;
    void clearSelectedText();
    const std::string& textAfterCursor() const;
    void setTextAfterCursor(std::string value);
    bool hasTextAfterCursor() const;
    void clearTextAfterCursor();
    const std::string& textLanguage() const;
    void setTextLanguage(std::string value);
    bool hasTextLanguage() const;
    void clearTextLanguage();
    const std::string& propertyBagJson() const;
    void setPropertyBagJson(std::string value);
    bool hasPropertyBagJson() const;
    void clearPropertyBagJson();
    const std::string& screenshotText() const;
    void setScreenshotText(std::string value);
    bool hasScreenshotText() const;
    void clearScreenshotText();

    // Entries of fields this version does not define, as they arrived.
    const Bytes& unknownFields() const { return unknownFields_; }
    void setUnknownFields(Bytes bytes) { unknownFields_ = std::move(bytes); }

    Bytes serializedBytes() const;
    // None for malformed input.
    static std::optional<SyncUserInputPayload> parse(std::span<const std::uint8_t> bytes);

    friend bool operator==(const SyncUserInputPayload& lhs, const SyncUserInputPayload& rhs);
    std::size_t hashValue() const;

private:
    UserInputPayload& mutableMessage();

    // Shared between copies until one of them changes.
    std::shared_ptr<UserInputPayload> message_;
    Bytes unknownFields_;
};

class SyncKeyAnnouncementPayload {
public:
    SyncKeyAnnouncementPayload();
    ~SyncKeyAnnouncementPayload();
    SyncKeyAnnouncementPayload(const SyncKeyAnnouncementPayload& other);
    SyncKeyAnnouncementPayload& operator=(const SyncKeyAnnouncementPayload& other);
    SyncKeyAnnouncementPayload(SyncKeyAnnouncementPayload&& other) noexcept;
    SyncKeyAnnouncementPayload& operator=(SyncKeyAnnouncementPayload&& other) noexcept;

    std::uint32_t schemaVersion() const;
    void setSchemaVersion(std::uint32_t value);
    const std::string& keyID() const;
    void setKeyID(std::string value);
    const std::string& deviceName() const;
    void setDeviceName(std::string value);
    std::int64_t createdAtMs() const;
    void setCreatedAtMs(std::int64_t value);
    const std::string& deviceID() const;
    void setDeviceID(std::string value);
    const std::string& deviceModel() const;
    void setDeviceModel(std::string value);

    const Bytes& unknownFields() const { return unknownFields_; }
    void setUnknownFields(Bytes bytes) { unknownFields_ = std::move(bytes); }

    Bytes serializedBytes() const;
    static std::optional<SyncKeyAnnouncementPayload> parse(std::span<const std::uint8_t> bytes);

    friend bool operator==(const SyncKeyAnnouncementPayload& lhs, const SyncKeyAnnouncementPayload& rhs);
    std::size_t hashValue() const;

private:
    KeyAnnouncementPayload& mutableMessage();

    std::shared_ptr<KeyAnnouncementPayload> message_;
    Bytes unknownFields_;
};

}  // namespace quillet

template <>
struct std::hash<quillet::SyncUserInputPayload> {
    std::size_t operator()(const quillet::SyncUserInputPayload& payload) const { return payload.hashValue(); }
};
template <>
struct std::hash<quillet::SyncKeyAnnouncementPayload> {
    std::size_t operator()(const quillet::SyncKeyAnnouncementPayload& payload) const { return payload.hashValue(); }
};
