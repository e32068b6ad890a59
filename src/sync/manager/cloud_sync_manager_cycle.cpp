// The sync cycle: the owed account check, keys and remote changes, then what is due locally
// handed to the engine and sent, then the purge and the time of the last sync.
#include <exception>
#include <filesystem>

#include "diagnostics/logging/log.h"
#include "storage/database_manager.h"
#include "sync/manager/cloud_sync_manager.h"
#include "sync/manager/last_sync_date.h"
#include "sync/manager/pre_sync_backup.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet {

namespace {

std::vector<std::string> recordNames(SyncRecordType type, const std::vector<std::string>& ids) {
    std::vector<std::string> names;
    names.reserve(ids.size());
    const std::string prefix = std::string(rawValue(type)) + ":";
    for (const std::string& id : ids) names.push_back(prefix + id);
    return names;
}

}  // namespace

Task<bool> CloudSyncManager::runCycle(bool pushOnly, bool flush) {
    co_await on(executor_);
    AsyncMutex::Guard guard = co_await operationMutex_.lock();
    auto cycling = cycleHeld(pushOnly, flush);
    const bool more = co_await std::move(cycling);
    co_return more;
}

Task<bool> CloudSyncManager::cycleHeld(bool pushOnly, bool flush) {
    co_await on(executor_);
    if (!state_.isActive() || !engine_) co_return false;
    const std::uint64_t epoch = lifecycleEpoch_;
    const Engine engine = engine_;
    const auto goneOrPaused = [this, epoch] { return lifecycleEpoch_ != epoch || !state_.isActive(); };

    bool more = false;
    std::exception_ptr failure;
    try {
        if (accountBindingOwed_) {
            auto checking = checkAccountBinding(engine);
            const AccountBindingResult binding = co_await std::move(checking);
            if (lifecycleEpoch_ != epoch) co_return false;
            if (binding == AccountBindingResult::mismatch) {
                state_ = State::paused(PauseReason::accountMismatch());
                co_return false;
            }
            accountBindingOwed_ = binding == AccountBindingResult::undetermined;
        }
        if (!pushOnly) {
            auto loading = keyStore_->loadKeys();
            const SyncKeyStore::LoadedKeys loaded = co_await std::move(loading);
            if (!loaded.imported.empty()) {
                auto retrying = retryPending(SyncPendingReason::missingKey);
                co_await std::move(retrying);
            }
            std::function<Task<void>()> fetchChanges = [engine] { return engine->fetchChanges(); };
            auto fetching = acrossAccountChange(std::move(fetchChanges));
            co_await std::move(fetching);
            if (goneOrPaused()) co_return false;
            auto refetching = refetchIfNeeded();
            co_await std::move(refetching);
            if (goneOrPaused()) co_return false;
        }
        if (pushOnly && !state_.isActive()) co_return false;

        // What is still in flight was built for a send whose answer never came (the sends are
        // over, under this hold): a record still marked is offered again and built anew, one
        // booked since (its echo fetched) is offered no more.
        inFlight_.clear();
        auto queueing = queueOutgoing(engine, flush);
        more = co_await std::move(queueing);
        if (goneOrPaused()) {
            forgetQueuedReads();
            co_return false;
        }

        std::function<Task<void>()> sendChanges = [engine] { return engine->sendChanges(); };
        auto sending = acrossAccountChange(std::move(sendChanges));
        co_await std::move(sending);
        forgetQueuedReads();
        databaseManager_->databaseQueue().write([this](Database& db) { finishCycle(db); });
    } catch (...) {
        failure = std::current_exception();
    }
    forgetQueuedReads();

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const SyncEngineError& error) {
            if (error.kind() == SyncEngineError::Kind::accountUnavailable) {
                if (lifecycleEpoch_ == epoch) pauseForNoAccount();
            } else {
                Log::log(LogLevel::error, [&] { return std::string("Sync pump failed: ") + error.what(); });
            }
        } catch (const std::exception& error) {
            Log::log(LogLevel::error, [&] { return std::string("Sync pump failed: ") + error.what(); });
        } catch (...) {
            Log::log(LogLevel::error, "Sync pump failed: unknown error");
        }
        co_return false;
    }

    if (const auto& path = databaseManager_->databasePath()) {
        PreSyncBackup::prune(std::filesystem::path(*path).parent_path(), Date::now());
    }
    co_return more;
}

Task<bool> CloudSyncManager::queueOutgoing(Engine engine, bool flush) {
    const Date now = Date::now();
    // A mark later than now was written before the wall clock went back: it counts from now,
    // instead of waiting for the clock to catch up.
    DatabaseQueue& queue = databaseManager_->databaseQueue();
    const bool marksAhead = queue.read([&](Database& db) {
        return db.fetchOne("SELECT 1 FROM sync_dirty WHERE changed_at > ? LIMIT 1", {now}).has_value();
    });
    if (marksAhead) {
        queue.write([&](Database& db) {
            db.execute("UPDATE sync_dirty SET changed_at = ? WHERE changed_at > ?", {now, now});
        });
    }
    const Date cutoff = flush ? kDistantFuture : now.addingTimeInterval(-configuration_.uploadDebounce);
    const OutgoingWork work = databaseManager_->databaseQueue().read(
        [&](Database& db) { return readOutgoingWork(db, cutoff, configuration_.maxSavesPerPump); });

    // What the send will ask for, read now in one transaction with the key it seals with; a
    // failure here leaves the send to read record by record.
    if (!work.dirtyUserInputIDs.empty()) {
        try {
            queue.read([&](Database& db) {
                for (const std::string& id : work.dirtyUserInputIDs) queuedReads_[id] = readLocalUserInput(db, id);
            });
            auto asking = keyStore_->ownKey();
            sendingKey_ = co_await std::move(asking);
            co_await on(executor_);
        } catch (const std::exception&) {
            forgetQueuedReads();
        }
    }
    std::vector<std::string> saves = recordNames(SyncRecordType::syncKey, work.dirtyKeyIDs);
    std::vector<std::string> userInputs = recordNames(SyncRecordType::userInput, work.dirtyUserInputIDs);
    saves.insert(saves.end(), userInputs.begin(), userInputs.end());
    if (!saves.empty()) {
        auto adding = engine->addPendingSaves(std::move(saves));
        co_await std::move(adding);
    }
    std::vector<std::string> deletes = recordNames(SyncRecordType::userInput, work.unpushedTombstoneIDs);
    if (!deletes.empty()) {
        auto adding = engine->addPendingDeletes(std::move(deletes));
        co_await std::move(adding);
    }
    co_return static_cast<std::int64_t>(work.dirtyUserInputIDs.size()) < work.dirtyUserInputCount ||
        static_cast<std::int64_t>(work.unpushedTombstoneIDs.size()) < work.unpushedTombstoneCount;
}

CloudSyncManager::OutgoingWork CloudSyncManager::readOutgoingWork(Database& db, Date cutoff, std::int64_t limit) {
    OutgoingWork work;
    work.dirtyUserInputIDs = SyncChangeTracker::dirtyRecordIDs(db, SyncRecordType::userInput, cutoff, limit);
    work.dirtyKeyIDs = SyncChangeTracker::dirtyRecordIDs(db, SyncRecordType::syncKey, std::nullopt, std::nullopt);
    work.unpushedTombstoneIDs = SyncChangeTracker::unpushedTombstoneIDs(db, SyncRecordType::userInput, limit);
    work.dirtyUserInputCount = SyncChangeTracker::dirtyCount(db, SyncRecordType::userInput, cutoff);
    work.unpushedTombstoneCount = SyncChangeTracker::unpushedTombstoneCount(db, SyncRecordType::userInput);
    return work;
}

void CloudSyncManager::finishCycle(Database& db) const {
    const Date now = Date::now();
    SyncChangeTracker::purgeTombstones(db, now.addingTimeInterval(-configuration_.tombstoneRetention),
                                       now.addingTimeInterval(-2 * configuration_.tombstoneRetention));
    db.execute("DELETE FROM sync_recycle_bin WHERE deleted_at < ?",
               {now.addingTimeInterval(-configuration_.recycleBinRetention).timeIntervalSince1970});
    LastSyncDate::write(db, now);
}

Task<void> CloudSyncManager::requeueRecordsWithScreenText() {
    co_await on(executor_);
    try {
        databaseManager_->databaseQueue().write([](Database& db) {
            db.execute(
                "INSERT INTO sync_dirty(record_type, record_id, changed_at)\n"
                "SELECT 'UserInput', u.id, 0 FROM user_inputs u JOIN sync_state s ON s.record_type = 'UserInput' AND "
                "s.record_id = u.id WHERE u.screenshotText IS NOT NULL AND u.screenshotText <> ''\n"
                "ON CONFLICT(record_type, record_id) DO NOTHING");
        });
    } catch (const std::exception& error) {
        const std::string description = error.what();
        Log::log(LogLevel::error,
                 [&] { return "Sync: failed to requeue the records with screen text: " + description; });
    }
}

void CloudSyncManager::requeueUnsyncable(Database& db) {
    for (SyncRecordType type : {SyncRecordType::userInput, SyncRecordType::syncKey}) {
        const std::string_view raw = rawValue(type);
        db.execute(
            "INSERT INTO sync_dirty(record_type, record_id, changed_at)\n"
            "SELECT record_type, record_id, 0 FROM sync_unsyncable WHERE record_type = ?\n"
            "ON CONFLICT(record_type, record_id) DO NOTHING",
            {raw});
        db.execute("DELETE FROM sync_unsyncable WHERE record_type = ?", {raw});
    }
}

}  // namespace quillet
