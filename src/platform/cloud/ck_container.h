// CKContainer and its private database, as one machine speaks to the installed store. Every
// request spends the store's latency on the caller's task first, so other work can land between
// two requests. A build without a store has no signed-in account.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cloud/ck_error.h"
#include "platform/cloud/ck_record.h"
#include "platform/cloud/cloud_database_service.h"
#include "platform/cloud/cloud_device.h"
#include "platform/concurrency/task.h"

namespace quillet {

enum class CKAccountStatus : std::int64_t {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// The private database of a container, for one machine.
class CKDatabase {
public:
    explicit CKDatabase(CloudDevice device) : device_(std::move(device)) {}
    const CloudDevice& device() const { return device_; }

    // One request, after the store's latency. A whole-request error throws CKError; without a
    // store the request fails as notAuthenticated.
    Task<cloud::CloudReply> perform(cloud::CloudRequest request) const;

    // The account's value key on this machine (none without an account).
    std::optional<SymmetricKey> valueKey() const;

private:
    CloudDevice device_;
};

class CKContainer {
public:
    explicit CKContainer(std::string identifier, CloudDevice device = CloudDevice::current());

    const std::string& containerIdentifier() const { return identifier_; }
    CKDatabase privateCloudDatabase() const { return CKDatabase(device_); }

    Task<CKAccountStatus> accountStatus() const;
    // The signed-in user's record ("_" and 32 hex digits) in the default zone.
    Task<CKRecord::ID> userRecordID() const;

private:
    std::string identifier_;
    CloudDevice device_;
};

// Between CKRecord and its crossing form. Every encrypted value is sealed with AES-256-GCM under
// the account's value key, bound to the record type, record name and value key; a value that
// does not open (tampered, or sealed before a reset) reads as absent.
struct CloudRecordSealing {
    CloudRecordSealing() = delete;
    static cloud::RecordValue seal(const CKRecord& record, const SymmetricKey& key);
    static CKRecord open(const cloud::RecordValue& value, const std::optional<SymmetricKey>& key);
    // Without any values: for IDs and system fields only.
    static CKRecord systemFieldsOnly(const cloud::RecordValue& value);
    static Bytes associatedData(const std::string& recordType, const std::string& recordName,
                                const std::string& valueKey);
};

cloud::ZoneID toWire(const CKRecordZone::ID& zoneID);
cloud::RecordID toWire(const CKRecord::ID& recordID);
CKRecordZone::ID fromWire(const cloud::ZoneID& zoneID);
CKRecord::ID fromWire(const cloud::RecordID& recordID);
CKError toCKError(const cloud::ErrorValue& error, const std::optional<SymmetricKey>& key);

}  // namespace quillet
