/*
 * Turns cloud requests and replies into JSON text and back, and runs a store behind that text as
 * if it stood across a wire. Encoding visits the variant, builds an object tagged with a "kind"
 * string and dumps it; decoding parses the bytes, chooses the type by "kind" and rebuilds the
 * value through small field readers. Those readers throw on a wrong shape, and one shared decode
 * step turns that into none. Each encoder and its decoder must agree on key names and on the order
 * inside pairs, so a change on one side needs its twin on the other.
 */
#include "platform/cloud/cloud_wire.h"

#include <nlohmann/json.hpp>

#include "foundation/codecs/base64.h"

namespace quillet {

namespace {

using json = nlohmann::json;
using namespace cloud;

// Decoding throws this on any shape it does not expect; the entry points turn it into none.
struct Malformed {};

// The result refers into the parsed document and is valid only while that document lives. It goes
// through find because indexing a const json object with a missing key is undefined, not an error.
const json& member(const json& j, const char* key) {
    if (!j.is_object()) throw Malformed{};
    auto it = j.find(key);
    if (it == j.end()) throw Malformed{};
    return *it;
}

// Only the type is checked, so an empty string passes: a token of "" stays a token and does not
// become an absent one.
std::string text(const json& j, const char* key) {
    const json& value = member(j, key);
    if (!value.is_string()) throw Malformed{};
    return value.get<std::string>();
}

// Takes whole numbers only: 3 passes, while 3.0 parses as a floating-point number and is refused.
std::int64_t integer(const json& j, const char* key) {
    const json& value = member(j, key);
    if (!value.is_number_integer()) throw Malformed{};
    return value.get<std::int64_t>();
}

bool flag(const json& j, const char* key) {
    const json& value = member(j, key);
    if (!value.is_boolean()) throw Malformed{};
    return value.get<bool>();
}

const json& array(const json& j, const char* key) {
    const json& value = member(j, key);
    if (!value.is_array()) throw Malformed{};
    return value;
}

// A missing key and a null both mean none, but a value of another type is still malformed: {"tag":
// 5} throws in text. The contains check has to come before the indexing, which needs the key to
// exist.
std::optional<std::string> optionalText(const json& j, const char* key) {
    if (!j.is_object() || !j.contains(key) || j[key].is_null()) return std::nullopt;
    return text(j, key);
}

// JSON strings hold text, not raw bytes, so sealed values travel as base64: the bytes 01 02 03
// become "AQID".
json bytesJSON(const Bytes& bytes) { return base64Encoded(bytes); }
Bytes bytesFrom(const json& j) {
    if (!j.is_string()) throw Malformed{};
    auto bytes = base64Decoded(j.get<std::string>());
    if (!bytes) throw Malformed{};
    return *bytes;
}

// A braced list of string-led pairs becomes an object: zone "Notes" of owner "me" dumps as
// {"owner":"me","zone":"Notes"}. The json type sorts its keys, so the order they are written in
// here does not reach the bytes.
json toJSON(const ZoneID& zone) { return {{"zone", zone.zoneName}, {"owner", zone.ownerName}}; }
ZoneID zoneFrom(const json& j) { return {text(j, "zone"), text(j, "owner")}; }
json toJSON(const RecordID& id) { return {{"name", id.recordName}, {"zone", toJSON(id.zoneID)}}; }
RecordID recordIDFrom(const json& j) { return {text(j, "name"), zoneFrom(member(j, "zone"))}; }

json toJSON(const RecordValue& record) {
    // Starts as an explicit object because a default json value is null: a record without values
    // must dump as {} for recordFrom to accept it.
    json values = json::object();
    for (const auto& [key, box] : record.sealedValues) values[key] = bytesJSON(box);
    json j = {{"type", record.recordType}, {"id", toJSON(record.recordID)}, {"values", values}};
    if (record.changeTag) j["tag"] = *record.changeTag;
    if (record.creationDate) j["created"] = record.creationDate->timeIntervalSince1970;
    if (record.modificationDate) j["modified"] = record.modificationDate->timeIntervalSince1970;
    return j;
}

// Only a missing key means no date. Unlike in optionalText, a null is malformed, and that includes
// a date of NaN or infinity, which the library dumps as null. Whole numbers are accepted and read
// as doubles.
std::optional<Date> dateFrom(const json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    if (!j[key].is_number()) throw Malformed{};
    return Date{j[key].get<double>()};
}

RecordValue recordFrom(const json& j) {
    RecordValue record;
    record.recordType = text(j, "type");
    record.recordID = recordIDFrom(member(j, "id"));
    record.changeTag = optionalText(j, "tag");
    record.creationDate = dateFrom(j, "created");
    record.modificationDate = dateFrom(j, "modified");
    const json& values = member(j, "values");
    if (!values.is_object()) throw Malformed{};
    // One box that is not valid base64 throws, which rejects the record and the whole message
    // around it; no partly filled record comes out.
    for (const auto& [key, box] : values.items()) record.sealedValues.emplace(key, bytesFrom(box));
    return record;
}

// The code, detail and reset flag are written every time because errorFrom requires them. The
// other two appear only when set, and their absence is read back as none.
json toJSON(const ErrorValue& error) {
    json j = {{"code", error.code}, {"detail", error.detail}, {"reset", error.userDidResetEncryptedData}};
    if (error.retryAfterSeconds) j["retryAfter"] = *error.retryAfterSeconds;
    if (error.serverRecord) j["serverRecord"] = toJSON(*error.serverRecord);
    return j;
}

ErrorValue errorFrom(const json& j) {
    ErrorValue error;
    error.code = integer(j, "code");
    error.detail = text(j, "detail");
    error.userDidResetEncryptedData = flag(j, "reset");
    if (j.contains("retryAfter")) {
        if (!j["retryAfter"].is_number()) throw Malformed{};
        error.retryAfterSeconds = j["retryAfter"].get<double>();
    }
    // The nested record passes the same checks as a top-level one, so a null here is malformed,
    // not none.
    if (j.contains("serverRecord")) error.serverRecord = recordFrom(j["serverRecord"]);
    return error;
}

template <class T, class F>
json list(const std::vector<T>& items, F&& each) {
    // An explicit array, so that an empty vector dumps as [] and not as null, which listFrom would
    // refuse.
    json out = json::array();
    for (const auto& item : items) out.push_back(each(item));
    return out;
}

template <class F>
auto listFrom(const json& j, const char* key, F&& each) {
    // The element type is whatever the given decoder returns, worked out by decltype without
    // running it. Items keep their order; a missing list throws instead of counting as empty, and
    // one bad item fails the whole list.
    std::vector<decltype(each(json()))> out;
    for (const json& item : array(j, key)) out.push_back(each(item));
    return out;
}

json pair(const json& first, const json& second) { return json::array({first, second}); }
// The size is checked before indexing because reading past the end of a const array is undefined.
// Both [a] and [a, b, c] are refused.
const json& first(const json& j) {
    if (!j.is_array() || j.size() != 2) throw Malformed{};
    return j[0];
}
const json& second(const json& j) {
    if (!j.is_array() || j.size() != 2) throw Malformed{};
    return j[1];
}

// These strings are part of the byte form, and reasonFrom matches them exactly, so the two must
// change together.
const char* reasonName(ZoneDeletionReason reason) {
    switch (reason) {
        case ZoneDeletionReason::deleted:
            return "deleted";
        case ZoneDeletionReason::purged:
            return "purged";
        case ZoneDeletionReason::encryptedDataReset:
            return "encryptedDataReset";
    }
    // Reached only by a value outside the enumerators, which the switch lets through.
    return "deleted";
}

ZoneDeletionReason reasonFrom(const json& j) {
    if (!j.is_string()) throw Malformed{};
    const std::string name = j.get<std::string>();
    if (name == "deleted") return ZoneDeletionReason::deleted;
    if (name == "purged") return ZoneDeletionReason::purged;
    if (name == "encryptedDataReset") return ZoneDeletionReason::encryptedDataReset;
    // An unknown reason fails the message instead of falling back to one of the known reasons.
    throw Malformed{};
}

json requestJSON(const CloudRequest& request) {
    // The lambda names json as its return type so that the braced lists in its branches can become
    // objects.
    return std::visit(
        [](const auto& r) -> json {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, AccountStatusRequest>) {
                return {{"kind", "accountStatus"}, {"device", r.device}};
            } else if constexpr (std::is_same_v<R, UserRecordIDRequest>) {
                return {{"kind", "userRecordID"}, {"device", r.device}};
            } else if constexpr (std::is_same_v<R, ModifyZonesRequest>) {
                return {{"kind", "modifyZones"},
                        {"device", r.device},
                        {"saves", list(r.saves, [](const ZoneID& z) { return toJSON(z); })},
                        {"deletes", list(r.deletes, [](const ZoneID& z) { return toJSON(z); })}};
            } else if constexpr (std::is_same_v<R, ModifyRecordsRequest>) {
                return {{"kind", "modifyRecords"},
                        {"device", r.device},
                        {"saves", list(r.saves, [](const RecordValue& v) { return toJSON(v); })},
                        {"deletes", list(r.deletes, [](const RecordID& id) { return toJSON(id); })}};
            } else if constexpr (std::is_same_v<R, DatabaseChangesRequest>) {
                json j = {{"kind", "databaseChanges"}, {"device", r.device}};
                if (r.token) j["token"] = *r.token;
                return j;
            } else {
                // The last branch takes whichever type the tests above left over, which is
                // ZoneChangesRequest. A new request type needs its own test before it. "max" is
                // written even when 0, since requestFrom requires it.
                json j = {
                    {"kind", "zoneChanges"}, {"device", r.device}, {"zone", toJSON(r.zoneID)}, {"max", r.maxRecords}};
                if (r.token) j["token"] = *r.token;
                return j;
            }
        },
        request);
}

CloudRequest requestFrom(const json& j) {
    // Both fields are read before the type is chosen, so a request of any kind fails without them.
    const std::string kind = text(j, "kind");
    const std::string device = text(j, "device");
    if (kind == "accountStatus") return AccountStatusRequest{device};
    if (kind == "userRecordID") return UserRecordIDRequest{device};
    if (kind == "modifyZones") {
        // The fields are filled by position. Both lists have the same type, so swapping them would
        // compile and turn saves into deletes.
        return ModifyZonesRequest{device, listFrom(j, "saves", zoneFrom), listFrom(j, "deletes", zoneFrom)};
    }
    if (kind == "modifyRecords") {
        return ModifyRecordsRequest{device, listFrom(j, "saves", recordFrom), listFrom(j, "deletes", recordIDFrom)};
    }
    if (kind == "databaseChanges") return DatabaseChangesRequest{device, optionalText(j, "token")};
    if (kind == "zoneChanges") {
        return ZoneChangesRequest{device, zoneFrom(member(j, "zone")), optionalText(j, "token"), integer(j, "max")};
    }
    throw Malformed{};
}

json replyJSON(const CloudReply& reply) {
    json j = json::object();
    // The error stands beside the body and does not replace it: a reply that has both keeps both.
    if (reply.error) j["error"] = toJSON(*reply.error);
    std::visit(
        [&j](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, AccountStatusReply>) {
                j["kind"] = "accountStatus";
                j["status"] = r.status;
            } else if constexpr (std::is_same_v<R, UserRecordIDReply>) {
                j["kind"] = "userRecordID";
                j["recordName"] = r.recordName;
            } else if constexpr (std::is_same_v<R, ModifyZonesReply>) {
                const auto failed = [](const std::pair<ZoneID, ErrorValue>& f) {
                    return pair(toJSON(f.first), toJSON(f.second));
                };
                j["kind"] = "modifyZones";
                j["saved"] = list(r.saved, [](const ZoneID& z) { return toJSON(z); });
                j["failedSaves"] = list(r.failedSaves, failed);
                j["deleted"] = list(r.deleted, [](const ZoneID& z) { return toJSON(z); });
                j["failedDeletes"] = list(r.failedDeletes, failed);
            } else if constexpr (std::is_same_v<R, ModifyRecordsReply>) {
                j["kind"] = "modifyRecords";
                j["saved"] = list(r.saved, [](const RecordValue& v) { return toJSON(v); });
                j["failedSaves"] = list(r.failedSaves, [](const std::pair<RecordValue, ErrorValue>& f) {
                    return pair(toJSON(f.first), toJSON(f.second));
                });
                j["deleted"] = list(r.deleted, [](const RecordID& id) { return toJSON(id); });
                j["failedDeletes"] = list(r.failedDeletes, [](const std::pair<RecordID, ErrorValue>& f) {
                    return pair(toJSON(f.first), toJSON(f.second));
                });
                j["keepTransientFailuresPending"] = r.keepTransientFailuresPending;
            } else if constexpr (std::is_same_v<R, DatabaseChangesReply>) {
                j["kind"] = "databaseChanges";
                j["modified"] = list(r.modifiedZones, [](const ZoneID& z) { return toJSON(z); });
                // Here "deleted" holds [zone, reason] pairs, while in a modifyZones reply it holds
                // plain zones; a reader needs "kind" to tell them apart.
                j["deleted"] = list(r.deletedZones, [](const std::pair<ZoneID, ZoneDeletionReason>& d) {
                    return pair(toJSON(d.first), reasonName(d.second));
                });
                j["token"] = r.token;
            } else if constexpr (std::is_same_v<R, ZoneChangesReply>) {
                j["kind"] = "zoneChanges";
                j["modified"] = list(r.modified, [](const RecordValue& v) { return toJSON(v); });
                j["deleted"] = list(r.deleted, [](const std::pair<RecordID, std::string>& d) {
                    return pair(toJSON(d.first), d.second);
                });
                j["token"] = r.token;
                j["moreComing"] = r.moreComing;
            } else {
                // An empty body still gets a kind because replyFrom requires one: a reply with
                // only an error dumps as {"error":{...},"kind":"none"}. A new body type without a
                // branch of its own would also land here and lose its content.
                j["kind"] = "none";
            }
        },
        reply.body);
    return j;
}

CloudReply replyFrom(const json& j) {
    CloudReply reply;
    if (j.contains("error")) reply.error = errorFrom(j["error"]);
    const std::string kind = text(j, "kind");
    // The error has been read by now, so an error-only reply leaves with its error set and its
    // body empty.
    if (kind == "none") return reply;
    if (kind == "accountStatus") {
        reply.body = AccountStatusReply{integer(j, "status")};
    } else if (kind == "userRecordID") {
        reply.body = UserRecordIDReply{text(j, "recordName")};
    } else if (kind == "modifyZones") {
        const auto failed = [](const json& f) { return std::pair{zoneFrom(first(f)), errorFrom(second(f))}; };
        // Filled by position in the order the struct declares; the saved and deleted lists share a
        // type, so the compiler would not notice a swap.
        reply.body = ModifyZonesReply{listFrom(j, "saved", zoneFrom), listFrom(j, "failedSaves", failed),
                                      listFrom(j, "deleted", zoneFrom), listFrom(j, "failedDeletes", failed)};
    } else if (kind == "modifyRecords") {
        ModifyRecordsReply body;
        body.saved = listFrom(j, "saved", recordFrom);
        body.failedSaves = listFrom(j, "failedSaves", [](const json& f) {
            return std::pair{recordFrom(first(f)), errorFrom(second(f))};
        });
        body.deleted = listFrom(j, "deleted", recordIDFrom);
        body.failedDeletes = listFrom(j, "failedDeletes", [](const json& f) {
            return std::pair{recordIDFrom(first(f)), errorFrom(second(f))};
        });
        body.keepTransientFailuresPending = flag(j, "keepTransientFailuresPending");
        reply.body = std::move(body);
    } else if (kind == "databaseChanges") {
        DatabaseChangesReply body;
        body.modifiedZones = listFrom(j, "modified", zoneFrom);
        body.deletedZones = listFrom(j, "deleted", [](const json& d) {
            return std::pair{zoneFrom(first(d)), reasonFrom(second(d))};
        });
        body.token = text(j, "token");
        reply.body = std::move(body);
    } else if (kind == "zoneChanges") {
        ZoneChangesReply body;
        body.modified = listFrom(j, "modified", recordFrom);
        body.deleted = listFrom(j, "deleted", [](const json& d) {
            if (!second(d).is_string()) throw Malformed{};
            return std::pair{recordIDFrom(first(d)), second(d).get<std::string>()};
        });
        body.token = text(j, "token");
        body.moreComing = flag(j, "moreComing");
        reply.body = std::move(body);
    } else {
        throw Malformed{};
    }
    return reply;
}

Bytes bytesOf(const json& j) {
    // Text that is not UTF-8 is found here, not earlier: a json value accepts any string, and dump
    // throws on it.
    const std::string text = j.dump();
    return Bytes(text.begin(), text.end());
}

template <class T, class F>
std::optional<T> decode(std::span<const std::uint8_t> bytes, F&& from) {
    // With exceptions turned off, the parser reports bad text, including anything left after the
    // first value, as a discarded value.
    const json j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    try {
        return from(j);
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Bytes CloudWire::encode(const CloudRequest& request) { return bytesOf(requestJSON(request)); }
Bytes CloudWire::encode(const CloudReply& reply) { return bytesOf(replyJSON(reply)); }

std::optional<CloudRequest> CloudWire::decodeRequest(std::span<const std::uint8_t> bytes) {
    return decode<CloudRequest>(bytes, requestFrom);
}

std::optional<CloudReply> CloudWire::decodeReply(std::span<const std::uint8_t> bytes) {
    return decode<CloudReply>(bytes, replyFrom);
}

CloudReply WireCloudDatabaseService::perform(const CloudRequest& request) {
    ++requests_;
    CloudReply failed;
    // Built up front because the four failing exits below all return this same error.
    failed.error = ErrorValue{static_cast<std::int64_t>(4), "undecodable bytes", false, std::nullopt, std::nullopt};
    // Text that is not UTF-8 has no JSON form: such a request never leaves.
    std::optional<Bytes> sent;
    try {
        sent = CloudWire::encode(request);
    } catch (const json::exception&) {
        return failed;
    }
    // The store is handed the decoded copy, not the caller's request, so a field missing from the
    // byte form would be missing for the store too.
    auto received = CloudWire::decodeRequest(*sent);
    if (!received) return failed;
    std::optional<Bytes> answered;
    try {
        // The store runs before its answer is encoded, so a failure returned from here on does not
        // mean that the store changed nothing.
        answered = CloudWire::encode(store_->perform(*received));
    } catch (const json::exception&) {
        return failed;
    }
    auto reply = CloudWire::decodeReply(*answered);
    return reply ? *reply : failed;
}

}  // namespace quillet
