// The boundary between the cloud's client half (containers, the sync engine, the sealing of
// encrypted values) and a store that keeps accounts, zones, records, histories, tokens and
// quotas. Requests and replies are plain values: IDs, types, change tags, sealed values as
// opaque bytes, opaque tokens and CKError codes, with no pointers and no callbacks, so any
// store (in process, or across a wire) can stand below it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/codecs/aes_gcm.h"
#include "foundation/date.h"
#include "platform/cloud/cloud_device.h"
#include "platform/concurrency/clock.h"

namespace quillet {

namespace cloud {

struct ZoneID {
    std::string zoneName;
    std::string ownerName;
    friend bool operator==(const ZoneID&, const ZoneID&) = default;
    friend auto operator<=>(const ZoneID&, const ZoneID&) = default;
};

struct RecordID {
    std::string recordName;
    ZoneID zoneID;
    friend bool operator==(const RecordID&, const RecordID&) = default;
    friend auto operator<=>(const RecordID&, const RecordID&) = default;
};

// A record as it crosses: its encrypted values already sealed by the client.
struct RecordValue {
    std::string recordType;
    RecordID recordID;
    std::optional<std::string> changeTag;
    std::optional<Date> creationDate;
    std::optional<Date> modificationDate;
    std::map<std::string, Bytes> sealedValues;
    friend bool operator==(const RecordValue&, const RecordValue&) = default;
};

struct ErrorValue {
    std::int64_t code = 0;
    std::string detail;
    bool userDidResetEncryptedData = false;
    std::optional<double> retryAfterSeconds;
    std::optional<RecordValue> serverRecord;
    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

enum class ZoneDeletionReason { deleted, purged, encryptedDataReset };

// Who asks: the machine, whose signed-in account the store serves.
struct AccountStatusRequest {
    std::string device;
};
struct UserRecordIDRequest {
    std::string device;
};
struct ModifyZonesRequest {
    std::string device;
    std::vector<ZoneID> saves;
    std::vector<ZoneID> deletes;
};
struct ModifyRecordsRequest {
    std::string device;
    std::vector<RecordValue> saves;
    std::vector<RecordID> deletes;
};
struct DatabaseChangesRequest {
    std::string device;
    std::optional<std::string> token;
};
struct ZoneChangesRequest {
    std::string device;
    ZoneID zoneID;
    std::optional<std::string> token;
    std::int64_t maxRecords = 0;  // at most; 0: the store's batch size
};

using CloudRequest = std::variant<AccountStatusRequest, UserRecordIDRequest, ModifyZonesRequest, ModifyRecordsRequest,
                                  DatabaseChangesRequest, ZoneChangesRequest>;

struct AccountStatusReply {
    std::int64_t status = 0;  // CKAccountStatus
};
struct UserRecordIDReply {
    std::string recordName;
};
struct ModifyZonesReply {
    std::vector<ZoneID> saved;
    std::vector<std::pair<ZoneID, ErrorValue>> failedSaves;
    std::vector<ZoneID> deleted;
    std::vector<std::pair<ZoneID, ErrorValue>> failedDeletes;
};
struct ModifyRecordsReply {
    std::vector<RecordValue> saved;
    std::vector<std::pair<RecordValue, ErrorValue>> failedSaves;
    std::vector<RecordID> deleted;
    std::vector<std::pair<RecordID, ErrorValue>> failedDeletes;
    // The store's rule for what a failed change leaves: when set, changes that failed with a
    // retryable code stay pending on the client.
    bool keepTransientFailuresPending = false;
};
struct DatabaseChangesReply {
    std::vector<ZoneID> modifiedZones;
    std::vector<std::pair<ZoneID, ZoneDeletionReason>> deletedZones;
    std::string token;
};
struct ZoneChangesReply {
    std::vector<RecordValue> modified;
    std::vector<std::pair<RecordID, std::string>> deleted;  // with the record type
    std::string token;
    bool moreComing = false;
};

// A reply, or the error that failed the whole request.
struct CloudReply {
    std::variant<std::monostate, AccountStatusReply, UserRecordIDReply, ModifyZonesReply, ModifyRecordsReply,
                 DatabaseChangesReply, ZoneChangesReply>
        body;
    std::optional<ErrorValue> error;
};

}  // namespace cloud

// A store of private cloud databases. Any thread; one call at a time per caller.
class CloudDatabaseService {
public:
    virtual ~CloudDatabaseService() = default;
    virtual cloud::CloudReply perform(const cloud::CloudRequest& request) = 0;
    // What one request costs the caller in runtime time, spent before it is sent.
    virtual Duration latency() const { return Duration::zero(); }

    // The store behind every container; none (the fallback) on a build without a cloud.
    static std::shared_ptr<CloudDatabaseService> installed();
    static std::shared_ptr<CloudDatabaseService> install(std::shared_ptr<CloudDatabaseService> service);
};

// The client side of a machine's account, kept by the platform and never sent: the key that
// seals encrypted values, shared by the account's signed-in machines and replaced by an
// encrypted-data reset.
class CloudAccountKeys {
public:
    virtual ~CloudAccountKeys() = default;
    // The key of the account signed in on the machine; none without one.
    virtual std::optional<SymmetricKey> valueKey(const CloudDevice& device) = 0;

    static std::shared_ptr<CloudAccountKeys> installed();
    static std::shared_ptr<CloudAccountKeys> install(std::shared_ptr<CloudAccountKeys> keys);
};

}  // namespace quillet
