/*
 * Sends requests to the installed cloud store and converts records to and from the form that
 * crosses to it. CKContainer's coroutines build a request, pass it to CKDatabase::perform and pick
 * out the reply body they expect; perform waits out the store's latency and turns an error reply
 * into a CKError. Sealing encodes a value with a type tag and then encrypts it, and opening
 * reverses both steps. The store and the account keys sit in two separate process-wide slots, and
 * either may be empty.
 */
#include "platform/cloud/ck_container.h"

#include "foundation/installed.h"

namespace quillet {

namespace {

Installed<CloudDatabaseService>& databaseService() {
    static Installed<CloudDatabaseService> service;
    return service;
}

Installed<CloudAccountKeys>& accountKeys() {
    static Installed<CloudAccountKeys> keys;
    return keys;
}

// The typed plaintext of a value: one tag byte, then the text, the integer (eight bytes, high
// first) or the bytes.
Bytes typedPlaintext(const CKRecord::Value& value) {
    // The tag is written even for an empty value, so an empty text and empty bytes stay distinct
    // after the round trip.
    Bytes out;
    if (const auto* text = std::get_if<std::string>(&value)) {
        out.push_back('s');
        out.insert(out.end(), text->begin(), text->end());
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        out.push_back('i');
        // Going through the unsigned type gives the two's complement bits: 258 becomes six zero
        // bytes, then 1 and 2, and -1 becomes eight bytes of 255.
        const auto bits = static_cast<std::uint64_t>(*number);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
    } else {
        const Bytes& bytes = std::get<Bytes>(value);
        out.push_back('b');
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Reverses typedPlaintext. A missing or unknown tag, or an integer body that is not eight bytes
// long, gives nothing; a lone 's' or 'b' tag is a valid empty value.
std::optional<CKRecord::Value> typedValue(const Bytes& plaintext) {
    if (plaintext.empty()) return std::nullopt;
    const Bytes body(plaintext.begin() + 1, plaintext.end());
    switch (plaintext.front()) {
        case 's':
            return CKRecord::Value(std::string(body.begin(), body.end()));
        case 'i': {
            if (body.size() != 8) return std::nullopt;
            std::uint64_t bits = 0;
            for (std::uint8_t byte : body) bits = (bits << 8) | byte;
            return CKRecord::Value(static_cast<std::int64_t>(bits));
        }
        case 'b':
            return CKRecord::Value(body);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::shared_ptr<CloudDatabaseService> CloudDatabaseService::installed() { return databaseService().get(); }

std::shared_ptr<CloudDatabaseService> CloudDatabaseService::install(std::shared_ptr<CloudDatabaseService> service) {
    return databaseService().install(std::move(service));
}

std::shared_ptr<CloudAccountKeys> CloudAccountKeys::installed() { return accountKeys().get(); }

std::shared_ptr<CloudAccountKeys> CloudAccountKeys::install(std::shared_ptr<CloudAccountKeys> keys) {
    return accountKeys().install(std::move(keys));
}

cloud::ZoneID toWire(const CKRecordZone::ID& zoneID) { return {zoneID.zoneName, zoneID.ownerName}; }
cloud::RecordID toWire(const CKRecord::ID& recordID) { return {recordID.recordName, toWire(recordID.zoneID)}; }
CKRecordZone::ID fromWire(const cloud::ZoneID& zoneID) { return {zoneID.zoneName, zoneID.ownerName}; }
CKRecord::ID fromWire(const cloud::RecordID& recordID) { return {recordID.recordName, fromWire(recordID.zoneID)}; }

// The key serves only to open the server's record; without one that record carries its system
// fields alone. The code is cast unchecked, so a number the enum does not list is kept as it is.
CKError toCKError(const cloud::ErrorValue& error, const std::optional<SymmetricKey>& key) {
    PropertyList::Dictionary userInfo;
    // Added only when the flag is set: userDidResetEncryptedData looks for the key and not its
    // value, so an entry of false would read as a reset.
    if (error.userDidResetEncryptedData) userInfo[CKErrorUserDidResetEncryptedDataKey] = PropertyList(true);
    std::optional<CKRecord> server;
    if (error.serverRecord) server = CloudRecordSealing::open(*error.serverRecord, key);
    return CKError(static_cast<CKError::Code>(error.code), error.detail, std::move(userInfo), std::move(server),
                   error.retryAfterSeconds);
}

// Bound to the ciphertext but not stored with it, so seal and open must build the same bytes. Type
// "Note", name "n1" and key "title" give "Note|n1|title"; a box moved to another of these records
// or keys does not open. Changing this format makes values sealed earlier read as absent.
Bytes CloudRecordSealing::associatedData(const std::string& recordType, const std::string& recordName,
                                         const std::string& valueKey) {
    const std::string text = recordType + "|" + recordName + "|" + valueKey;
    return Bytes(text.begin(), text.end());
}

// Only the values are encrypted; their names, the record ID and the system fields cross readable.
cloud::RecordValue CloudRecordSealing::seal(const CKRecord& record, const SymmetricKey& key) {
    cloud::RecordValue value;
    value.recordType = record.recordType();
    value.recordID = toWire(record.recordID());
    value.changeTag = record.recordChangeTag;
    value.creationDate = record.creationDate;
    value.modificationDate = record.modificationDate;
    for (const auto& [name, typed] : record.encryptedValues().all()) {
        const Bytes plaintext = typedPlaintext(typed);
        auto box =
            AesGcm::seal(key, plaintext, associatedData(record.recordType(), record.recordID().recordName, name));
        // A value the cipher could not seal does not cross in the clear: it stays behind.
        if (box) value.sealedValues.emplace(name, std::move(*box));
    }
    return value;
}

CKRecord CloudRecordSealing::systemFieldsOnly(const cloud::RecordValue& value) {
    CKRecord record(value.recordType, fromWire(value.recordID));
    record.recordChangeTag = value.changeTag;
    record.creationDate = value.creationDate;
    record.modificationDate = value.modificationDate;
    return record;
}

CKRecord CloudRecordSealing::open(const cloud::RecordValue& value, const std::optional<SymmetricKey>& key) {
    CKRecord record = systemFieldsOnly(value);
    // Without a key the caller still gets a usable ID, change tag and dates.
    if (!key) return record;
    for (const auto& [name, box] : value.sealedValues) {
        auto plaintext = AesGcm::open(*key, box, associatedData(value.recordType, value.recordID.recordName, name));
        // One value that does not open costs only itself; the rest of the record is still read.
        if (!plaintext) continue;
        if (auto typed = typedValue(*plaintext)) record.encryptedValues().set(name, std::move(*typed));
    }
    return record;
}

std::optional<SymmetricKey> CKDatabase::valueKey() const {
    auto keys = CloudAccountKeys::installed();
    return keys ? keys->valueKey(device_) : std::nullopt;
}

// The request is taken by value so that it lives in the coroutine's frame across the wait.
Task<cloud::CloudReply> CKDatabase::perform(cloud::CloudRequest request) const {
    // The pointer is held across the wait, so the request goes to the store that was installed
    // when it began, even if that is replaced meanwhile.
    auto service = CloudDatabaseService::installed();
    if (!service) throw CKError(CKError::Code::notAuthenticated, "no cloud service");
    const Duration latency = service->latency();
    if (latency > Duration::zero()) co_await sleepFor(latency);
    cloud::CloudReply reply = service->perform(request);
    if (reply.error) throw toCKError(*reply.error, valueKey());
    co_return reply;
}

CKContainer::CKContainer(std::string identifier, CloudDevice device)
    : identifier_(std::move(identifier)), device_(std::move(device)) {}

Task<CKAccountStatus> CKContainer::accountStatus() const {
    // Having no store is an answer here, whereas perform would throw notAuthenticated.
    if (!CloudDatabaseService::installed()) co_return CKAccountStatus::noAccount;
    // A named local because perform still uses its CKDatabase after the wait; the object has to
    // live until the reply is in.
    const CKDatabase database = privateCloudDatabase();
    cloud::CloudRequest request = cloud::AccountStatusRequest{device_.name()};
    auto performing = database.perform(std::move(request));
    const cloud::CloudReply reply = co_await std::move(performing);
    const auto* status = std::get_if<cloud::AccountStatusReply>(&reply.body);
    if (!status) throw CKError(CKError::Code::networkFailure, "unexpected reply");
    // Cast unchecked, so the store's status numbers must match the enum's.
    co_return static_cast<CKAccountStatus>(status->status);
}

Task<CKRecord::ID> CKContainer::userRecordID() const {
    const CKDatabase database = privateCloudDatabase();
    cloud::CloudRequest request = cloud::UserRecordIDRequest{device_.name()};
    auto performing = database.perform(std::move(request));
    const cloud::CloudReply reply = co_await std::move(performing);
    const auto* user = std::get_if<cloud::UserRecordIDReply>(&reply.body);
    if (!user) throw CKError(CKError::Code::networkFailure, "unexpected reply");
    // The owner is the current-user constant; only the record name comes from the reply.
    co_return CKRecord::ID{user->recordName, CKRecordZone::ID{"_defaultZone", CKCurrentUserDefaultName}};
}

}  // namespace quillet
