// The store below the cloud boundary in the simulation: per account a quota and a private
// database of zones, each zone with its records and a change history ordered by change number
// (coalesced: a record's latest change alone stays), and the database's own history of zone
// changes and deletions with their reasons. It holds sealed values only as the opaque bytes the
// client sent, and enforces the save, delete and fetch rules and the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloud/ck_record.h"
#include "platform/cloud/cloud_database_service.h"

namespace quillet::sim {

struct SimCloudOptions {
    std::int64_t maxRecordsPerFetchBatch = 200;
    std::size_t maxRecordsPerRequest = 400;
    std::size_t maxBytesPerRequest = 20'000'000;
    // Counting the sealed values.
    std::size_t maxRecordBytes = 1'000'000;
    std::int64_t defaultQuotaBytes = 1'000'000'000;
    // A save whose change tag names a record deleted on the server.
    enum class SavedAfterDelete { recreate, unknownItem };
    SavedAfterDelete savedAfterDelete = SavedAfterDelete::recreate;
    // Whether changes that failed with a retryable code stay pending on the client.
    bool keepTransientFailuresPending = false;
    Duration latency = Duration::zero();
};

class SimCloudStore {
public:
    using Predicate = std::function<bool(const std::string& recordName)>;

    explicit SimCloudStore(const SimCloudOptions& options) : options_(options) {}

    // One request of the account's machine (the account made on first use).
    cloud::CloudReply perform(const std::string& account, const cloud::CloudRequest& request);

    // As another machine would.
    void deleteZone(const std::string& account, const std::string& zoneName, cloud::ZoneDeletionReason reason);
    void expireTokens(const std::string& account, const std::string& zoneName);
    void setQuota(const std::string& account, std::int64_t bytes);
    // Per-record errors: every later save (delete) of a matching record fails with the code,
    // `count` times (negative: always).
    void failSave(Predicate predicate, std::int64_t code, int count = -1);
    void failDelete(Predicate predicate, std::int64_t code, int count = -1);
    // Saves and deletes of the zone so named.
    void failZone(Predicate predicate, std::int64_t code, int count = -1);

    std::vector<std::string> zoneNames(const std::string& account) const;
    std::int64_t usedBytes(const std::string& account) const;
    std::size_t recordCount(const std::string& account, const std::string& zoneName) const;
    // Whether the zone's history still carries the record's deletion for fetches to deliver.
    bool holdsDeletion(const std::string& account, const std::string& zoneName, const std::string& recordName) const;

    // Every string and byte string the store keeps: records, histories, counters behind the
    // tokens, the zone and account tables. For tests that look for what must not be there.
    void forEachStoredBytes(const std::function<void(std::span<const std::uint8_t>)>& visit) const;

private:
    struct StoredRecord {
        cloud::RecordValue value;
        std::int64_t change = 0;
        std::int64_t bytes = 0;
    };
    struct HistoryEntry {
        std::string recordName;
        std::string recordType;
        bool deleted = false;
    };
    struct Zone {
        std::int64_t epoch = 0;
        std::int64_t counter = 0;
        std::int64_t validFrom = 0;  // tokens below it have expired
        std::map<std::string, StoredRecord> records;
        std::map<std::int64_t, HistoryEntry> history;
        std::map<std::string, std::int64_t> lastChange;
    };
    struct DatabaseEntry {
        std::string zoneName;
        bool deleted = false;
        cloud::ZoneDeletionReason reason = cloud::ZoneDeletionReason::deleted;
    };
    struct Account {
        std::int64_t quota = 0;
        std::int64_t used = 0;
        std::map<std::string, Zone> zones;
        std::map<std::string, std::int64_t> nextEpoch;
        std::int64_t counter = 0;
        std::map<std::int64_t, DatabaseEntry> history;
        std::map<std::string, std::int64_t> lastModified;
        std::set<std::string> resetZones;  // deleted by an encrypted-data reset, not saved since
    };
    struct RecordFault {
        Predicate predicate;
        std::int64_t code;
        int remaining;
    };

    Account& account(const std::string& name);
    void deleteZoneIn(Account& account, const std::string& zoneName, cloud::ZoneDeletionReason reason);
    void noteZoneModified(Account& account, const std::string& zoneName);
    void recordChange(Zone& zone, const std::string& name, const std::string& type, bool deleted);
    std::optional<std::int64_t> faultFor(std::vector<RecordFault>& faults, const std::string& recordName);
    cloud::ErrorValue zoneMissing(const Account& account, const std::string& zoneName) const;

    cloud::CloudReply modifyZones(Account& account, const cloud::ModifyZonesRequest& request);
    cloud::CloudReply modifyRecords(Account& account, const cloud::ModifyRecordsRequest& request);
    cloud::CloudReply databaseChanges(Account& account, const cloud::DatabaseChangesRequest& request);
    cloud::CloudReply zoneChanges(Account& account, const cloud::ZoneChangesRequest& request);

    const SimCloudOptions& options_;
    std::map<std::string, Account> accounts_;
    std::int64_t tagCounter_ = 0;
    std::vector<RecordFault> saveFaults_;
    std::vector<RecordFault> deleteFaults_;
    std::vector<RecordFault> zoneFaults_;
};

// The size a record counts against the limits: its type, name and sealed values.
std::int64_t storedSize(const cloud::RecordValue& record);

}  // namespace quillet::sim
