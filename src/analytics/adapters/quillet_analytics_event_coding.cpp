// The JSON form of events and the sealed form, the one byte format of the store file and of
// every upload body.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "foundation/codecs/gzip.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/codecs/zstd.h"
#include "foundation/json/coding_error.h"
#include "foundation/json/json_date_strategies.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using json = nlohmann::json;
using Metadata = QuilletAnalyticsAdapter::Metadata;
using Event = QuilletAnalyticsAdapter::Event;

// Turns a list of events into sealed bytes and back. Sealing sorts the events by name, writes them
// as one JSON array, compresses that with gzip and encrypts it into base64 text; opening takes the
// same steps backwards and also accepts zstd. The helpers report bad data by throwing, and the two
// public methods turn that into nullopt, so one bad event fails the whole list. Opening keeps the
// order of the array, so a caller who wants time order must sort again.
constexpr int kGzipLevel = 6;

// An absent value leaves its key out instead of writing null; optionalText reads both as nullopt,
// so the round trip holds.
void putText(json& out, const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
}

// nlohmann's objects keep their keys sorted, so every object is written in ascending order.
json encodeMetadata(const Metadata& m) {
    json out = json::object();
    putText(out, "architecture", m.architecture);
    putText(out, "bundleID", m.bundleID);
    putText(out, "bundleVersion", m.bundleVersion);
    putText(out, "deviceGUID", m.deviceGUID);
    putText(out, "deviceModel", m.deviceModel);
    putText(out, "environment", m.environment);
    // Written without condition because decodeMetadata refuses metadata that lacks it.
    out["isDebug"] = m.isDebug;
    putText(out, "osType", m.osType);
    putText(out, "osVersion", m.osVersion);
    putText(out, "shortVersion", m.shortVersion);
    return out;
}

json encodeEvent(const Event& e) {
    json out = json::object();
    if (e.attributes) {
        // Must start as an object: a default json is null, so an empty dictionary would be written
        // as null and read back as no attributes.
        json attributes = json::object();
        for (const auto& [key, value] : *e.attributes) attributes[key] = value.encode();
        out["attributes"] = std::move(attributes);
    }
    out["metadata"] = encodeMetadata(e.metadata);
    out["name"] = e.name;
    out["timestamp"] = DateEncodingStrategy::iso8601Fractional().encode(e.timestamp);
    out["timezoneOffset"] = e.timezoneOffset;
    if (e.userID) out["userID"] = *e.userID;
    out["uuid"] = e.uuid.uuidString();
    return out;
}

// For required keys. The reference points into the object, which must outlive it. A null counts as
// found here and is left to the check of whoever asked.
const json& member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw DecodingError::dataCorrupted({key}, std::string("No value for key ") + key);
    return *found;
}

// The type is tested before get so that the error names the key at fault.
std::string text(const json& value, const char* key) {
    if (!value.is_string()) throw DecodingError::typeMismatch({key}, "Expected to decode String");
    return value.get<std::string>();
}

// Missing and null both mean no value, but a value of another type, such as a number, still
// throws.
std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return text(*found, key);
}

Metadata decodeMetadata(const json& in) {
    // find on something that is not an object gives end(), so without this test the error would
    // wrongly speak of a missing key.
    if (!in.is_object()) throw DecodingError::typeMismatch({"metadata"}, "Expected to decode Dictionary");
    Metadata m;
    const json& isDebug = member(in, "isDebug");
    if (!isDebug.is_boolean()) throw DecodingError::typeMismatch({"isDebug"}, "Expected to decode Bool");
    m.isDebug = isDebug.get<bool>();
    m.architecture = optionalText(in, "architecture");
    m.bundleID = optionalText(in, "bundleID");
    m.bundleVersion = optionalText(in, "bundleVersion");
    m.deviceGUID = optionalText(in, "deviceGUID");
    m.deviceModel = optionalText(in, "deviceModel");
    m.environment = optionalText(in, "environment");
    m.osType = optionalText(in, "osType");
    m.osVersion = optionalText(in, "osVersion");
    m.shortVersion = optionalText(in, "shortVersion");
    return m;
}

Event decodeEvent(const json& in) {
    if (!in.is_object()) throw DecodingError::typeMismatch({}, "Expected to decode Dictionary");
    Event e;
    const auto uuid = UUID::fromString(text(member(in, "uuid"), "uuid"));
    if (!uuid) throw DecodingError::dataCorrupted({"uuid"}, "Attempted to decode UUID from invalid UUID string.");
    e.uuid = *uuid;
    e.timestamp = DateDecodingStrategy::iso8601Flexible().decode(member(in, "timestamp"));
    e.name = text(member(in, "name"), "name");
    e.metadata = decodeMetadata(member(in, "metadata"));
    const json& offset = member(in, "timezoneOffset");
    // Holds for 3600 but not for 3600.0 or "3600", so an offset is never rounded or converted.
    if (!offset.is_number_integer()) throw DecodingError::typeMismatch({"timezoneOffset"}, "Expected to decode Int");
    e.timezoneOffset = offset.get<std::int64_t>();
    e.userID = optionalText(in, "userID");
    // A missing or null entry leaves attributes unset, while {} gives a dictionary that is present
    // and empty.
    if (const auto found = in.find("attributes"); found != in.end() && !found->is_null()) {
        if (!found->is_object()) throw DecodingError::typeMismatch({"attributes"}, "Expected to decode Dictionary");
        JSONValue::Object attributes;
        for (const auto& [key, value] : found->items()) attributes.emplace(key, JSONValue::decode(value));
        e.attributes = std::move(attributes);
    }
    return e;
}

}  // namespace

// The events are left as they are; only the written order changes. An empty list is sealed as [],
// and a failing step gives nullopt.
std::optional<Bytes> QuilletAnalyticsAdapter::sealEvents(const std::vector<Event>& events,
                                                         std::span<const std::uint8_t> key) {
    // By name as the platform compares texts: canonically equivalent names are equal.
    std::vector<std::pair<std::string, const Event*>> sorted;
    sorted.reserve(events.size());
    // The pairs hold pointers into events, which stay valid because that vector is not changed
    // here. Only the sort text is normalized: "é" as one scalar and as "e" with U+0301 sort as
    // equal, yet each name is written as it was logged.
    for (const Event& e : events) {
        sorted.emplace_back(unicode::isNormalized(e.name, unicode::NormalizationForm::nfc)
                                ? e.name
                                : unicode::normalized(e.name, unicode::NormalizationForm::nfc),
                            &e);
    }
    // Stable, so events of equal name keep the order they had in the queue.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    try {
        json array = json::array();
        for (const auto& [name, event] : sorted) array.push_back(encodeEvent(*event));
        // dump writes no spaces or line breaks, and it throws on text that is not valid UTF-8,
        // which ends in nullopt below.
        text = array.dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    Bytes compressed;
    try {
        compressed =
            Gzip::compress(kGzipLevel, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Encryption comes after compression, since encrypted bytes have no patterns left to compress.
    auto token = aesSealBase64(key, compressed);
    if (!token) return std::nullopt;
    return Bytes(token->begin(), token->end());
}

// Nothing is returned in part: a bad token, a wrong key, unknown compression or a single faulty
// event all give nullopt.
std::optional<std::vector<QuilletAnalyticsAdapter::Event>> QuilletAnalyticsAdapter::openEvents(
    std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> key) {
    const auto token = unicode::decodeUtf8(sealed);
    if (!token) return std::nullopt;
    const auto plaintext = aesOpenBase64(key, *token);
    if (!plaintext) return std::nullopt;
    try {
        Bytes content;
        // The decrypted bytes themselves show which compression was used, so the store needs no
        // field for it. Uncompressed JSON is refused.
        if (Gzip::isGzip(*plaintext)) {
            content = Gzip::decompress(*plaintext);
        } else if (Zstd::isFrame(*plaintext)) {
            content = Zstd::decompress(*plaintext);
        } else {
            return std::nullopt;
        }
        // parse throws when anything follows the value, so "[]x" is no list.
        const json array = json::parse(content.begin(), content.end());
        if (!array.is_array()) return std::nullopt;
        std::vector<Event> events;
        events.reserve(array.size());
        for (const json& element : array) events.push_back(decodeEvent(element));
        return events;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quillet
