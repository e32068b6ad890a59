/*
 * Writes a record's identity and server-set fields as a six-byte prefix followed by JSON text, and
 * reads them back only when the prefix, the version and the four identity fields all check out.
 */
#include "platform/cloud/ck_record.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace quillet {

namespace {

// "QCKSF" and a format byte: anything else is not an archive of this program.
constexpr std::array<std::uint8_t, 6> kMagic{'Q', 'C', 'K', 'S', 'F', 0x01};
constexpr int kVersion = 1;

// A value of another type reads as missing, so the caller has one failure to test for.
std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Whole numbers pass as well as fractions: is_number accepts both and the get converts.
std::optional<Date> date(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return Date{it->get<double>()};
}

}  // namespace

Bytes CKRecord::encodeSystemFields() const {
    nlohmann::json json = {
        {"version", kVersion},
        {"type", recordType_},
        {"name", recordID_.recordName},
        {"zone", recordID_.zoneID.zoneName},
        {"owner", recordID_.zoneID.ownerName},
    };
    if (recordChangeTag) json["tag"] = *recordChangeTag;
    if (creationDate) json["created"] = creationDate->timeIntervalSince1970;
    if (modificationDate) json["modified"] = modificationDate->timeIntervalSince1970;
    const std::string body = json.dump();
    Bytes archive(kMagic.size() + body.size());
    std::copy(kMagic.begin(), kMagic.end(), archive.begin());
    std::copy(body.begin(), body.end(), archive.begin() + static_cast<std::ptrdiff_t>(kMagic.size()));
    return archive;
}

std::optional<CKRecord> CKRecord::fromSystemFields(std::span<const std::uint8_t> archive) {
    // The length test comes first: std::equal reads six bytes from the archive and would run past
    // a shorter span.
    if (archive.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), archive.begin())) {
        return std::nullopt;
    }
    const std::string body(archive.begin() + kMagic.size(), archive.end());
    // With exceptions off, bad text yields a discarded value, which is not an object and so fails
    // the next test.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto version = json.find("version");
    if (version == json.end() || !version->is_number_integer() || version->get<std::int64_t>() != kVersion) {
        return std::nullopt;
    }
    auto type = text(json, "type");
    auto name = text(json, "name");
    auto zone = text(json, "zone");
    auto owner = text(json, "owner");
    if (!type || !name || !zone || !owner) return std::nullopt;
    CKRecord record(*type, ID{*name, CKRecordZone::ID{*zone, *owner}});
    // These three may be absent: a missing or mistyped one stays empty and the record still loads,
    // unlike the four above.
    record.recordChangeTag = text(json, "tag");
    record.creationDate = date(json, "created");
    record.modificationDate = date(json, "modified");
    return record;
}

}  // namespace quillet
