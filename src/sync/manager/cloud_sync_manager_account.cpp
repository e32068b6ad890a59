// The account binding and the account events, the restore from the cloud, the removal of the
// cloud data, the reset that starts over, and the recovery after an encrypted-data reset.
#include <exception>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "storage/database_manager.h"
#include "sync/manager/cloud_sync_manager.h"
#include "sync/manager/cloud_sync_manager_internals.h"
#include "sync/manager/pre_sync_backup.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet {

namespace {

using sync_manager_internals::describe;
using sync_manager_internals::isAccountUnavailable;
using sync_manager_internals::storedText;
using sync_manager_internals::textBytes;

// The key is bound as the one parameter, so clearing a key that was never written matches no row
// and is no error.
constexpr const char* kDeleteValue = "DELETE FROM sync_kv WHERE key = ?";

}  // namespace

// ---- The binding ---------------------------------------------------------------------------

std::optional<std::string> CloudSyncManager::readBoundUserRecordID(Database& db) {
    return storedText(db, kBoundUserRecordIDKey);
}

// Asks the engine who is signed in and compares the answer with the stored binding. Without an
// answer the database is not touched and the result is undetermined. The first known user is
// adopted: with nothing stored and ada signed in, ada is written and the result is bound; a later
// bob gives mismatch and leaves ada stored.
Task<CloudSyncManager::AccountBindingResult> CloudSyncManager::checkAccountBinding(Engine engine) {
    co_await on(executor_);
    auto asking = engine->currentUserRecordName();
    const std::optional<std::string> name = co_await std::move(asking);
    co_await on(executor_);
    if (!name) co_return AccountBindingResult::undetermined;
    const std::optional<std::string> bound = databaseManager_->databaseQueue().read(readBoundUserRecordID);
    if (!bound) {
        databaseManager_->databaseQueue().write(
            [&](Database& db) { SyncChangeTracker::writeValue(db, kBoundUserRecordIDKey, textBytes(*name)); });
        co_return AccountBindingResult::bound;
    }
    co_return *bound == *name ? AccountBindingResult::bound : AccountBindingResult::mismatch;
}

// ---- Account events --------------------------------------------------------------------------

void CloudSyncManager::deferUnderEpoch(bool enabling) {
    // The task holds a weak reference while it is queued, so waiting work does not keep the
    // manager alive; if the manager is gone by then, the task returns.
    std::weak_ptr<CloudSyncManager> weak = weak_from_this();
    // Taken now, not inside the task: if the epoch is 4 here and a reset raises it to 5 before the
    // task has the mutex, the comparison after the lock fails and nothing is started.
    const std::uint64_t epoch = lifecycleEpoch_;
    deferredWork_ = Task<void>::spawn(executor_, [weak, epoch, enabling]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        co_await on(self->executor_);
        AsyncMutex::Guard guard = co_await self->operationMutex_.lock();
        co_await on(self->executor_);
        // A stop or a reset since the event: the user's later choice wins.
        if (self->lifecycleEpoch_ != epoch) co_return;
        if (enabling) {
            auto enablingHeld = self->enableHeld();
            co_await std::move(enablingHeld);
        } else {
            auto cycling = self->cycleHeld(false, false);
            co_await std::move(cycling);
        }
    });
}

// Sets the state at once from the stored bootstrap marker and tells whether the manager is active
// again. A marker that cannot be read counts as missing. False leaves the state disabled, from
// which the caller has a full enable deferred.
bool CloudSyncManager::resumeForBoundAccount() {
    bool completed = false;
    try {
        completed = databaseManager_->databaseQueue().read(
            [](Database& db) { return storedText(db, kBootstrapCompletedKey).has_value(); });
    } catch (const std::exception&) {
        completed = false;
    }
    if (mayResumeAsIs(completed)) {
        state_ = State::active();
        return true;
    }
    state_ = State::disabled();
    return false;
}

// Takes no operation mutex, so the state changes at once even while a restore or a recovery is
// waiting; the enable or cycle that may follow goes through deferUnderEpoch, which does take it.
// With ada bound, bob pauses the manager, and ada ends a pause made for the account.
Task<void> CloudSyncManager::accountDidChange(std::string userRecordName) {
    co_await on(executor_);
    ++accountEvents_;
    std::optional<std::string> bound;
    try {
        bound = databaseManager_->databaseQueue().read(readBoundUserRecordID);
    } catch (const std::exception&) {
        bound.reset();
    }
    if (bound && *bound != userRecordName) {
        // Set before the write below, so a failing database cannot keep the manager active for the
        // wrong user.
        state_ = State::paused(PauseReason::accountMismatch());
        // The engine has dropped the bound user's tokens: what was deleted meanwhile comes only
        // with a full refetch.
        try {
            databaseManager_->databaseQueue().write(
                [](Database& db) { SyncChangeTracker::writeValue(db, kReconciliationOwedKey, textBytes("1")); });
        } catch (const std::exception&) {
            // The monthly refetch still reconciles, within its limit.
        }
        co_return;
    }
    if (!bound) {
        try {
            databaseManager_->databaseQueue().write([&](Database& db) {
                SyncChangeTracker::writeValue(db, kBoundUserRecordIDKey, textBytes(userRecordName));
            });
        } catch (const std::exception&) {
            // The next enable binds.
        }
    }
    // Decided into a bool first, because resumeForBoundAccount replaces the state this reason was
    // read from.
    const PauseReason* reason = state_.pauseReason();
    const bool waitingForAccount = reason && (std::holds_alternative<PauseReason::NoAccount>(reason->value) ||
                                              std::holds_alternative<PauseReason::AccountMismatch>(reason->value));
    // A pause for an error or for removed cloud data is not ended by a sign-in, and an active or
    // disabled manager stays as it is.
    if (!waitingForAccount) co_return;
    // Inverted on purpose: a manager that could resume needs just a cycle, one that could not
    // needs the whole enable.
    deferUnderEpoch(!resumeForBoundAccount());
}

// ---- Restore ---------------------------------------------------------------------------------

Task<void> CloudSyncManager::restoreFromCloud() {
    co_await on(executor_);
    AsyncMutex::Guard guard = co_await operationMutex_.lock();
    // The state is looked at only after the wait for the mutex, since the operation before this
    // one may have changed it.
    co_await on(executor_);
    const PauseReason* reason = state_.pauseReason();
    const bool mayRestore =
        state_.isActive() || (reason && !std::holds_alternative<PauseReason::CloudDataRemoved>(reason->value) &&
                              !std::holds_alternative<PauseReason::AccountMismatch>(reason->value));
    if (!mayRestore) co_return;
    // Nothing can refetch without an engine, so the enable that makes one takes the place of the
    // restore. The applied count stays unset on this path.
    if (!engine_) {
        auto enabling = enableHeld();
        co_await std::move(enabling);
        co_return;
    }
    restoreAppliedCount_ = 0;
    state_ = State::restoring(0);
    std::exception_ptr failure;
    try {
        // Written before the refetch can change a row, and inside the try: if the backup fails,
        // nothing is fetched and the restore pauses.
        PreSyncBackup::writeFor(*databaseManager_);
        auto refetching = fullRefetch(engine_);
        co_await std::move(refetching);
    } catch (...) {
        // A catch handler cannot contain co_await, so the exception is kept and dealt with after
        // the hop back to the executor.
        failure = std::current_exception();
    }
    co_await on(executor_);
    if (failure) {
        restoreAppliedCount_.reset();
        if (isAccountUnavailable(failure)) {
            pauseForNoAccount();
            co_return;
        }
        const std::string description = describe(failure);
        Log::log(LogLevel::error, [&] { return "Sync: restore from iCloud failed: " + description; });
        state_ = State::paused(PauseReason::error(description));
        co_return;
    }
    // An account event does not wait for the mutex and may have paused the manager during the
    // refetch; going on would overwrite that pause with active.
    if (accountMismatched()) {
        restoreAppliedCount_.reset();
        co_return;
    }
    state_ = State::active();
    auto cycling = cycleHeld(false, false);
    co_await std::move(cycling);
    // Cleared after the cycle, so the count can still be read while the state is already active.
    restoreAppliedCount_.reset();
}

// ---- Removal of the cloud data ---------------------------------------------------------------

Task<void> CloudSyncManager::deleteCloudData() {
    // The order is account check, zone, local bookkeeping, stop. Errors go to the caller, so a
    // zone deletion that throws leaves sync_state and the markers as they were. The account
    // binding is not among the keys removed.
    co_await on(executor_);
    AsyncMutex::Guard guard = co_await operationMutex_.lock();
    co_await on(executor_);
    auto making = currentEngine();
    const Engine engine = co_await std::move(making);
    const std::optional<std::string> bound = databaseManager_->databaseQueue().read(readBoundUserRecordID);
    if (bound) {
        auto asking = engine->currentUserRecordName();
        const std::optional<std::string> name = co_await std::move(asking);
        // Only a known, different user is refused; when the engine cannot tell who is signed in,
        // the removal goes on.
        if (name && *name != *bound) {
            throw SyncEngineError::zoneOperationFailed(
                "a different iCloud account is signed in than the one sync was set up for");
        }
    }
    auto deleting = engine->deleteZone();
    co_await std::move(deleting);
    co_await on(executor_);
    databaseManager_->databaseQueue().write([](Database& db) {
        db.execute("DELETE FROM sync_state");
        db.execute(kDeleteValue, {kEngineStateKey});
        db.execute(kDeleteValue, {kBootstrapCompletedKey});
        // Removed on purpose: the next enable creates the zone again.
        db.execute(kDeleteValue, {kZoneLostKey});
    });
    // The guard is still held, so no queued operation gets in between the clearing and the stop.
    auto stopping = stop();
    co_await std::move(stopping);
}

// ---- Reset and enable ------------------------------------------------------------------------

Task<void> CloudSyncManager::resetAndEnable(bool forgetAccount) {
    // Starts over from an empty bookkeeping. With ada bound and bob signed in, forgetting the
    // account lets the enable bind bob, while keeping it ends in the mismatch pause.
    co_await on(executor_);
    AsyncMutex::Guard guard = co_await operationMutex_.lock();
    co_await on(executor_);
    // Makes work that captured the earlier epoch give up when its turn comes.
    ++lifecycleEpoch_;
    // The local copy keeps the engine alive across the detach, which must come before the manager
    // lets go of it.
    if (Engine engine = engine_) {
        auto detaching = engine->detach();
        co_await std::move(detaching);
        co_await on(executor_);
    }
    engine_.reset();
    identity_.reset();
    inFlight_.clear();
    try {
        databaseManager_->databaseQueue().write([forgetAccount](Database& db) {
            if (forgetAccount) db.execute(kDeleteValue, {kBoundUserRecordIDKey});
            db.execute("DELETE FROM sync_state");
            db.execute(kDeleteValue, {kEngineStateKey});
            db.execute(kDeleteValue, {kBootstrapCompletedKey});
            db.execute(kDeleteValue, {kZoneLostKey});
        });
    } catch (const std::exception&) {
        // The bootstrap below starts over as far as the bookkeeping allows.
    }
    state_ = State::disabled();
    auto enabling = enableHeld();
    co_await std::move(enabling);
}

// Holds the operation mutex, so a retry does not overlap a restore, a removal, a reset or a
// recovery.
Task<void> CloudSyncManager::retryPendingRecords(std::optional<SyncPendingReason> reason) {
    co_await on(executor_);
    AsyncMutex::Guard guard = co_await operationMutex_.lock();
    auto retrying = retryPending(reason);
    co_await std::move(retrying);
}

// ---- Recovery after an encrypted-data reset --------------------------------------------------

Task<void> CloudSyncManager::recoverFromEncryptedDataReset() {
    // Makes the zone again and marks the local history for upload. The marker under kZoneLostKey
    // is removed only after the rows are marked and the staged records requeued, so a failure or a
    // stop before that leaves it for a later recovery.
    co_await on(executor_);
    AsyncMutex::Guard guard = co_await operationMutex_.lock();
    co_await on(executor_);
    if (!engine_ || !identity_) co_return;
    std::optional<std::string> zoneLost;
    try {
        zoneLost = databaseManager_->databaseQueue().read([](Database& db) { return storedText(db, kZoneLostKey); });
    } catch (const std::exception&) {
        co_return;
    }
    // A recovery queued behind one that already ran finds nothing to do.
    if (zoneLost != kZoneLostForRecovery) co_return;
    // A stop does not wait for the operation mutex and can come during an await below, hence the
    // epoch test after them and the copies of the engine and the key ID.
    const std::uint64_t epoch = lifecycleEpoch_;
    const auto changed = [this, epoch] { return lifecycleEpoch_ != epoch; };
    const Engine engine = engine_;
    const std::string keyID = identity_->keyID;

    std::exception_ptr failure;
    try {
        PreSyncBackup::writeFor(*databaseManager_);
        if (changed()) co_return;
        auto ensuring = engine->ensureZone();
        co_await std::move(ensuring);
        auto loading = keyStore_->loadKeys();
        co_await std::move(loading);
        co_await on(executor_);
        if (changed()) co_return;
        databaseManager_->databaseQueue().write([&](Database& db) {
            // Emptied first: its rows describe records of the lost zone, and while they stood the
            // history would not count as unsynced for the next call.
            db.execute("DELETE FROM sync_state");
            SyncChangeTracker::markUnsyncedDirty(db, true);
            markKeyAnnouncementsDirty(db, keyID);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    co_await on(executor_);
    if (failure) {
        const std::string description = describe(failure);
        Log::log(LogLevel::error, [&] { return "Sync: recovery after encrypted-data reset failed: " + description; });
        // After a stop the state belongs to the stop, so the error is logged but causes no pause.
        if (!changed()) state_ = State::paused(PauseReason::error(description));
        co_return;
    }
    auto requeueing = requeuePendingRecords();
    co_await std::move(requeueing);
    // Everything is due again; a recovery cut short from here on has nothing left to redo.
    try {
        databaseManager_->databaseQueue().write([](Database& db) { db.execute(kDeleteValue, {kZoneLostKey}); });
    } catch (const std::exception&) {
        // The next enable recovers again, which marks the same rows.
    }
    // A stop during the requeue does not keep the marker, since all is marked by now; it only
    // keeps the state and the cycle from following.
    if (changed()) co_return;
    state_ = State::active();
    auto cycling = cycleHeld(false, false);
    co_await std::move(cycling);
}

}  // namespace quillet
