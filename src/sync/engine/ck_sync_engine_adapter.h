// CKSyncEngineAdapter: the only code of the sync that talks to the cloud's sync engine. It owns
// the engine, the one record zone every synced record lives in, and the engine's saved state;
// downwards it is the manager's CloudSyncEngineProtocol, upwards it hears the engine through its
// DelegateBridge and tells the manager through CloudSyncEngineDelegate. It moves record names,
// sealed envelopes and the cloud records made of them, and never syncs on its own.
//
// An actor: every operation moves onto its executor first. The engine's events, delivered while
// a fetch or send of the adapter awaits the engine, are handled there too, before that call
// returns. The adapter holds the bridge strongly, the bridge the adapter weakly, the adapter the
// manager weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cloud/ck_container.h"
#include "platform/cloud/ck_sync_engine.h"
#include "platform/concurrency/executor.h"
#include "sync/engine/cloud_sync_engine_protocol.h"

namespace quillet {

class CKSyncEngineAdapter final : public CloudSyncEngineProtocol,
                                  public std::enable_shared_from_this<CKSyncEngineAdapter> {
public:
    static constexpr const char* kContainerIdentifier = "iCloud.app.quillet.Quillet";
    static constexpr const char* kZoneName = "QuilletSync";
    static constexpr const char* kFetchAllBeforeDelegate =
        "fetchAllRecords() called before setDelegate(); fetched events would be discarded";

    // The engine's callbacks, forwarded to the adapter while it lives.
    class DelegateBridge final : public CKSyncEngineDelegate {
    public:
        std::weak_ptr<CKSyncEngineAdapter> adapter;

        Task<void> handleEvent(CKSyncEngineEvent event, CKSyncEngine& engine) override;
        Task<std::optional<CKSyncEngineRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
            CKSyncEngineSendChangesContext context, CKSyncEngine& engine) override;
    };

    // Bytes that do not decode as a state give an adapter without one: its engine starts from
    // scratch. No engine is made yet.
    static std::shared_ptr<CKSyncEngineAdapter> make(std::optional<Bytes> stateData, CKContainer container);

    Task<void> setDelegate(std::weak_ptr<CloudSyncEngineDelegate> delegate) override;
    Task<void> detach() override;
    Task<void> ensureZone() override;
    Task<void> deleteZone() override;
    Task<std::optional<std::string>> currentUserRecordName() override;
    Task<void> addPendingSaves(std::vector<std::string> recordNames) override;
    Task<void> addPendingDeletes(std::vector<std::string> recordNames) override;
    Task<void> fetchChanges() override;
    Task<void> sendChanges() override;
    Task<std::vector<std::string>> fetchAllRecords() override;

    // One engine event, on the executor; returns when every delegate call it made is done.
    Task<void> handleEvent(CKSyncEngineEvent event);
    Task<void> handleSentRecordZoneChanges(CKSyncEngineEvent::SentRecordZoneChanges event);
    // Failed-save codes that no retry mends: invalidArguments, serverRejectedRequest,
    // referenceViolation, permissionFailure.
    static const std::set<std::int64_t>& nonRetryableSaveErrorCodes();

    // The JSON form the manager stores, and back; none when it does not decode.
    static Bytes encodeState(const CKSyncEngineState::Serialization& serialization);
    static std::optional<CKSyncEngineState::Serialization> decodeState(const Bytes& stateData);

    const CKRecordZone::ID& zoneID() const { return zoneID_; }
    // On the executor only.
    const std::shared_ptr<CKSyncEngine>& engine() const { return engine_; }
    const std::optional<CKSyncEngineState::Serialization>& stateSerialization() const { return stateSerialization_; }
    const SerialExecutor& executor() const { return executor_; }

    CKSyncEngineAdapter(std::optional<Bytes> stateData, CKContainer container);

private:
    void ensureEngine();
    Task<void> runZoneOperation(CKSyncEngineState::PendingDatabaseChange change);
    static Task<std::optional<CKRecord>> provideRecord(std::weak_ptr<CKSyncEngineAdapter> weak, CKRecord::ID id);
    std::vector<CKRecord::ID> recordIDs(const std::vector<std::string>& recordNames) const;

    const CKRecordZone::ID zoneID_{kZoneName, CKCurrentUserDefaultName};
    CKContainer container_;
    std::optional<CKSyncEngineState::Serialization> stateSerialization_;
    std::shared_ptr<CKSyncEngine> engine_;
    std::weak_ptr<CloudSyncEngineDelegate> delegate_;
    const std::shared_ptr<DelegateBridge> bridge_ = std::make_shared<DelegateBridge>();
    std::optional<std::set<std::string>> fullFetchCollector_;
    std::optional<CKError> zoneOperationError_;
    // The error that ended the zone's fetch in the fetch running now: that fetch failed.
    std::optional<CKError> zoneFetchError_;
    SerialExecutor executor_{"app.quillet.Quillet.sync-engine-adapter"};
};

}  // namespace quillet
