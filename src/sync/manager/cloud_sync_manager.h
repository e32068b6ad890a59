// CloudSyncManager: the end-to-end encrypted sync of one typing-history database. It owns the
// life cycle (enable and its bootstrap, stop, resume), runs the sync cycles, and is the engine's
// whole delegate: it seals the records the engine sends and books what the server confirmed.
// It sees the cloud only through CloudSyncEngineProtocol.
//
// An actor: every operation, the delegate's included, moves onto the manager's own executor
// first. Database transactions are the queue's blocking calls; the suspension points are the
// engine's calls, the key store's calls and the engine factory, and no transaction spans one.
// The long operations (enable and every cycle asked for from outside) run one at a time behind
// one AsyncMutex; engine events and stop never wait for it, and stop wins through the epoch.
//
// The life cycle is in cloud_sync_manager.cpp, the cycle in cloud_sync_manager_cycle.cpp, the
// outgoing side in cloud_sync_manager_outgoing.cpp, the applying side and the merge in
// cloud_sync_manager_incoming.cpp, the full refetch in cloud_sync_manager_refetch.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "platform/concurrency/async_mutex.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/system/device_facts.h"
#include "storage/user_input_record.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/cloud_sync_status.h"
#include "sync/engine/cloud_sync_engine_protocol.h"
#include "sync/keys/sync_key_store.h"
#include "sync/records/sync_change_tracker.h"
#include "sync/records/sync_envelope.h"
#include "sync/records/sync_payload_codec.h"
#include "sync/sync_pause_reason.h"

namespace quillet {

class Database;
class DatabaseManager;

class CloudSyncManager final : public CloudSyncEngineDelegate,
                               public CloudSyncStatusSource,
                               public std::enable_shared_from_this<CloudSyncManager> {
public:
    using State = SyncState;
    using PauseReason = SyncPauseReason;
    using Engine = std::shared_ptr<CloudSyncEngineProtocol>;
    // Builds an engine from the saved engine state bytes, or from none.
    using EngineFactory = std::function<Task<Engine>(std::optional<Bytes>)>;

    struct Configuration {
        std::string deviceName;
        double uploadDebounce = 600;
        double tombstoneRetention = 31'536'000;
        double recycleBinRetention = 2'592'000;
        // Asked each time a record is encoded for upload.
        std::function<SyncPayloadCodec::EncodingOptions()> encodingOptions = [] {
            return SyncPayloadCodec::EncodingOptions{true};
        };
        std::int64_t maxSavesPerPump = 400;
        double fullRefetchInterval = 2'592'000;
        double reconciliationGapThreshold = 604'800;
        double missingKeyGracePeriod = 604'800;
    };

    enum class AccountBindingResult { bound, mismatch, undetermined };

    struct InFlightEntry {
        Date sentAt;
        std::int64_t rev = 0;
        // The record's dirty mark when its envelope was built: the confirmation clears that mark
        // alone, never one a later change wrote (none: nothing to clear).
        std::optional<double> mark;
        friend bool operator==(const InFlightEntry&, const InFlightEntry&) = default;
    };

    // A record's local state as its envelope is built from it.
    struct LocalUserInput {
        std::optional<UserInputRecord> record;
        bool tombstone = false;
        std::optional<Bytes> systemFields;
        std::optional<double> mark;
    };

    // What one cycle finds to hand to the engine, read in one transaction.
    struct OutgoingWork {
        std::vector<std::string> dirtyUserInputIDs;
        std::vector<std::string> dirtyKeyIDs;
        std::vector<std::string> unpushedTombstoneIDs;
        std::int64_t dirtyUserInputCount = 0;
        std::int64_t unpushedTombstoneCount = 0;
    };

    // Names in sync_kv. The values of kZoneLostKey say why the zone went: "user" (removed
    // elsewhere) or "recover" (an encrypted-data reset, recovered from); the name is stored on
    // every machine and never changes.
    static constexpr const char* kEngineStateKey = "sync.engineState";
    static constexpr const char* kBootstrapCompletedKey = "sync.bootstrapCompleted";
    static constexpr const char* kZoneLostKey = "sync.zoneLost";
    static constexpr const char* kZoneLostByUser = "user";
    static constexpr const char* kZoneLostForRecovery = "recover";
    // "1" while a fetched batch that failed to apply waits for a full refetch: the engine's
    // change token has already moved past it. Stored on every machine; never renamed.
    static constexpr const char* kRefetchOwedKey = "sync.refetchOwed";
    // "1" once the engine dropped the change tokens for another user: the deletions made since
    // are known to be missing, so the next full cycle refetches and reconciles them however many
    // they are. Stored on every machine; never renamed.
    static constexpr const char* kReconciliationOwedKey = "sync.reconciliationOwed";
    static constexpr const char* kLastFullRefetchKey = "sync.lastFullRefetch";
    // How many synced records the last declined reconciliation would have deleted.
    static constexpr const char* kSkippedReconciliationKey = "sync.skippedReconciliationCount";
    // A full refetch deletes at most this many missing records at once.
    static constexpr std::size_t kMaxReconciledDeletions = 50;
    // Staged typing-history records are retried this many per transaction.
    static constexpr std::size_t kRetryBatchSize = 500;

    // A sealed typing-history record above this many bytes is set aside instead of sent.
    static constexpr std::size_t kMaxRecordBoxBytes = 900'000;
    // The time that puts a dirty mark first in line, and the cut-off that clears every mark of a
    // record.
    static constexpr Date kDistantPast = Date::distantPast();
    static constexpr Date kDistantFuture = Date::distantFuture();

    CloudSyncManager(std::shared_ptr<DatabaseManager> databaseManager, std::shared_ptr<SyncKeyStore> keyStore,
                     EngineFactory makeEngine, Configuration configuration, DeviceFacts deviceFacts);
    ~CloudSyncManager() override;

    // ---- Life cycle ------------------------------------------------------------------------

    // At launch, with or without sync: drops expired tombstones (unsent ones too before the
    // first bootstrap). Swallows every error.
    static void purgeExpiredTombstones(DatabaseManager& databaseManager, const Configuration& configuration);

    // The bootstrap and the first cycle; does nothing unless disabled or paused. Never throws:
    // a failure pauses.
    Task<void> enable();
    // Ends the life cycle: any enable or cycle still running stops at its next check.
    Task<void> stop();
    // Before every requested cycle: leaves a pause that time may have mended.
    Task<void> resumeIfPaused();
    // The engine, made first when there is none.
    Task<Engine> currentEngine();
    // Inside a write transaction: this machine's key announcement, and the relays of every
    // other known key, are due at once.
    static void markKeyAnnouncementsDirty(Database& db, const std::string& ownKeyID);

    // ---- Account, restore, removal and reset (cloud_sync_manager_account.cpp) ---------------
    // Each takes the operation mutex at entry; the enable or cycle it runs goes on under the
    // same hold.

    // Downloads the whole history again (while active or paused for a reason time mends),
    // then one cycle. Never throws: a failure pauses.
    Task<void> restoreFromCloud();
    // Deletes the zone and this machine's cloud bookkeeping, keeps the account binding, then
    // stops. Throws the first failure, leaving the manager as it was at that step.
    Task<void> deleteCloudData();
    // Starts over: forgets the cloud bookkeeping (and with forgetAccount the binding), then a
    // first bootstrap that uploads the whole history again.
    Task<void> resetAndEnable(bool forgetAccount);
    // The staged records of the reason tried again, under the mutex (after a build change).
    Task<void> retryPendingRecords(std::optional<SyncPendingReason> reason);
    // Records applied so far by the running restore; none outside a restore.
    const std::optional<std::int64_t>& restoreAppliedCount() const { return restoreAppliedCount_; }

    // The user record the database first synced under.
    static constexpr const char* kBoundUserRecordIDKey = "sync.boundUserRecordID";

    // ---- The cycle -------------------------------------------------------------------------

    // One cycle, after the long operation running now; true when more was due than was handed
    // to the engine. Never throws.
    Task<bool> runCycle(bool pushOnly, bool flush);
    // Every record the cloud holds with its screen text is due again, to go without it now that
    // the setting says so. Never throws.
    Task<void> requeueRecordsWithScreenText();
    // Inside a write transaction: every set-aside record is due again (after a build change).
    static void requeueUnsyncable(Database& db);
    // Inside a read transaction.
    static OutgoingWork readOutgoingWork(Database& db, Date cutoff, std::int64_t limit);

    // ---- CloudSyncEngineDelegate -----------------------------------------------------------

    Task<void> engineStateDidUpdate(Bytes stateData) override;
    Task<void> accountDidChange(std::string userRecordName) override;
    Task<void> accountDidSignOut() override;
    Task<void> cloudZoneWasDeleted() override;
    Task<void> changeTokenExpired() override;
    Task<void> handleSyncFailure(SyncFailure failure, std::vector<std::string> recordNames) override;
    Task<void> didFetchRecordZoneChanges(std::vector<SyncEnvelope> envelopes,
                                         std::vector<std::string> deletedRecordNames) override;
    Task<void> didSaveRecords(std::vector<SyncEnvelope> envelopes) override;
    Task<void> resolveServerRecordConflicts(std::vector<std::pair<std::string, SyncEnvelope>> conflicts) override;
    Task<void> didDeleteRecords(std::vector<std::string> recordNames) override;
    Task<std::optional<SyncEnvelope>> envelopeToSave(std::string recordName) override;

    // ---- Read on the executor, or by tests once the runtime is idle ------------------------

    const State& state() const { return state_; }
    std::uint64_t lifecycleEpoch() const { return lifecycleEpoch_; }
    const Engine& engine() const { return engine_; }
    const std::optional<SyncKeyStore::DeviceIdentity>& identity() const { return identity_; }
    const Configuration& configuration() const { return configuration_; }
    const std::map<std::string, InFlightEntry>& inFlight() const { return inFlight_; }
    const std::optional<TaskHandle<void>>& deferredWork() const { return deferredWork_; }
    bool accountBindingOwed() const { return accountBindingOwed_; }
    const SerialExecutor& executor() const { return executor_; }
    // Whether a long operation holds the manager, and how many wait for it.
    const AsyncMutex& operationMutex() const { return operationMutex_; }

    // ---- Status (cloud_sync_manager_status.cpp): read only, never waits for the mutex ---------

    // The state, read on the executor.
    Task<State> currentState() override;
    Task<CloudSyncStatus> status() override;
    Task<std::vector<CloudSyncDeviceSummary>> deviceSummaries() override;
    // Machines whose announced key is not here yet, longest waiting first; empty on a failed read.
    Task<std::vector<CloudSyncAwaitingDevice>> awaitingDevices();

    // One observation of the pause for the stuck-sync monitor, read and stored in transactions
    // of their own; the reason when a notice is due. Never throws.
    Task<std::optional<PauseReason>> observeStuckSync(Date now);

    // The counts of one status, read in one transaction.
    struct StatusCounts {
        std::int64_t dirty = 0;
        std::int64_t pendingMissingKey = 0;
        std::int64_t pendingNewerFormat = 0;
        std::int64_t pendingDamaged = 0;
        std::int64_t unsyncable = 0;
        std::optional<Date> lastSyncDate;
        SyncChangeTracker::SyncedUsage usage;
        std::optional<std::int64_t> skippedReconciliation;
    };
    // Inside a read transaction; throws what the reads throw.
    static StatusCounts readStatusCounts(Database& db);

private:
    struct BootstrapState {
        std::optional<Bytes> engineState;
        bool bootstrapCompleted = false;
        std::optional<std::string> zoneLost;
    };

    // The steps, on the executor, under the operation mutex.
    Task<void> enableHeld();
    Task<bool> cycleHeld(bool pushOnly, bool flush);
    Task<bool> queueOutgoing(Engine engine, bool flush);
    void finishCycle(Database& db) const;

    // Binds the database to the signed-in user on first use; throws the engine's and the
    // database's errors.
    Task<AccountBindingResult> checkAccountBinding(Engine engine);
    // After an encrypted-data reset: the zone again, everything due again, one cycle. Runs only
    // while "sync.zoneLost" says "recover", under the mutex.
    Task<void> recoverFromEncryptedDataReset();
    // Inside a read transaction; none when absent or not UTF-8.
    static std::optional<std::string> readBoundUserRecordID(Database& db);
    // The deferred task of an account event: under the mutex, and only while no stop or reset
    // came after the event.
    void deferUnderEpoch(bool enabling);
    // Paused for another account than the bound one: nothing fetched is applied, nothing is
    // sealed and no answer of the server is booked.
    bool accountMismatched() const;
    // An unavailable account pauses, except where another account already did.
    void pauseForNoAccount();
    // Whether a pause may end in `active` as things are, without a new enable.
    bool mayResumeAsIs(bool bootstrapCompleted) const;
    // The bound account is signed in again: `active` and true where that may be, else
    // `disabled` and false (an enable is due).
    bool resumeForBoundAccount();
    // The engine call, once more when it stopped after reporting an account change (the event
    // has set the state: for the bound account the call goes on against it).
    Task<void> acrossAccountChange(std::function<Task<void>()> call);

    // ---- The applying side (cloud_sync_manager_incoming.cpp) -----------------------------------

    // The sync fields of a local typing-history row.
    struct MergeSnapshot {
        std::int64_t rev = 0;
        Date updatedAt;
        std::optional<std::string> originDeviceID;
    };
    // A fetched record made ready outside the transaction: merge it, stage it, or drop it.
    struct PreparedApply {
        struct Apply {
            UserInputRecord record;
            std::optional<Bytes> archive;
            Date dirtyClearCutoff;
            std::string ownDeviceID;
            std::int64_t payloadBytes = 0;
        };
        struct Ignored {};
        std::variant<Apply, SyncPendingRecord, Ignored> value;
    };
    enum class ApplyOutcome { applied, staged, localWins, tombstoned, ignored };
    struct FetchedUserInput {
        SyncEnvelope envelope;
        std::string id;
    };

    // A fetched batch (fetched: the engine's token has moved past it) owes a refetch when it
    // fails to apply; a retry of staged rows leaves them staged.
    Task<void> applyUserInputs(std::vector<FetchedUserInput> fetched, std::vector<std::string> deletedIDs,
                               bool fetchedBatch);
    Task<PreparedApply> prepareApply(SyncEnvelope envelope, std::string id);
    // Every staged record of the reason (of all reasons when none), announcements first.
    Task<void> retryPending(std::optional<SyncPendingReason> reason);
    // After an encrypted-data reset: every staged record drops its system fields and is due.
    Task<void> requeuePendingRecords();
    // The mark that a fetched batch was lost, in a transaction of its own; its error is dropped.
    void noteRefetchOwed();

    // The merge, inside the caller's write transaction; they throw the first database error.
    static ApplyOutcome applyPrepared(Database& db, const PreparedApply& action, const std::string& id);
    // The local row goes again over the server's change tag.
    static ApplyOutcome keepLocalOver(Database& db, const std::string& id, const std::optional<Bytes>& serverArchive);
    static void applyRemoteDeletion(Database& db, const std::string& id);
    static void applyRemoteDeletions(Database& db, const std::vector<std::string>& ids);
    static std::optional<MergeSnapshot> readMergeSnapshot(Database& db, const std::string& id);

    // Key announcements.
    Task<void> handleKeyAnnouncement(SyncEnvelope envelope, std::string recordID);
    Task<void> stageUnopenedEnvelope(SyncEnvelope envelope, std::string recordID, SyncPendingReason reason);
    // Creates the row of an unknown foreign device from an unauthenticated display; never
    // changes an existing row.
    static void recordDeviceDisplay(Database& db, const SyncDeviceDisplay& display, const std::string& keyID,
                                    const std::set<std::string>& ownDeviceIDs);
    static void storeKeyAnnouncement(Database& db, const std::string& recordID, const SyncEnvelope& envelope,
                                     const SyncPayloadCodec::KeyAnnouncement& announcement, bool ownDevice);

    // ---- The refetch (cloud_sync_manager_refetch.cpp) ------------------------------------------

    struct RefetchInputs {
        std::optional<Date> lastFullRefetch;
        std::int64_t localCount = 0;
        std::int64_t syncedCount = 0;
        bool owed = false;
        bool reconciliationOwed = false;
    };
    // Runs under the hold its caller already has; never takes the mutex.
    // With reconcileAll, every synced record missing from the zone is deleted, however many
    // (the tokens were lost for a known reason, so the deletions are real).
    Task<void> fullRefetch(Engine engine, bool reconcileAll = false);
    Task<void> refetchIfNeeded();
    void reconcileRemoteDeletions(const std::vector<std::string>& ids);
    static RefetchInputs readRefetchInputs(Database& db);
    static void writeLastFullRefetch(Database& db);
    static std::vector<std::string> syncedUserInputIDs(Database& db);
    static void dropOrphanedPending(Database& db, const std::set<std::string>& fetched);

    // The zone is gone: pauses, notes why in sync_kv, and with `recover` starts the recovery.
    void noteZoneLost(bool recover);
    void startRecovery();

    BootstrapState readBootstrapState();
    bool needsReconciliationAfterGap();

    // The outgoing side's pieces.
    static LocalUserInput readLocalUserInput(Database& db, const std::string& recordID);
    void forgetQueuedReads() {
        queuedReads_.clear();
        sendingKey_.reset();
    }
    std::optional<SyncEnvelope> userInputEnvelope(const std::string& recordName, const std::string& recordID,
                                                  const std::pair<std::string, SymmetricKey>& ownKey, Date now);
    std::optional<SyncEnvelope> ownKeyAnnouncement(const std::string& recordName,
                                                   const std::pair<std::string, SymmetricKey>& ownKey, Date now);
    std::optional<SyncEnvelope> relayedKeyAnnouncement(const std::string& recordName, const std::string& keyID,
                                                       Date now);
    // The model the key announcement carries; none when it cannot be read.
    std::optional<std::string> hardwareModel() const;

    const std::shared_ptr<DatabaseManager> databaseManager_;
    const std::shared_ptr<SyncKeyStore> keyStore_;
    const EngineFactory makeEngine_;
    const Configuration configuration_;
    const DeviceFacts deviceFacts_;

    State state_ = State::disabled();
    Engine engine_;
    std::optional<SyncKeyStore::DeviceIdentity> identity_;
    std::map<std::string, InFlightEntry> inFlight_;
    // For the send of one cycle: the records it queued, read together, and the own key, so that
    // the engine's requests record by record need no database round trip each. Taken as used.
    std::map<std::string, LocalUserInput> queuedReads_;
    std::optional<std::pair<std::string, SymmetricKey>> sendingKey_;
    // Replaced without cancelling the task it held.
    std::optional<TaskHandle<void>> deferredWork_;
    std::uint64_t lifecycleEpoch_ = 0;
    bool accountBindingOwed_ = false;
    std::optional<std::int64_t> restoreAppliedCount_;
    // The engine's account events so far, so that an operation knows one came while it waited.
    std::uint64_t accountEvents_ = 0;
    // The last enable reached `active`: a pause that follows may end without running it again.
    bool enableCompleted_ = false;

    AsyncMutex operationMutex_;
    SerialExecutor executor_{"app.quillet.Quillet.sync-manager"};
};

}  // namespace quillet
