// The full refetch: when it is due, the zone fetched again from scratch through the ordinary
// event path, then the deletions the incremental fetch never delivered reconciled, within
// limits that keep a wrong answer from emptying the typing history.
#include <algorithm>
#include <exception>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "storage/database_manager.h"
#include "sync/manager/cloud_sync_manager.h"
#include "sync/manager/cloud_sync_manager_internals.h"
#include "sync/manager/last_sync_date.h"

namespace quillet {

namespace {

constexpr std::string_view kUserInput = rawValue(SyncRecordType::userInput);
// The shrink test applies from this many synced records.
constexpr std::int64_t kShrinkTestMinimum = 50;

using sync_manager_internals::textBytes;

}  // namespace

CloudSyncManager::RefetchInputs CloudSyncManager::readRefetchInputs(Database& db) {
    RefetchInputs inputs;
    if (auto bytes = SyncChangeTracker::readValue(db, kLastFullRefetchKey)) {
        if (auto text = unicode::decodeUtf8(*bytes)) inputs.lastFullRefetch = LastSyncDate::parse(*text);
    }
    inputs.localCount = db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM user_inputs").value_or(0);
    inputs.syncedCount =
        db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sync_state WHERE record_type = ?", {kUserInput})
            .value_or(0);
    inputs.owed = SyncChangeTracker::readValue(db, kRefetchOwedKey).has_value();
    inputs.reconciliationOwed = SyncChangeTracker::readValue(db, kReconciliationOwedKey).has_value();
    return inputs;
}

void CloudSyncManager::writeLastFullRefetch(Database& db) {
    SyncChangeTracker::writeValue(db, kLastFullRefetchKey, textBytes(LastSyncDate::format(Date::now())));
}

std::vector<std::string> CloudSyncManager::syncedUserInputIDs(Database& db) {
    std::vector<std::string> ids;
    db.forEachRow("SELECT record_id FROM sync_state WHERE record_type = ?", {kUserInput},
                  [&](const Row& row) { ids.push_back(row.get<std::string>("record_id")); });
    return ids;
}

Task<void> CloudSyncManager::refetchIfNeeded() {
    co_await on(executor_);
    const RefetchInputs inputs = databaseManager_->databaseQueue().read(readRefetchInputs);
    bool due = false;
    if (inputs.owed || inputs.reconciliationOwed) {
        due = true;
    } else if (inputs.syncedCount >= kShrinkTestMinimum &&
               static_cast<double>(inputs.localCount) < static_cast<double>(inputs.syncedCount) / 2) {
        Log::log(LogLevel::error, [&] {
            return "Sync: only " + std::to_string(inputs.localCount) + " local records against " +
                   std::to_string(inputs.syncedCount) + " confirmed synced; refetching";
        });
        due = true;
    } else if (!inputs.lastFullRefetch) {
        // The first decision only starts the clock.
        databaseManager_->databaseQueue().write(writeLastFullRefetch);
        co_return;
    } else {
        due = Date::now().timeIntervalSince(*inputs.lastFullRefetch) > configuration_.fullRefetchInterval;
    }
    if (!due) co_return;
    // The debt is cleared before the refetch starts, so that a batch of the refetch itself that
    // fails to apply owes it again; a refetch that throws leaves it as it was.
    if (inputs.owed) {
        databaseManager_->databaseQueue().write(
            [](Database& db) { SyncChangeTracker::writeValue(db, kRefetchOwedKey, std::nullopt); });
    }
    std::exception_ptr failure;
    try {
        auto refetching = fullRefetch(engine_, inputs.reconciliationOwed);
        co_await std::move(refetching);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await on(executor_);
    if (failure) {
        if (inputs.owed) noteRefetchOwed();
        std::rethrow_exception(failure);
    }
    databaseManager_->databaseQueue().write([](Database& db) {
        writeLastFullRefetch(db);
        SyncChangeTracker::writeValue(db, kReconciliationOwedKey, std::nullopt);
    });
}

Task<void> CloudSyncManager::fullRefetch(Engine engine, bool reconcileAll) {
    co_await on(executor_);
    if (!engine) co_return;
    auto listing = engine->fetchAllRecords();
    const std::vector<std::string> listed = co_await std::move(listing);
    co_await on(executor_);
    // Another account's zone lists nothing of this database's history.
    if (accountMismatched()) throw SyncEngineError::accountUnavailable();
    const std::set<std::string> names(listed.begin(), listed.end());
    const std::vector<std::string> synced = databaseManager_->databaseQueue().read(syncedUserInputIDs);

    // Only the typing-history records count: the announcements stay in a zone emptied of them.
    const bool noUserInputs = std::none_of(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with(std::string(kUserInput) + ":");
    });
    if (noUserInputs && !synced.empty()) {
        Log::log(LogLevel::error, [&] {
            return "Sync: full refetch found an empty zone while " + std::to_string(synced.size()) +
                   " records are synced; skipping deletion reconciliation";
        });
        co_return;
    }
    std::vector<std::string> missing;
    for (const std::string& id : synced) {
        if (!names.contains(std::string(kUserInput) + ":" + id)) missing.push_back(id);
    }
    if (!reconcileAll && missing.size() > kMaxReconciledDeletions) {
        Log::log(LogLevel::error, [&] {
            return "Sync: full refetch would delete " + std::to_string(missing.size()) + " of " +
                   std::to_string(synced.size()) + " synced records; skipping deletion reconciliation";
        });
        try {
            databaseManager_->databaseQueue().write([&](Database& db) {
                SyncChangeTracker::writeValue(db, kSkippedReconciliationKey, textBytes(std::to_string(missing.size())));
            });
        } catch (const std::exception&) {
            // The status shows no count this time.
        }
        co_return;
    }
    try {
        databaseManager_->databaseQueue().write(
            [](Database& db) { SyncChangeTracker::writeValue(db, kSkippedReconciliationKey, std::nullopt); });
    } catch (const std::exception&) {
        // A stale count is only shown.
    }
    reconcileRemoteDeletions(missing);
    try {
        databaseManager_->databaseQueue().write([&](Database& db) { dropOrphanedPending(db, names); });
    } catch (const std::exception&) {
        // The rows stay staged until the next refetch.
    }
}

void CloudSyncManager::reconcileRemoteDeletions(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    try {
        databaseManager_->databaseQueue().write([&](Database& db) { applyRemoteDeletions(db, ids); });
    } catch (const std::exception& error) {
        const std::string description = error.what();
        Log::log(LogLevel::error, [&] {
            return "Sync: failed to apply " + std::to_string(ids.size()) + " remote deletions: " + description;
        });
    }
}

void CloudSyncManager::dropOrphanedPending(Database& db, const std::set<std::string>& fetched) {
    for (const SyncPendingRecord& record : SyncChangeTracker::pendingRecords(db, std::nullopt, std::nullopt)) {
        if (fetched.contains(std::string(rawValue(record.recordType)) + ":" + record.recordID)) continue;
        // A damaged copy the zone no longer holds is of no use to anyone either.
        if (record.reason != SyncPendingReason::authFailure &&
            !SyncChangeTracker::hasTombstone(db, record.recordType, record.recordID)) {
            continue;
        }
        db.execute("DELETE FROM sync_pending WHERE record_type = ? AND record_id = ?",
                   {rawValue(record.recordType), record.recordID});
    }
}

}  // namespace quillet
