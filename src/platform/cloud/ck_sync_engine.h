// CKSyncEngine: the client half's sync engine over one machine's private database. It keeps the
// pending zone and record changes and the change tokens, fetches and sends when asked (never on
// its own), and reports everything as events that its delegate awaits one at a time.
//
// Fetch: account change (when noticed) -> willFetchChanges -> fetchedDatabaseChanges (when any)
// -> per changed zone: willFetchRecordZoneChanges -> {fetchedRecordZoneChanges, stateUpdate}...
// -> didFetchRecordZoneChanges -> stateUpdate -> didFetchChanges.
// Send: account change (when noticed) -> willSendChanges -> sentDatabaseChanges (when zone
// changes were pending) -> {nextRecordZoneChangeBatch, the provider per save, the store,
// sentRecordZoneChanges}... -> stateUpdate -> didSendChanges.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "platform/cloud/ck_container.h"
#include "platform/cloud/ck_error.h"
#include "platform/cloud/ck_record.h"
#include "platform/concurrency/task.h"

namespace quillet {

class CKSyncEngine;

enum class CKDatabaseScope { privateScope = 2 };

struct CKSyncEngineZoneDeletion {
    enum class Reason { deleted, purged, encryptedDataReset };
    CKRecordZone::ID zoneID;
    Reason reason = Reason::deleted;
    friend bool operator==(const CKSyncEngineZoneDeletion&, const CKSyncEngineZoneDeletion&) = default;
};

class CKSyncEngineState {
public:
    struct PendingDatabaseChange {
        enum class Kind { saveZone, deleteZone };
        Kind kind;
        CKRecordZone::ID zoneID;
        static PendingDatabaseChange saveZone(const CKRecordZone& zone) { return {Kind::saveZone, zone.zoneID}; }
        static PendingDatabaseChange deleteZone(CKRecordZone::ID zoneID) {
            return {Kind::deleteZone, std::move(zoneID)};
        }
        friend bool operator==(const PendingDatabaseChange&, const PendingDatabaseChange&) = default;
    };
    struct PendingRecordZoneChange {
        enum class Kind { saveRecord, deleteRecord };
        Kind kind;
        CKRecord::ID recordID;
        static PendingRecordZoneChange saveRecord(CKRecord::ID id) { return {Kind::saveRecord, std::move(id)}; }
        static PendingRecordZoneChange deleteRecord(CKRecord::ID id) { return {Kind::deleteRecord, std::move(id)}; }
        friend bool operator==(const PendingRecordZoneChange&, const PendingRecordZoneChange&) = default;
    };
    // Opaque to its holder: JSON inside (version, account, tokens, pending changes).
    struct Serialization {
        Bytes data;
        friend bool operator==(const Serialization&, const Serialization&) = default;
    };

    // In the order added; adding a change that is already pending (same kind and ID) does nothing.
    const std::vector<PendingDatabaseChange>& pendingDatabaseChanges() const { return database_; }
    const std::vector<PendingRecordZoneChange>& pendingRecordZoneChanges() const { return records_; }
    void add(const std::vector<PendingDatabaseChange>& changes);
    void add(const std::vector<PendingRecordZoneChange>& changes);
    void remove(const std::vector<PendingDatabaseChange>& changes);
    void remove(const std::vector<PendingRecordZoneChange>& changes);

private:
    friend class CKSyncEngine;
    std::vector<PendingDatabaseChange> database_;
    std::vector<PendingRecordZoneChange> records_;
    std::optional<std::string> account_;  // the user record name the state belongs to
    bool signedOut_ = false;              // that user signed out; the tokens wait for them
    std::optional<std::string> databaseToken_;
    std::map<CKRecordZone::ID, std::string> zoneTokens_;
    // Zones whose token expired and whose read again from scratch is not yet reported.
    std::set<CKRecordZone::ID> tokensLost_;
};

struct CKSyncEngineSendChangesScope {
    std::optional<std::set<CKRecordZone::ID>> zoneIDs;  // none: all
    bool contains(const CKRecord::ID& recordID) const { return !zoneIDs || zoneIDs->contains(recordID.zoneID); }
    bool contains(const CKRecordZone::ID& zoneID) const { return !zoneIDs || zoneIDs->contains(zoneID); }
};

struct CKSyncEngineSendChangesContext {
    enum class Reason { scheduled, manual };
    Reason reason = Reason::manual;
    CKSyncEngineSendChangesScope scope;
};

struct CKSyncEngineFetchChangesContext {
    enum class Reason { scheduled, manual };
    Reason reason = Reason::manual;
};

// What to upload next: the pending changes taken, the records their provider gave, and the
// saves it gave none for (they leave the pending list).
class CKSyncEngineRecordZoneChangeBatch {
public:
    using RecordProvider = std::function<Task<std::optional<CKRecord>>(CKRecord::ID)>;
    // Calls the provider once per save, in order.
    static Task<CKSyncEngineRecordZoneChangeBatch> make(
        std::vector<CKSyncEngineState::PendingRecordZoneChange> pendingChanges, RecordProvider recordProvider);

    std::vector<CKRecord> recordsToSave;
    std::vector<CKRecord::ID> recordIDsToDelete;
    std::vector<CKRecord::ID> savesWithoutRecord;
    bool atomicByZone = false;
};

struct CKSyncEngineEvent {
    struct StateUpdate {
        CKSyncEngineState::Serialization stateSerialization;
    };
    struct AccountChange {
        enum class ChangeType { signIn, switchAccounts, signOut };
        ChangeType changeType;
        std::optional<CKRecord::ID> previousUser;
        std::optional<CKRecord::ID> currentUser;
    };
    struct FetchedDatabaseChanges {
        std::vector<CKRecordZone::ID> modifications;
        std::vector<CKSyncEngineZoneDeletion> deletions;
    };
    struct FetchedRecordZoneChanges {
        struct Deletion {
            CKRecord::ID recordID;
            std::string recordType;
        };
        std::vector<CKRecord> modifications;
        std::vector<Deletion> deletions;
    };
    struct SentDatabaseChanges {
        std::vector<CKRecordZone> savedZones;
        std::vector<std::pair<CKRecordZone, CKError>> failedZoneSaves;
        std::vector<CKRecordZone::ID> deletedZoneIDs;
        std::vector<std::pair<CKRecordZone::ID, CKError>> failedZoneDeletes;
    };
    struct SentRecordZoneChanges {
        struct FailedRecordSave {
            CKRecord record;
            CKError error;
        };
        std::vector<CKRecord> savedRecords;
        std::vector<FailedRecordSave> failedRecordSaves;
        std::vector<CKRecord::ID> deletedRecordIDs;
        std::vector<std::pair<CKRecord::ID, CKError>> failedRecordDeletes;
    };
    struct WillFetchChanges {};
    struct WillFetchRecordZoneChanges {
        CKRecordZone::ID zoneID;
    };
    struct DidFetchRecordZoneChanges {
        CKRecordZone::ID zoneID;
        std::optional<CKError> error;
        // The zone was read again from scratch because its token (or the database's) expired:
        // what was deleted since the lost token never arrives as a deletion.
        bool changeTokenExpired = false;
    };
    struct DidFetchChanges {};
    struct WillSendChanges {
        CKSyncEngineSendChangesContext context;
    };
    struct DidSendChanges {
        CKSyncEngineSendChangesContext context;
    };

    std::variant<StateUpdate, AccountChange, FetchedDatabaseChanges, FetchedRecordZoneChanges, SentDatabaseChanges,
                 SentRecordZoneChanges, WillFetchChanges, WillFetchRecordZoneChanges, DidFetchRecordZoneChanges,
                 DidFetchChanges, WillSendChanges, DidSendChanges>
        kind;
};

class CKSyncEngineDelegate {
public:
    virtual ~CKSyncEngineDelegate() = default;
    // Awaited, one event at a time.
    virtual Task<void> handleEvent(CKSyncEngineEvent event, CKSyncEngine& engine) = 0;
    // None (or an empty batch) ends the send.
    virtual Task<std::optional<CKSyncEngineRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        CKSyncEngineSendChangesContext context, CKSyncEngine& engine) = 0;
    // None: the default options.
    virtual std::optional<CKSyncEngineSendChangesScope> nextFetchChangesOptions(CKSyncEngineFetchChangesContext,
                                                                                CKSyncEngine&) {
        return std::nullopt;
    }
};

class CKSyncEngine : public std::enable_shared_from_this<CKSyncEngine> {
public:
    using Event = CKSyncEngineEvent;
    using State = CKSyncEngineState;
    using RecordZoneChangeBatch = CKSyncEngineRecordZoneChangeBatch;
    using SendChangesContext = CKSyncEngineSendChangesContext;
    using SendChangesScope = CKSyncEngineSendChangesScope;

    struct Configuration {
        CKDatabase database;
        std::optional<State::Serialization> stateSerialization;
        std::weak_ptr<CKSyncEngineDelegate> delegate;
        bool automaticallySync = false;
    };

    // Records in one send request at most, as the store takes them.
    static constexpr std::size_t kMaxRecordsPerRequest = 400;
    // Bytes of saved records in one send request at most, as the store takes them.
    static constexpr std::int64_t kMaxBytesPerRequest = 20'000'000;
    // Changes asked for in one fetched batch; a reply with more fails the fetch.
    static constexpr std::int64_t kMaxRecordsPerFetch = 200;

    // A state that does not decode gives a fresh engine: no tokens, nothing pending.
    static std::shared_ptr<CKSyncEngine> make(Configuration configuration);

    State& state() { return state_; }
    const CKDatabase& database() const { return configuration_.database; }

    // Return once every event has been delivered and awaited; throw CKError.
    Task<void> fetchChanges();
    Task<void> sendChanges();
    Task<void> sendChanges(SendChangesScope scope);

    // The state as it stands now.
    State::Serialization serialization() const;
    static std::optional<State> decodeState(const State::Serialization& serialization);

    explicit CKSyncEngine(Configuration configuration);

private:
    Task<void> deliver(Event event);
    Task<void> deliverStateUpdate();
    // Notices a signed-in, switched or signed-out account and reports it first. Throws
    // notAuthenticated (or accountTemporarilyUnavailable) when no account can be used, and
    // notAuthenticated after reporting another user than the one the state belongs to, whose
    // tokens and pending changes it has dropped.
    Task<void> checkAccount();
    // The zone's changes since its token; the error that ended its fetch, if one did.
    Task<std::optional<CKError>> fetchZone(CKRecordZone::ID zoneID);
    Task<void> sendDatabaseChanges();
    Task<void> sendRecordBatch(RecordZoneChangeBatch batch);

    Configuration configuration_;
    State state_;
};

}  // namespace quillet
