#include "sync/records/sync_payloads.h"

#include <google/protobuf/stubs/logging.h>

#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/logging/log.h"
#include "sync/records/protobuf_wire.h"
#include "sync/records/sync_payloads.pb.h"

namespace quillet {

namespace {

// libprotobuf's own lines (a string field that is not UTF-8, for instance) name the field and
// never its value; they go to the program's log.
void installProtobufLogHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        google::protobuf::SetLogHandler(
            [](google::protobuf::LogLevel level, const char*, int, const std::string& message) {
                const LogLevel ours = level >= google::protobuf::LOGLEVEL_ERROR     ? LogLevel::error
                                      : level == google::protobuf::LOGLEVEL_WARNING ? LogLevel::warning
                                                                                    : LogLevel::info;
                Log::log(ours, [&] { return "Sync payload: " + message; });
            });
    });
}

template <class Message>
Bytes serialize(const Message& message, const Bytes& unknownFields) {
    installProtobufLogHandler();
    const std::size_t size = message.ByteSizeLong();
    Bytes bytes(size + unknownFields.size());
    if (size > 0) message.SerializeWithCachedSizesToArray(bytes.data());
    std::copy(unknownFields.begin(), unknownFields.end(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    return bytes;
}

// Splits the entries into the known fields, which libprotobuf reads, and the rest, kept as
// they are. `wireTypes[n - 1]` is the wire type of field n.
template <class Message, std::size_t N>
bool parseMessage(std::span<const std::uint8_t> bytes, const std::uint8_t (&wireTypes)[N], Message& message,
                  Bytes& unknownFields) {
    installProtobufLogHandler();
    // libprotobuf takes sizes as int.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    std::string known;
    bool allKnown = true;
    for (std::size_t position = 0; position < bytes.size();) {
        const auto entry = protobuf_wire::readEntry(bytes, position);
        if (!entry || entry->fieldNumber() == 0) return false;
        const auto number = entry->fieldNumber();
        const auto* begin = bytes.data() + entry->begin;
        const auto* end = bytes.data() + entry->end;
        if (number <= N && wireTypes[number - 1] == entry->wireType()) {
            if (!allKnown) known.append(reinterpret_cast<const char*>(begin), entry->end - entry->begin);
        } else {
            if (allKnown) {
                known.assign(reinterpret_cast<const char*>(bytes.data()), entry->begin);
                allKnown = false;
            }
            unknownFields.insert(unknownFields.end(), begin, end);
        }
        position = entry->end;
    }
    if (allKnown) return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    return message.ParseFromString(known);
}

}  // namespace

// ---- SyncUserInputPayload ----

SyncUserInputPayload::SyncUserInputPayload() : message_(std::make_shared<UserInputPayload>()) {}
SyncUserInputPayload::~SyncUserInputPayload() = default;
SyncUserInputPayload::SyncUserInputPayload(const SyncUserInputPayload& other) = default;
SyncUserInputPayload& SyncUserInputPayload::operator=(const SyncUserInputPayload& other) = default;
SyncUserInputPayload::SyncUserInputPayload(SyncUserInputPayload&& other) noexcept
    : message_(std::exchange(other.message_, std::make_shared<UserInputPayload>())),
      unknownFields_(std::move(other.unknownFields_)) {}
SyncUserInputPayload& SyncUserInputPayload::operator=(SyncUserInputPayload&& other) noexcept {
    std::swap(message_, other.message_);
    std::swap(unknownFields_, other.unknownFields_);
    return *this;
}

UserInputPayload& SyncUserInputPayload::mutableMessage() {
    if (message_.use_count() > 1) message_ = std::make_shared<UserInputPayload>(*message_);
    return *message_;
}

std::uint32_t SyncUserInputPayload::schemaVersion() const { return message_->schema_version(); }
void SyncUserInputPayload::setSchemaVersion(std::uint32_t value) { mutableMessage().set_schema_version(value); }
const std::string& SyncUserInputPayload::recordID() const { return message_->record_id(); }
void SyncUserInputPayload::setRecordID(std::string value) { mutableMessage().set_record_id(std::move(value)); }
std::int64_t SyncUserInputPayload::createdAtMs() const { return message_->created_at_ms(); }
void SyncUserInputPayload::setCreatedAtMs(std::int64_t value) { mutableMessage().set_created_at_ms(value); }
std::int64_t SyncUserInputPayload::updatedAtMs() const { return message_->updated_at_ms(); }
void SyncUserInputPayload::setUpdatedAtMs(std::int64_t value) { mutableMessage().set_updated_at_ms(value); }
std::int64_t SyncUserInputPayload::rev() const { return message_->rev(); }
void SyncUserInputPayload::setRev(std::int64_t value) { mutableMessage().set_rev(value); }
const std::string& SyncUserInputPayload::originDeviceID() const { return message_->origin_device_id(); }
void SyncUserInputPayload::setOriginDeviceID(std::string value) {
    mutableMessage().set_origin_device_id(std::move(value));
}
std::int32_t SyncUserInputPayload::quilletVersion() const { return message_->quillet_version(); }
void SyncUserInputPayload::setQuilletVersion(std::int32_t value) { mutableMessage().set_quillet_version(value); }
const std::string& SyncUserInputPayload::appBundleIdentifier() const { return message_->app_bundle_identifier(); }
void SyncUserInputPayload::setAppBundleIdentifier(std::string value) {
    mutableMessage().set_app_bundle_identifier(std::move(value));
}
const std::string& SyncUserInputPayload::domain() const { return message_->domain(); }
void SyncUserInputPayload::setDomain(std::string value) { mutableMessage().set_domain(std::move(value)); }
bool SyncUserInputPayload::hasDomain() const { return message_->has_domain(); }
void SyncUserInputPayload::clearDomain() { mutableMessage().clear_domain(); }
const std::string& SyncUserInputPayload::typingContext() const { return message_->typing_context(); }
void SyncUserInputPayload::setTypingContext(std::string value) {
    mutableMessage().set_typing_context(std::move(value));
}
bool SyncUserInputPayload::hasTypingContext() const { return message_->has_typing_context(); }
void SyncUserInputPayload::clearTypingContext() { mutableMessage().clear_typing_context(); }
const std::string& SyncUserInputPayload::appPropertiesJson() const { return message_->app_properties_json(); }
void SyncUserInputPayload::setAppPropertiesJson(std::string value) {
    mutableMessage().set_app_properties_json(std::move(value));
}
const std::string& SyncUserInputPayload::textFieldPropertiesJson() const {
    return message_->text_field_properties_json();
}
void SyncUserInputPayload::setTextFieldPropertiesJson(std::string value) {
    mutableMessage().set_text_field_properties_json(std::move(value));
}
const std::string& SyncUserInputPayload::textUpToCursor() const { return message_->text_up_to_cursor(); }
void SyncUserInputPayload::setTextUpToCursor(std::string value) {
    mutableMessage().set_text_up_to_cursor(std::move(value));
}
const std::string& SyncUserInputPayload::selectedText() const { return message_->selected_text(); }
void SyncUserInputPayload::setSelectedText(std::string value) { mutableMessage().set_selected_text(std::move(value)); }
bool SyncUserInputPayload::hasSelectedText() const { return message_->has_selected_text(); }
void SyncUserInputPayload::clearSelectedText() { mutableMessage().clear_selected_text(); }
const std::string& SyncUserInputPayload::textAfterCursor() const { return message_->text_after_cursor(); }
void SyncUserInputPayload::setTextAfterCursor(std::string value) {
    mutableMessage().set_text_after_cursor(std::move(value));
}
bool SyncUserInputPayload::hasTextAfterCursor() const { return message_->has_text_after_cursor(); }
void SyncUserInputPayload::clearTextAfterCursor() { mutableMessage().clear_text_after_cursor(); }
const std::string& SyncUserInputPayload::textLanguage() const { return message_->text_language(); }
void SyncUserInputPayload::setTextLanguage(std::string value) { mutableMessage().set_text_language(std::move(value)); }
bool SyncUserInputPayload::hasTextLanguage() const { return message_->has_text_language(); }
void SyncUserInputPayload::clearTextLanguage() { mutableMessage().clear_text_language(); }
const std::string& SyncUserInputPayload::propertyBagJson() const { return message_->property_bag_json(); }
void SyncUserInputPayload::setPropertyBagJson(std::string value) {
    mutableMessage().set_property_bag_json(std::move(value));
}
bool SyncUserInputPayload::hasPropertyBagJson() const { return message_->has_property_bag_json(); }
void SyncUserInputPayload::clearPropertyBagJson() { mutableMessage().clear_property_bag_json(); }
const std::string& SyncUserInputPayload::screenshotText() const { return message_->screenshot_text(); }
void SyncUserInputPayload::setScreenshotText(std::string value) {
    mutableMessage().set_screenshot_text(std::move(value));
}
bool SyncUserInputPayload::hasScreenshotText() const { return message_->has_screenshot_text(); }
void SyncUserInputPayload::clearScreenshotText() { mutableMessage().clear_screenshot_text(); }

Bytes SyncUserInputPayload::serializedBytes() const { return serialize(*message_, unknownFields_); }

std::optional<SyncUserInputPayload> SyncUserInputPayload::parse(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kWireTypes[] = {0, 2, 0, 0, 0, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    SyncUserInputPayload payload;
    if (!parseMessage(bytes, kWireTypes, payload.mutableMessage(), payload.unknownFields_)) return std::nullopt;
    return payload;
}

bool operator==(const SyncUserInputPayload& lhs, const SyncUserInputPayload& rhs) {
    return lhs.serializedBytes() == rhs.serializedBytes();
}

std::size_t SyncUserInputPayload::hashValue() const {
    const Bytes bytes = serializedBytes();
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- SyncKeyAnnouncementPayload ----

SyncKeyAnnouncementPayload::SyncKeyAnnouncementPayload() : message_(std::make_shared<KeyAnnouncementPayload>()) {}
SyncKeyAnnouncementPayload::~SyncKeyAnnouncementPayload() = default;
SyncKeyAnnouncementPayload::SyncKeyAnnouncementPayload(const SyncKeyAnnouncementPayload& other) = default;
SyncKeyAnnouncementPayload& SyncKeyAnnouncementPayload::operator=(const SyncKeyAnnouncementPayload& other) = default;
SyncKeyAnnouncementPayload::SyncKeyAnnouncementPayload(SyncKeyAnnouncementPayload&& other) noexcept
    : message_(std::exchange(other.message_, std::make_shared<KeyAnnouncementPayload>())),
      unknownFields_(std::move(other.unknownFields_)) {}
SyncKeyAnnouncementPayload& SyncKeyAnnouncementPayload::operator=(SyncKeyAnnouncementPayload&& other) noexcept {
    std::swap(message_, other.message_);
    std::swap(unknownFields_, other.unknownFields_);
    return *this;
}

KeyAnnouncementPayload& SyncKeyAnnouncementPayload::mutableMessage() {
    if (message_.use_count() > 1) message_ = std::make_shared<KeyAnnouncementPayload>(*message_);
    return *message_;
}

std::uint32_t SyncKeyAnnouncementPayload::schemaVersion() const { return message_->schema_version(); }
void SyncKeyAnnouncementPayload::setSchemaVersion(std::uint32_t value) { mutableMessage().set_schema_version(value); }
const std::string& SyncKeyAnnouncementPayload::keyID() const { return message_->key_id(); }
void SyncKeyAnnouncementPayload::setKeyID(std::string value) { mutableMessage().set_key_id(std::move(value)); }
const std::string& SyncKeyAnnouncementPayload::deviceName() const { return message_->device_name(); }
void SyncKeyAnnouncementPayload::setDeviceName(std::string value) {
    mutableMessage().set_device_name(std::move(value));
}
std::int64_t SyncKeyAnnouncementPayload::createdAtMs() const { return message_->created_at_ms(); }
void SyncKeyAnnouncementPayload::setCreatedAtMs(std::int64_t value) { mutableMessage().set_created_at_ms(value); }
const std::string& SyncKeyAnnouncementPayload::deviceID() const { return message_->device_id(); }
void SyncKeyAnnouncementPayload::setDeviceID(std::string value) { mutableMessage().set_device_id(std::move(value)); }
const std::string& SyncKeyAnnouncementPayload::deviceModel() const { return message_->device_model(); }
void SyncKeyAnnouncementPayload::setDeviceModel(std::string value) {
    mutableMessage().set_device_model(std::move(value));
}

Bytes SyncKeyAnnouncementPayload::serializedBytes() const { return serialize(*message_, unknownFields_); }

std::optional<SyncKeyAnnouncementPayload> SyncKeyAnnouncementPayload::parse(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kWireTypes[] = {0, 2, 2, 0, 2, 2};
    SyncKeyAnnouncementPayload payload;
    if (!parseMessage(bytes, kWireTypes, payload.mutableMessage(), payload.unknownFields_)) return std::nullopt;
    return payload;
}

bool operator==(const SyncKeyAnnouncementPayload& lhs, const SyncKeyAnnouncementPayload& rhs) {
    return lhs.serializedBytes() == rhs.serializedBytes();
}

std::size_t SyncKeyAnnouncementPayload::hashValue() const {
    const Bytes bytes = serializedBytes();
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quillet
