#include "storage/user_input_record_json.h"

#include <nlohmann/json.hpp>

#include "foundation/codecs/base64.h"
#include "foundation/json/coding_error.h"
#include "foundation/json/json_date_strategies.h"

namespace quillet {

namespace {

using Key = UserInputRecord::CodingKeys;

std::string name(Key key) { return std::string(UserInputRecord::stringValue(key)); }

void putText(nlohmann::json& object, Key key, const std::optional<std::string>& value) {
    if (value) object[name(key)] = *value;
}

const nlohmann::json* member(const nlohmann::json& object, Key key) {
    auto found = object.find(name(key));
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const nlohmann::json& required(const nlohmann::json& object, Key key) {
    const nlohmann::json* value = member(object, key);
    if (!value) throw DecodingError::dataCorrupted({name(key)}, "No value associated with key " + name(key) + ".");
    return *value;
}

std::string text(const nlohmann::json& value, Key key) {
    if (!value.is_string()) {
        throw DecodingError::typeMismatch(
            {name(key)}, std::string("Expected to decode String but found ") + value.type_name() + " instead.");
    }
    return value.get<std::string>();
}

std::optional<std::string> optionalText(const nlohmann::json& object, Key key) {
    const nlohmann::json* value = member(object, key);
    if (!value) return std::nullopt;
    return text(*value, key);
}

std::int64_t integer(const nlohmann::json& value, Key key) {
    if (!value.is_number_integer()) {
        throw DecodingError::typeMismatch(
            {name(key)}, std::string("Expected to decode Int but found ") + value.type_name() + " instead.");
    }
    return value.get<std::int64_t>();
}

Date date(const nlohmann::json& object, Key key) {
    return DateDecodingStrategy::secondsSinceReferenceDate().decode(required(object, key));
}

std::optional<Bytes> bytes(const nlohmann::json& object, Key key) {
    const nlohmann::json* value = member(object, key);
    if (!value) return std::nullopt;
    auto decoded = base64Decoded(text(*value, key));
    if (!decoded) throw DecodingError::dataCorrupted({name(key)}, "Encountered Data is not valid Base64.");
    return decoded;
}

}  // namespace

std::string UserInputRecordJSON::encodeWithoutScreenshotData(const UserInputRecord& record) {
    const auto& dates = DateEncodingStrategy::secondsSinceReferenceDate();
    nlohmann::json object = nlohmann::json::object();
    putText(object, Key::id, record.id);
    object[name(Key::createdAt)] = dates.encode(record.createdAt);
    object[name(Key::updatedAt)] = dates.encode(record.updatedAt);
    if (record.quilletVersion) object[name(Key::quilletVersion)] = *record.quilletVersion;
    object[name(Key::appBundleIdentifier)] = record.appBundleIdentifier;
    putText(object, Key::domain, record.domain);
    putText(object, Key::typingContext, record.typingContext);
    object[name(Key::appProperties)] = nlohmann::json::parse(record.appProperties.encodedJSON());
    object[name(Key::textFieldProperties)] = nlohmann::json::parse(record.textFieldProperties.encodedJSON());
    putText(object, Key::screenshotText, record.screenshotText);
    object[name(Key::textUpToCursor)] = record.textUpToCursor;
    putText(object, Key::selectedText, record.selectedText);
    putText(object, Key::textAfterCursor, record.textAfterCursor);
    putText(object, Key::textLanguage, record.textLanguage);
    putText(object, Key::propertyBagString, record.propertyBagString);
    object[name(Key::rev)] = record.rev;
    putText(object, Key::originDeviceID, record.originDeviceID);
    if (record.syncUnknownFields) object[name(Key::syncUnknownFields)] = base64Encoded(*record.syncUnknownFields);
    return object.dump();
}

UserInputRecord UserInputRecordJSON::decode(std::string_view json) {
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object()) throw DecodingError::dataCorrupted({}, "The given data was not a JSON object.");
    UserInputRecord record;
    record.id = optionalText(object, Key::id);
    record.createdAt = date(object, Key::createdAt);
    record.updatedAt = date(object, Key::updatedAt);
    if (const nlohmann::json* version = member(object, Key::quilletVersion)) {
        record.quilletVersion = integer(*version, Key::quilletVersion);
    }
    record.appBundleIdentifier = text(required(object, Key::appBundleIdentifier), Key::appBundleIdentifier);
    record.domain = optionalText(object, Key::domain);
    record.typingContext = optionalText(object, Key::typingContext);
    record.appProperties = ContextAppProperties::decodeJSON(required(object, Key::appProperties).dump());
    record.textFieldProperties =
        ContextTextFieldProperties::decodeJSON(required(object, Key::textFieldProperties).dump());
    record.screenshotText = optionalText(object, Key::screenshotText);
    record.textUpToCursor = text(required(object, Key::textUpToCursor), Key::textUpToCursor);
    record.selectedText = optionalText(object, Key::selectedText);
    record.textAfterCursor = optionalText(object, Key::textAfterCursor);
    record.textLanguage = optionalText(object, Key::textLanguage);
    record.propertyBagString = optionalText(object, Key::propertyBagString);
    record.screenshotData = bytes(object, Key::screenshotData);
    record.rev = integer(required(object, Key::rev), Key::rev);
    record.originDeviceID = optionalText(object, Key::originDeviceID);
    record.syncUnknownFields = bytes(object, Key::syncUnknownFields);
    return record;
}

}  // namespace quillet
