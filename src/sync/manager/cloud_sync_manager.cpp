// The manager's life cycle: the start-up purge, enable and its bootstrap, stop, resume, the
// lazily made engine, and the engine events that move the life cycle.
#include "sync/manager/cloud_sync_manager.h"

#include <exception>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "storage/database_manager.h"
#include "storage/sync_schema.h"
#include "sync/manager/cloud_sync_manager_internals.h"
#include "sync/manager/last_sync_date.h"
#include "sync/manager/pre_sync_backup.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet {

namespace {

using sync_manager_internals::describe;
using sync_manager_internals::isAccountUnavailable;
using sync_manager_internals::storedText;
using sync_manager_internals::textBytes;

}  // namespace

CloudSyncManager::CloudSyncManager(std::shared_ptr<DatabaseManager> databaseManager,
                                   std::shared_ptr<SyncKeyStore> keyStore, EngineFactory makeEngine,
                                   Configuration configuration, DeviceFacts deviceFacts)
    : databaseManager_(std::move(databaseManager)),
      keyStore_(std::move(keyStore)),
      makeEngine_(std::move(makeEngine)),
      configuration_(std::move(configuration)),
      deviceFacts_(std::move(deviceFacts)) {}

CloudSyncManager::~CloudSyncManager() = default;

// ---- Start-up purge ------------------------------------------------------------------------

void CloudSyncManager::purgeExpiredTombstones(DatabaseManager& databaseManager, const Configuration& configuration) {
    try {
        databaseManager.databaseQueue().write([&](Database& db) {
            const bool bootstrapped = storedText(db, kBootstrapCompletedKey).has_value();
            const Date now = Date::now();
            const Date pushedBefore = now.addingTimeInterval(-configuration.tombstoneRetention);
            const std::optional<Date> unpushedBefore =
                bootstrapped ? std::nullopt
                             : std::optional<Date>(now.addingTimeInterval(-2 * configuration.tombstoneRetention));
            SyncChangeTracker::purgeTombstones(db, pushedBefore, unpushedBefore);
        });
    } catch (const std::exception&) {
        // The next launch tries again.
    }
}

// ---- Enable --------------------------------------------------------------------------------

Task<void> CloudSyncManager::enable() {
    co_await on(executor_);
    AsyncMutex::Guard guard = co_await operationMutex_.lock();
    auto enabling = enableHeld();
    co_await std::move(enabling);
}

CloudSyncManager::BootstrapState CloudSyncManager::readBootstrapState() {
    return databaseManager_->databaseQueue().read([](Database& db) {
        BootstrapState read;
        read.engineState = SyncChangeTracker::readValue(db, kEngineStateKey);
        read.bootstrapCompleted = storedText(db, kBootstrapCompletedKey).has_value();
        return read;
    });
}

bool CloudSyncManager::needsReconciliationAfterGap() {
    try {
        const std::optional<Date> last =
            databaseManager_->databaseQueue().read([](Database& db) { return LastSyncDate::read(db); });
        return last && Date::now().timeIntervalSince(*last) > configuration_.reconciliationGapThreshold;
    } catch (const std::exception&) {
        return false;
    }
}

Task<void> CloudSyncManager::enableHeld() {
    co_await on(executor_);
    if (!state_.isDisabled() && !state_.isPaused()) co_return;
    const std::uint64_t epoch = lifecycleEpoch_;
    state_ = State::bootstrapping();
    enableCompleted_ = false;
    // A stop or reset since, or another account reported meanwhile: this enable is over.
    const auto changed = [this, epoch] { return lifecycleEpoch_ != epoch || accountMismatched(); };

    bool reachedActive = false;
    std::exception_ptr failure;
    try {
        databaseManager_->databaseQueue().write([](Database& db) { SyncSchema::installTriggers(db); });

        auto preparing = keyStore_->prepareIdentity(configuration_.deviceName);
        SyncKeyStore::DeviceIdentity identity = co_await std::move(preparing);
        if (changed()) co_return;
        identity_ = identity;

        const BootstrapState boot = readBootstrapState();
        if (changed()) co_return;
        auto making = makeEngine_(boot.engineState);
        Engine engine = co_await std::move(making);
        if (changed()) {
            auto detaching = engine->detach();
            co_await std::move(detaching);
            co_return;
        }
        engine_ = engine;
        auto attaching = engine->setDelegate(weak_from_this());
        co_await std::move(attaching);

        auto checking = checkAccountBinding(engine);
        const AccountBindingResult binding = co_await std::move(checking);
        if (binding == AccountBindingResult::mismatch) {
            if (!changed()) state_ = State::paused(PauseReason::accountMismatch());
            co_return;
        }
        if (changed()) co_return;
        accountBindingOwed_ = binding == AccountBindingResult::undetermined;

        // A zone removed since the saved token arrives as its event during this fetch; without
        // it, a removal while this machine was off would be recreated below.
        if (boot.engineState) {
            std::function<Task<void>()> fetchChanges = [engine] { return engine->fetchChanges(); };
            auto fetching = acrossAccountChange(std::move(fetchChanges));
            co_await std::move(fetching);
            if (changed()) co_return;
        }
        const std::optional<std::string> zoneLost =
            databaseManager_->databaseQueue().read([](Database& db) { return storedText(db, kZoneLostKey); });
        if (zoneLost) {
            state_ = State::paused(PauseReason::cloudDataRemoved());
            if (*zoneLost == kZoneLostForRecovery) startRecovery();
            co_return;
        }

        std::function<Task<void>()> ensureZone = [engine] { return engine->ensureZone(); };
        auto ensuring = acrossAccountChange(std::move(ensureZone));
        co_await std::move(ensuring);
        if (changed()) co_return;
        databaseManager_->databaseQueue().write([&](Database& db) { markKeyAnnouncementsDirty(db, identity.keyID); });

        if (!boot.bootstrapCompleted) {
            PreSyncBackup::writeFor(*databaseManager_);
            auto refetching = fullRefetch(engine);
            co_await std::move(refetching);
            if (changed()) co_return;
            databaseManager_->databaseQueue().write([](Database& db) {
                SyncChangeTracker::markUnsyncedDirty(db, false);
                SyncChangeTracker::writeValue(db, kBootstrapCompletedKey, textBytes("1"));
            });
        }
        if (changed()) co_return;

        if (needsReconciliationAfterGap()) {
            Log::logSyncReconcilingAfterPause();
            auto reconciling = fullRefetch(engine);
            co_await std::move(reconciling);
            if (changed()) co_return;
        }
        if (changed()) co_return;
        state_ = State::active();
        reachedActive = true;
        enableCompleted_ = true;
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        if (isAccountUnavailable(failure)) {
            if (!changed()) pauseForNoAccount();
            co_return;
        }
        const std::string description = describe(failure);
        Log::log(LogLevel::error, [&] { return "Sync enable failed: " + description; });
        if (!changed()) state_ = State::paused(PauseReason::error(description));
        co_return;
    }
    if (!reachedActive) co_return;
    // Under the same hold as the enable.
    auto cycling = cycleHeld(false, false);
    co_await std::move(cycling);
}

void CloudSyncManager::markKeyAnnouncementsDirty(Database& db, const std::string& ownKeyID) {
    static constexpr const char* kMark =
        "INSERT INTO sync_dirty(record_type, record_id, changed_at) VALUES (?, ?, ?)\n"
        "ON CONFLICT(record_type, record_id) DO UPDATE SET changed_at = excluded.changed_at";
    const std::string_view keyType = rawValue(SyncRecordType::syncKey);
    db.execute(kMark, {keyType, ownKeyID, kDistantPast});
    for (const SyncDeviceRow& device : SyncChangeTracker::allDevices(db)) {
        if (!device.keyID || *device.keyID == ownKeyID) continue;
        if (!db.fetchOne("SELECT * FROM sync_keys WHERE key_id = ?", {*device.keyID})) continue;
        db.execute(kMark, {keyType, *device.keyID, kDistantPast});
    }
}

// ---- Stop, resume, the engine --------------------------------------------------------------

Task<void> CloudSyncManager::stop() {
    co_await on(executor_);
    ++lifecycleEpoch_;
    if (Engine engine = engine_) {
        auto detaching = engine->detach();
        co_await std::move(detaching);
    }
    engine_.reset();
    identity_.reset();
    inFlight_.clear();
    accountBindingOwed_ = false;
    enableCompleted_ = false;
    state_ = State::disabled();
}

bool CloudSyncManager::accountMismatched() const {
    const PauseReason* reason = state_.pauseReason();
    return reason && std::holds_alternative<PauseReason::AccountMismatch>(reason->value);
}

void CloudSyncManager::pauseForNoAccount() {
    if (!accountMismatched()) state_ = State::paused(PauseReason::noAccount());
}

bool CloudSyncManager::mayResumeAsIs(bool bootstrapCompleted) const {
    return bootstrapCompleted && engine_ && identity_ && enableCompleted_;
}

Task<void> CloudSyncManager::acrossAccountChange(std::function<Task<void>()> call) {
    co_await on(executor_);
    const std::uint64_t events = accountEvents_;
    std::exception_ptr failure;
    try {
        auto first = call();
        co_await std::move(first);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await on(executor_);
    if (!failure) co_return;
    if (!isAccountUnavailable(failure) || accountEvents_ == events || accountMismatched()) {
        std::rethrow_exception(failure);
    }
    auto second = call();
    co_await std::move(second);
}

Task<void> CloudSyncManager::resumeIfPaused() {
    co_await on(executor_);
    const PauseReason* reason = state_.pauseReason();
    if (!reason) co_return;
    if (std::holds_alternative<PauseReason::AccountMismatch>(reason->value)) {
        // The engine reports a change of account only when it next works, which it never does
        // while paused: ask who is signed in now, and for the bound user go on as its event would.
        if (!engine_) co_return;
        const Engine engine = engine_;
        std::optional<std::string> name;
        std::optional<std::string> bound;
        try {
            auto asking = engine->currentUserRecordName();
            name = co_await std::move(asking);
            co_await on(executor_);
            bound = databaseManager_->databaseQueue().read(readBoundUserRecordID);
        } catch (const std::exception&) {
            co_return;
        }
        if (!name || !bound || *name != *bound || !accountMismatched()) co_return;
        if (!resumeForBoundAccount()) {
            auto enabling = enable();
            co_await std::move(enabling);
        }
        co_return;
    }
    const bool timeMends = std::holds_alternative<PauseReason::NoAccount>(reason->value) ||
                           std::holds_alternative<PauseReason::QuotaExceeded>(reason->value) ||
                           std::holds_alternative<PauseReason::Error>(reason->value);
    if (!timeMends) co_return;
    std::optional<bool> completed;
    bool recoveryOwed = false;
    try {
        databaseManager_->databaseQueue().read([&](Database& db) {
            completed = storedText(db, kBootstrapCompletedKey).has_value();
            recoveryOwed = storedText(db, kZoneLostKey) == kZoneLostForRecovery;
        });
    } catch (const std::exception&) {
        completed.reset();
    }
    // A recovery cut short (its failure paused) runs again through the enable: resuming as it
    // is would sync without the zone's records until a full refetch removed them everywhere.
    if (mayResumeAsIs(completed.value_or(false)) && !recoveryOwed) {
        state_ = State::active();
        co_return;
    }
    state_ = State::disabled();
    auto enabling = enable();
    co_await std::move(enabling);
}

Task<CloudSyncManager::Engine> CloudSyncManager::currentEngine() {
    co_await on(executor_);
    if (engine_) co_return engine_;
    std::optional<Bytes> saved;
    try {
        saved = databaseManager_->databaseQueue().read(
            [](Database& db) { return SyncChangeTracker::readValue(db, kEngineStateKey); });
    } catch (const std::exception&) {
        saved.reset();
    }
    auto making = makeEngine_(std::move(saved));
    Engine engine = co_await std::move(making);
    auto attaching = engine->setDelegate(weak_from_this());
    co_await std::move(attaching);
    engine_ = engine;
    co_return engine;
}

// ---- Engine events of the life cycle ---------------------------------------------------------

void CloudSyncManager::startRecovery() {
    std::weak_ptr<CloudSyncManager> weak = weak_from_this();
    deferredWork_ = Task<void>::spawn(executor_, [weak]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto recovering = self->recoverFromEncryptedDataReset();
        co_await std::move(recovering);
    });
}

void CloudSyncManager::noteZoneLost(bool recover) {
    state_ = State::paused(PauseReason::cloudDataRemoved());
    try {
        databaseManager_->databaseQueue().write([recover](Database& db) {
            SyncChangeTracker::writeValue(db, kZoneLostKey,
                                          textBytes(recover ? kZoneLostForRecovery : kZoneLostByUser));
        });
    } catch (const std::exception&) {
        // The pause holds for this run; the next zone event writes it again.
    }
    if (recover) startRecovery();
}

Task<void> CloudSyncManager::engineStateDidUpdate(Bytes stateData) {
    co_await on(executor_);
    try {
        databaseManager_->databaseQueue().write(
            [&](Database& db) { SyncChangeTracker::writeValue(db, kEngineStateKey, stateData); });
    } catch (const std::exception&) {
        // The engine reports its state again after its next change.
    }
}

Task<void> CloudSyncManager::accountDidSignOut() {
    co_await on(executor_);
    ++accountEvents_;
    if (state_.isActive()) state_ = State::paused(PauseReason::noAccount());
}

Task<void> CloudSyncManager::changeTokenExpired() {
    co_await on(executor_);
    // Another account's zone.
    if (accountMismatched()) co_return;
    // Deletions since the lost token come only with a full refetch, reconciled whatever their
    // number: the loss is known, unlike a zone that only looks emptied.
    try {
        databaseManager_->databaseQueue().write(
            [](Database& db) { SyncChangeTracker::writeValue(db, kReconciliationOwedKey, textBytes("1")); });
    } catch (const std::exception& error) {
        const std::string description = error.what();
        Log::log(LogLevel::error,
                 [&] { return "Sync: failed to note the refetch an expired change token owes: " + description; });
    }
}

Task<void> CloudSyncManager::cloudZoneWasDeleted() {
    co_await on(executor_);
    // Another account's zone.
    if (accountMismatched()) co_return;
    noteZoneLost(false);
}

}  // namespace quillet
