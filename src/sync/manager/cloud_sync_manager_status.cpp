// What the settings show of the sync: the status counts, the machines waiting for a key to
// arrive, and one summary per contributing machine. Read only: nothing here waits for the
// operation mutex, and a failed read gives zeros and empty lists instead of an error.
#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "foundation/text/number_text.h"
#include "foundation/text/unicode.h"
#include "storage/database_manager.h"
#include "sync/manager/cloud_sync_manager.h"
#include "sync/manager/last_sync_date.h"

namespace quillet {

namespace {

constexpr const char* kAnotherMac = "Another Mac";

std::optional<std::int64_t> storedInteger(Database& db, std::string_view key) {
    const std::optional<Bytes> bytes = SyncChangeTracker::readValue(db, key);
    if (!bytes) return std::nullopt;
    const std::optional<std::string> text = unicode::decodeUtf8(*bytes);
    if (!text) return std::nullopt;
    return parseDecimalInteger(*text);
}

}  // namespace

Task<CloudSyncManager::State> CloudSyncManager::currentState() {
    co_await on(executor_);
    co_return state_;
}

CloudSyncManager::StatusCounts CloudSyncManager::readStatusCounts(Database& db) {
    StatusCounts counts;
    counts.dirty = SyncChangeTracker::dirtyCount(db, SyncRecordType::userInput, std::nullopt);
    counts.pendingMissingKey =
        SyncChangeTracker::pendingCount(db, SyncRecordType::userInput, SyncPendingReason::missingKey);
    counts.pendingNewerFormat =
        SyncChangeTracker::pendingCount(db, SyncRecordType::userInput, SyncPendingReason::newerFormat);
    counts.pendingDamaged =
        SyncChangeTracker::pendingCount(db, SyncRecordType::userInput, SyncPendingReason::authFailure);
    counts.unsyncable = SyncChangeTracker::unsyncableCount(db, SyncRecordType::userInput);
    counts.lastSyncDate = LastSyncDate::read(db);
    counts.usage = SyncChangeTracker::syncedUsage(db, SyncRecordType::userInput);
    counts.skippedReconciliation = storedInteger(db, kSkippedReconciliationKey);
    return counts;
}

Task<CloudSyncStatus> CloudSyncManager::status() {
    co_await on(executor_);
    StatusCounts counts;
    try {
        counts = databaseManager_->databaseQueue().read([](Database& db) { return readStatusCounts(db); });
    } catch (const std::exception&) {
        counts = StatusCounts{};
    }
    auto awaiting = awaitingDevices();
    std::vector<CloudSyncAwaitingDevice> devices = co_await std::move(awaiting);
    const Date now = Date::now();
    const bool likelyBroken = std::any_of(devices.begin(), devices.end(), [&](const CloudSyncAwaitingDevice& d) {
        return now.timeIntervalSince(d.waitingSince) > configuration_.missingKeyGracePeriod;
    });

    CloudSyncStatus status;
    status.state = state_;
    status.dirtyCount = counts.dirty;
    status.pendingMissingKey = counts.pendingMissingKey;
    status.pendingNewerFormat = counts.pendingNewerFormat;
    status.unsyncable = counts.unsyncable;
    status.pendingDamaged = counts.pendingDamaged;
    status.devicesAwaitingKeys = std::move(devices);
    status.keyDeliveryLikelyBroken = likelyBroken;
    status.lastSyncDate = counts.lastSyncDate;
    status.cloudRecordCount = counts.usage.count;
    status.cloudByteCount = counts.usage.bytes;
    status.unappliedDeletionCount = counts.skippedReconciliation;
    co_return status;
}

Task<std::vector<CloudSyncAwaitingDevice>> CloudSyncManager::awaitingDevices() {
    co_await on(executor_);
    struct Read {
        std::vector<SyncPendingRecord> pending;
        std::vector<SyncDeviceRow> devices;
    };
    Read read;
    try {
        read = databaseManager_->databaseQueue().read([](Database& db) {
            return Read{SyncChangeTracker::pendingRecords(db, SyncRecordType::syncKey, SyncPendingReason::missingKey),
                        SyncChangeTracker::allDevices(db)};
        });
    } catch (const std::exception&) {
        co_return std::vector<CloudSyncAwaitingDevice>{};
    }
    // The first machine holding a key ID names it.
    std::map<std::string, std::optional<std::string>> names;
    for (const SyncDeviceRow& device : read.devices) {
        if (device.keyID) names.try_emplace(*device.keyID, device.deviceName);
    }
    std::vector<CloudSyncAwaitingDevice> awaiting;
    awaiting.reserve(read.pending.size());
    for (const SyncPendingRecord& record : read.pending) {
        const auto name = names.find(record.recordID);
        awaiting.push_back({record.recordID, name == names.end() ? std::nullopt : name->second, record.fetchedAt});
    }
    std::stable_sort(awaiting.begin(), awaiting.end(),
                     [](const auto& a, const auto& b) { return a.waitingSince < b.waitingSince; });
    co_return awaiting;
}

Task<std::vector<CloudSyncDeviceSummary>> CloudSyncManager::deviceSummaries() {
    co_await on(executor_);
    std::set<std::string> own;
    try {
        auto asking = keyStore_->ownDeviceIDs();
        own = co_await std::move(asking);
    } catch (const std::exception&) {
        own.clear();
    }
    co_await on(executor_);
    const std::optional<std::string> thisID =
        identity_ ? std::optional<std::string>(identity_->deviceID) : std::nullopt;
    // The current identity is this machine's too, whatever the key store lists.
    if (thisID) own.insert(*thisID);

    struct Read {
        std::vector<SyncChangeTracker::SyncDeviceRecordCount> origins;
        std::vector<SyncDeviceRow> devices;
        std::map<std::string, std::int64_t> waiting;
    };
    Read read;
    try {
        read = databaseManager_->databaseQueue().read([](Database& db) {
            return Read{SyncChangeTracker::recordCountsByOriginDevice(db), SyncChangeTracker::allDevices(db),
                        SyncChangeTracker::pendingCountsByKeyID(db, SyncRecordType::userInput)};
        });
    } catch (const std::exception&) {
        co_return std::vector<CloudSyncDeviceSummary>{};
    }

    std::map<std::string, const SyncDeviceRow*> rows;
    for (const SyncDeviceRow& device : read.devices) rows.try_emplace(device.deviceID, &device);

    std::int64_t thisCount = 0;
    std::map<std::string, std::int64_t> counts;
    for (const auto& origin : read.origins) {
        if (!origin.deviceID || own.contains(*origin.deviceID)) {
            thisCount += origin.count;
        } else {
            counts[*origin.deviceID] += origin.count;
        }
    }
    const auto waitingFor = [&](const SyncDeviceRow* row) -> std::int64_t {
        if (!row || !row->keyID) return 0;
        const auto found = read.waiting.find(*row->keyID);
        return found == read.waiting.end() ? 0 : found->second;
    };
    std::set<std::string> ids;
    for (const auto& [id, count] : counts) ids.insert(id);
    for (const SyncDeviceRow& device : read.devices) {
        if (waitingFor(&device) > 0) ids.insert(device.deviceID);
    }

    std::vector<CloudSyncDeviceSummary> summaries;
    for (const std::string& id : ids) {
        if (own.contains(id)) continue;
        const auto found = rows.find(id);
        const SyncDeviceRow* row = found == rows.end() ? nullptr : found->second;
        CloudSyncDeviceSummary summary;
        summary.deviceID = id;
        summary.deviceName = row && row->deviceName ? *row->deviceName : kAnotherMac;
        summary.deviceModel = row ? row->deviceModel : std::nullopt;
        const auto count = counts.find(id);
        summary.recordCount = count == counts.end() ? 0 : count->second;
        summary.waitingForKeyCount = waitingFor(row);
        summary.lastSeenAt = row ? std::optional<Date>(row->lastSeenAt) : std::nullopt;
        summaries.push_back(std::move(summary));
    }
    if (thisID) {
        const auto found = rows.find(*thisID);
        const SyncDeviceRow* row = found == rows.end() ? nullptr : found->second;
        CloudSyncDeviceSummary summary;
        summary.deviceID = *thisID;
        summary.deviceName = row && row->deviceName ? *row->deviceName : configuration_.deviceName;
        summary.deviceModel = row && row->deviceModel ? row->deviceModel : hardwareModel();
        summary.recordCount = thisCount;
        summary.isThisMac = true;
        summaries.push_back(std::move(summary));
    }
    std::stable_sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
        if (a.isThisMac != b.isThisMac) return a.isThisMac;
        return a.recordCount > b.recordCount;
    });
    co_return summaries;
}

}  // namespace quillet
