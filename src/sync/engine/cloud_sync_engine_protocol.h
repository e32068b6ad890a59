// What the sync manager and the engine adapter ask of each other. The manager holds the adapter
// only through CloudSyncEngineProtocol; the adapter reports to the manager through
// CloudSyncEngineDelegate. Neither side sees the platform's cloud types.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/error.h"
#include "platform/concurrency/task.h"
#include "sync/records/sync_envelope.h"

namespace quillet {

class SyncEngineError : public Error {
public:
    enum class Kind { zoneOperationFailed, accountUnavailable };

    // A zone save or delete failed, or an operation was refused; the text says why.
    static SyncEngineError zoneOperationFailed(std::string message) {
        return SyncEngineError(Kind::zoneOperationFailed, std::move(message));
    }
    // No usable cloud account.
    static SyncEngineError accountUnavailable() { return SyncEngineError(Kind::accountUnavailable, {}); }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

    friend bool operator==(const SyncEngineError& a, const SyncEngineError& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::zoneOperationFailed || a.message_ == b.message_);
    }

private:
    SyncEngineError(Kind kind, std::string message)
        : Error(kind == Kind::accountUnavailable ? std::string("accountUnavailable")
                                                 : "zoneOperationFailed(" + message + ")"),
          kind_(kind),
          message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

// Why records failed, as the manager acts on it.
struct SyncFailure {
    enum class Kind { zoneLost, permanent, quotaExceeded, retryable };
    Kind kind = Kind::retryable;
    bool recover = false;  // zoneLost: start the recovery after an encrypted-data reset
    std::string message;   // permanent

    static SyncFailure zoneLost(bool recover) { return {Kind::zoneLost, recover, {}}; }
    static SyncFailure permanent(std::string message) { return {Kind::permanent, false, std::move(message)}; }
    static SyncFailure quotaExceeded() { return {Kind::quotaExceeded, false, {}}; }
    static SyncFailure retryable() { return {Kind::retryable, false, {}}; }
    friend bool operator==(const SyncFailure&, const SyncFailure&) = default;
};

// The manager's side. Every call is awaited by the adapter before it goes on; the manager
// hops to its own executor.
class CloudSyncEngineDelegate {
public:
    virtual ~CloudSyncEngineDelegate() = default;
    // The JSON form of the engine's state serialization.
    virtual Task<void> engineStateDidUpdate(Bytes stateData) = 0;
    virtual Task<void> accountDidChange(std::string userRecordName) = 0;
    virtual Task<void> accountDidSignOut() = 0;
    virtual Task<void> cloudZoneWasDeleted() = 0;
    // The zone was read again from scratch after its change token expired: deletions made since
    // the lost token were not delivered.
    virtual Task<void> changeTokenExpired() = 0;
    virtual Task<void> handleSyncFailure(SyncFailure failure, std::vector<std::string> recordNames) = 0;
    virtual Task<void> didFetchRecordZoneChanges(std::vector<SyncEnvelope> envelopes,
                                                 std::vector<std::string> deletedRecordNames) = 0;
    virtual Task<void> didSaveRecords(std::vector<SyncEnvelope> envelopes) = 0;
    virtual Task<void> resolveServerRecordConflicts(std::vector<std::pair<std::string, SyncEnvelope>> conflicts) = 0;
    virtual Task<void> didDeleteRecords(std::vector<std::string> recordNames) = 0;
    virtual Task<std::optional<SyncEnvelope>> envelopeToSave(std::string recordName) = 0;
};

// The adapter's side, every operation on the adapter's executor.
class CloudSyncEngineProtocol {
public:
    virtual ~CloudSyncEngineProtocol() = default;
    virtual Task<void> setDelegate(std::weak_ptr<CloudSyncEngineDelegate> delegate) = 0;
    virtual Task<void> detach() = 0;
    virtual Task<void> ensureZone() = 0;
    virtual Task<void> deleteZone() = 0;
    virtual Task<std::optional<std::string>> currentUserRecordName() = 0;
    virtual Task<void> addPendingSaves(std::vector<std::string> recordNames) = 0;
    virtual Task<void> addPendingDeletes(std::vector<std::string> recordNames) = 0;
    virtual Task<void> fetchChanges() = 0;
    virtual Task<void> sendChanges() = 0;
    // Every record name the zone holds, fetched from scratch; in no particular order.
    virtual Task<std::vector<std::string>> fetchAllRecords() = 0;
};

}  // namespace quillet
