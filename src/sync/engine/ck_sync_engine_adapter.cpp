/*
 * Turns requests about the zone, its records and the account into work for an engine that is made
 * on first need, and turns the engine's events back into delegate calls. A request hops onto the
 * serial executor, puts its change into the engine's state or awaits a fetch or send; while it is
 * suspended there, the bridge delivers events to handleEvent on the same executor. Errors that
 * come as events instead of exceptions are left in zoneOperationError_ and zoneFetchError_, which
 * a request clears before its call and reads after it. setDelegate has to run before events can
 * arrive, because it fills the bridge's weak pointer.
 */
#include "sync/engine/ck_sync_engine_adapter.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/base64.h"
#include "foundation/text/unicode.h"
#include "sync/records/sync_payload_codec.h"

namespace quillet {

namespace {

using Event = CKSyncEngineEvent;
using PendingDatabaseChange = CKSyncEngineState::PendingDatabaseChange;
using PendingRecordZoneChange = CKSyncEngineState::PendingRecordZoneChange;
using Code = CKError::Code;

constexpr std::int64_t code(Code c) { return static_cast<std::int64_t>(c); }

// Callers turn these two codes into SyncEngineError::accountUnavailable. Any other CKError keeps
// its type, so a network failure during a fetch reaches the caller as it was thrown.
bool isAccountFailure(const CKError& error) {
    return error.ckCode() == Code::notAuthenticated || error.ckCode() == Code::accountTemporarilyUnavailable;
}

}  // namespace

// ---- Construction and state ---------------------------------------------------------------

CKSyncEngineAdapter::CKSyncEngineAdapter(std::optional<Bytes> stateData, CKContainer container)
    : container_(std::move(container)) {
    if (stateData) stateSerialization_ = decodeState(*stateData);
}

std::shared_ptr<CKSyncEngineAdapter> CKSyncEngineAdapter::make(std::optional<Bytes> stateData, CKContainer container) {
    // The adapter has to be owned by a shared_ptr: setDelegate calls weak_from_this(), which gives
    // an empty pointer otherwise, and the bridge would then drop every event.
    return std::make_shared<CKSyncEngineAdapter>(std::move(stateData), std::move(container));
}

Bytes CKSyncEngineAdapter::encodeState(const CKSyncEngineState::Serialization& serialization) {
    // The state is arbitrary bytes, while dump() throws on strings that are not valid UTF-8, so it
    // travels as base64. The two bytes {} become {"data":"e30="}.
    const std::string text = nlohmann::json{{"data", base64Encoded(serialization.data)}}.dump();
    return Bytes(text.begin(), text.end());
}

std::optional<CKSyncEngineState::Serialization> CKSyncEngineAdapter::decodeState(const Bytes& stateData) {
    // The last two arguments mean no callback and no exceptions: text that is not JSON gives a
    // discarded value, which is no object and leaves at the next line, as an array or a number
    // does.
    const auto json = nlohmann::json::parse(stateData.begin(), stateData.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto data = json.find("data");
    if (data == json.end() || !data->is_string()) return std::nullopt;
    // Only the base64 layer is checked here. Bytes that decode but are no state the engine knows
    // still come back as a Serialization and are handed to the engine.
    auto bytes = base64Decoded(data->get<std::string>());
    if (!bytes) return std::nullopt;
    return CKSyncEngineState::Serialization{std::move(*bytes)};
}

// Built on the first call and shared afterwards. handleSentRecordZoneChanges looks here only after
// its own special codes; a code that is in neither place counts as retryable, so adding one here
// turns its failures into lost records.
const std::set<std::int64_t>& CKSyncEngineAdapter::nonRetryableSaveErrorCodes() {
    static const std::set<std::int64_t> codes{code(Code::invalidArguments), code(Code::serverRejectedRequest),
                                              code(Code::referenceViolation), code(Code::permissionFailure)};
    return codes;
}

// An existing engine is kept as it is, so stateSerialization_ is read only at the moment an engine
// is made. Call it on the executor, since engine_ has no lock.
void CKSyncEngineAdapter::ensureEngine() {
    if (engine_) return;
    engine_ = CKSyncEngine::make(
        CKSyncEngine::Configuration{container_.privateCloudDatabase(), stateSerialization_, bridge_, false});
}

// A name is enough to identify a record because one zone holds them all. Order and repeats of the
// input are kept.
std::vector<CKRecord::ID> CKSyncEngineAdapter::recordIDs(const std::vector<std::string>& recordNames) const {
    std::vector<CKRecord::ID> ids;
    ids.reserve(recordNames.size());
    for (const std::string& name : recordNames) ids.push_back(CKRecord::ID{name, zoneID_});
    return ids;
}

// ---- Operations ---------------------------------------------------------------------------

Task<void> CKSyncEngineAdapter::setDelegate(std::weak_ptr<CloudSyncEngineDelegate> delegate) {
    co_await on(executor_);
    delegate_ = std::move(delegate);
    // Linked before ensureEngine, so that an engine made here finds its adapter from the first
    // event on. The constructor could not do this, as weak_from_this() is still empty there.
    // Calling setDelegate again swaps the delegate and keeps the engine.
    bridge_->adapter = weak_from_this();
    ensureEngine();
}

Task<void> CKSyncEngineAdapter::detach() {
    co_await on(executor_);
    // Gives up only this reference: a request that is awaiting the engine holds its own copy until
    // it ends. The saved state stays, so a later fetch or send would make a new engine from it.
    engine_.reset();
    delegate_.reset();
}

// Common body of ensureZone and deleteZone. A failure can show in two ways, as an exception from
// sendChanges or as zoneOperationError_, set by handleEvent while the send is awaited, and both
// are checked after the send.
Task<void> CKSyncEngineAdapter::runZoneOperation(PendingDatabaseChange change) {
    co_await on(executor_);
    ensureEngine();
    zoneOperationError_.reset();
    // The copy keeps the engine alive over the await, during which detach() or fetchAllRecords()
    // may reset engine_. It also makes sure that the change is removed from the same state it was
    // added to.
    auto engine = engine_;
    engine->state().add(std::vector{change});
    bool accountFailed = false;
    // Exceptions are held back instead of leaving from the handler, because the pending change has
    // to be removed first on each failing path.
    std::exception_ptr failure;
    try {
        auto sending = engine->sendChanges();
        co_await std::move(sending);
    } catch (const CKError& error) {
        if (isAccountFailure(error)) {
            accountFailed = true;
        } else {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed operation ends here: left pending, a removal the caller saw fail would delete the
    // zone at some later send.
    if (accountFailed || failure || zoneOperationError_) engine->state().remove(std::vector{change});
    // What the send itself threw goes before an error reported by an event. Only the latter is
    // wrapped, with its text, as zoneOperationFailed.
    if (failure) std::rethrow_exception(failure);
    if (accountFailed) throw SyncEngineError::accountUnavailable();
    if (zoneOperationError_) throw SyncEngineError::zoneOperationFailed(zoneOperationError_->localizedDescription());
}

Task<void> CKSyncEngineAdapter::ensureZone() {
    auto operation = runZoneOperation(PendingDatabaseChange::saveZone(CKRecordZone(zoneID_.zoneName)));
    co_await std::move(operation);
}

Task<void> CKSyncEngineAdapter::deleteZone() {
    auto operation = runZoneOperation(PendingDatabaseChange::deleteZone(zoneID_));
    co_await std::move(operation);
}

// There are three outcomes: accountUnavailable is thrown when there is no usable account, none is
// returned for any other status that is not available, and else the name. Errors thrown by the two
// container calls pass through as they are.
Task<std::optional<std::string>> CKSyncEngineAdapter::currentUserRecordName() {
    co_await on(executor_);
    auto asking = container_.accountStatus();
    const CKAccountStatus status = co_await std::move(asking);
    if (status == CKAccountStatus::restricted || status == CKAccountStatus::noAccount) {
        throw SyncEngineError::accountUnavailable();
    }
    if (status != CKAccountStatus::available) co_return std::nullopt;
    auto user = container_.userRecordID();
    const CKRecord::ID id = co_await std::move(user);
    co_return id.recordName;
}

Task<void> CKSyncEngineAdapter::addPendingSaves(std::vector<std::string> recordNames) {
    co_await on(executor_);
    // Without an engine there is no pending list, so the names are dropped and not kept for later.
    // A setDelegate, fetch or send must have made the engine before.
    if (!engine_) co_return;
    std::vector<PendingRecordZoneChange> changes;
    for (auto& id : recordIDs(recordNames)) changes.push_back(PendingRecordZoneChange::saveRecord(std::move(id)));
    engine_->state().add(changes);
}

// Only queues the deletes. The delegate hears of them through didDeleteRecords, once a send has
// reported their outcome.
Task<void> CKSyncEngineAdapter::addPendingDeletes(std::vector<std::string> recordNames) {
    co_await on(executor_);
    if (!engine_) co_return;
    std::vector<PendingRecordZoneChange> changes;
    for (auto& id : recordIDs(recordNames)) changes.push_back(PendingRecordZoneChange::deleteRecord(std::move(id)));
    engine_->state().add(changes);
}

Task<void> CKSyncEngineAdapter::fetchChanges() {
    co_await on(executor_);
    ensureEngine();
    auto engine = engine_;
    bool accountFailed = false;
    zoneFetchError_.reset();
    try {
        auto fetching = engine->fetchChanges();
        co_await std::move(fetching);
        // Thrown inside the try so that an error reported by an event is sorted like a thrown one:
        // notAuthenticated becomes accountUnavailable, networkFailure leaves as a CKError.
        if (zoneFetchError_) throw *zoneFetchError_;
    } catch (const CKError& error) {
        if (!isAccountFailure(error)) throw;
        accountFailed = true;
    }
    if (accountFailed) throw SyncEngineError::accountUnavailable();
}

// Failures of single records that arrive as events go to the delegate and not to this caller, who
// sees only what the engine's send throws.
Task<void> CKSyncEngineAdapter::sendChanges() {
    co_await on(executor_);
    ensureEngine();
    auto engine = engine_;
    bool accountFailed = false;
    try {
        auto sending = engine->sendChanges();
        co_await std::move(sending);
    } catch (const CKError& error) {
        if (!isAccountFailure(error)) throw;
        accountFailed = true;
    }
    if (accountFailed) throw SyncEngineError::accountUnavailable();
}

// Lists the zone by reading it from its start with a new engine. The records also go to the
// delegate as in a plain fetch, so the manager gets their envelopes besides the names returned
// here.
Task<std::vector<std::string>> CKSyncEngineAdapter::fetchAllRecords() {
    co_await on(executor_);
    // Refused before anything is reset. With the bridge not linked, the events would be dropped,
    // the listing would come back empty and the saved state would be gone.
    if (!bridge_->adapter.lock()) throw SyncEngineError::zoneOperationFailed(kFetchAllBeforeDelegate);
    fullFetchCollector_ = std::set<std::string>();
    // Both have to go before ensureEngine: with the engine left it would return at once, and with
    // the state left the new engine would carry on from its token and report only newer records.
    stateSerialization_.reset();
    engine_.reset();
    ensureEngine();
    auto engine = engine_;
    bool accountFailed = false;
    zoneFetchError_.reset();
    try {
        auto fetching = engine->fetchChanges();
        co_await std::move(fetching);
        // A listing of a zone that was not read to its end is no listing.
        if (zoneFetchError_) throw *zoneFetchError_;
    } catch (const CKError& error) {
        // Cleared on the failing paths too, or a later plain fetch would go on collecting names.
        fullFetchCollector_.reset();
        if (!isAccountFailure(error)) throw;
        accountFailed = true;
    } catch (...) {
        fullFetchCollector_.reset();
        throw;
    }
    // As every other request: the manager pauses for the account instead of an error.
    if (accountFailed) throw SyncEngineError::accountUnavailable();
    std::vector<std::string> names;
    if (fullFetchCollector_) names.assign(fullFetchCollector_->begin(), fullFetchCollector_->end());
    fullFetchCollector_.reset();
    co_return names;
}

// ---- Bridge and record provider -----------------------------------------------------------

Task<void> CKSyncEngineAdapter::DelegateBridge::handleEvent(CKSyncEngineEvent event, CKSyncEngine&) {
    // The locked pointer stays in the coroutine until the event is handled, so the adapter cannot
    // be destroyed halfway through.
    auto target = adapter.lock();
    if (!target) co_return;
    auto handling = target->handleEvent(std::move(event));
    co_await std::move(handling);
}

Task<std::optional<CKSyncEngineRecordZoneChangeBatch>> CKSyncEngineAdapter::DelegateBridge::nextRecordZoneChangeBatch(
    CKSyncEngineSendChangesContext context, CKSyncEngine& engine) {
    auto target = adapter.lock();
    if (!target) co_return std::nullopt;
    std::vector<PendingRecordZoneChange> changes;
    // Changes outside the scope of this send are not offered and stay pending.
    for (const auto& change : engine.state().pendingRecordZoneChanges()) {
        if (context.scope.contains(change.recordID)) changes.push_back(change);
    }
    // The provider gets a weak pointer, and the strong one is let go before the await, so that
    // neither keeps the adapter alive while the engine builds its batch.
    std::weak_ptr<CKSyncEngineAdapter> weak = target;
    target.reset();
    CKSyncEngineRecordZoneChangeBatch::RecordProvider provider = [weak](CKRecord::ID id) {
        return CKSyncEngineAdapter::provideRecord(weak, std::move(id));
    };
    auto making = CKSyncEngineRecordZoneChangeBatch::make(std::move(changes), std::move(provider));
    co_return co_await std::move(making);
}

// Fetches the envelope at the time the engine asks for it. The pending list holds only record IDs,
// so what is uploaded is what the delegate has now, not what it had when the save was queued.
Task<std::optional<CKRecord>> CKSyncEngineAdapter::provideRecord(std::weak_ptr<CKSyncEngineAdapter> weak,
                                                                 CKRecord::ID id) {
    auto self = weak.lock();
    if (!self) co_return std::nullopt;
    co_await on(self->executor_);
    std::optional<SyncEnvelope> envelope;
    if (auto delegate = self->delegate_.lock()) {
        auto asking = delegate->envelopeToSave(id.recordName);
        envelope = co_await std::move(asking);
    }
    if (envelope) co_return SyncPayloadCodec::makeRecord(*envelope, self->zoneID_);
    // With no envelope, or no delegate to ask, there is nothing to upload. The save leaves the
    // pending list, or the engine would ask for it again at the next send.
    if (self->engine_) self->engine_->state().remove(std::vector{PendingRecordZoneChange::saveRecord(id)});
    co_return std::nullopt;
}

// ---- Events -------------------------------------------------------------------------------

Task<void> CKSyncEngineAdapter::handleEvent(CKSyncEngineEvent event) {
    // This hop gets through although a fetch or send may still be under way: that request is
    // suspended in its await and leaves the executor free.
    co_await on(executor_);
    if (auto* update = std::get_if<Event::StateUpdate>(&event.kind)) {
        // Kept here besides being handed out, so that an engine made later by this adapter starts
        // from the newest state even if no delegate took the bytes.
        stateSerialization_ = update->stateSerialization;
        Bytes data = encodeState(update->stateSerialization);
        if (auto delegate = delegate_.lock()) {
            auto told = delegate->engineStateDidUpdate(std::move(data));
            co_await std::move(told);
        }
    } else if (auto* change = std::get_if<Event::AccountChange>(&event.kind)) {
        using ChangeType = Event::AccountChange::ChangeType;
        auto delegate = delegate_.lock();
        if (!delegate) co_return;
        // A change that is no sign-out and names no current user is passed over, since there is no
        // record name to report.
        if (change->changeType == ChangeType::signOut) {
            auto told = delegate->accountDidSignOut();
            co_await std::move(told);
        } else if (change->currentUser) {
            auto told = delegate->accountDidChange(change->currentUser->recordName);
            co_await std::move(told);
        }
    } else if (auto* database = std::get_if<Event::FetchedDatabaseChanges>(&event.kind)) {
        for (const CKSyncEngineZoneDeletion& deletion : database->deletions) {
            if (deletion.zoneID != zoneID_) continue;
            auto delegate = delegate_.lock();
            if (!delegate) continue;
            // A reset of the encrypted data is told as a lost zone, without record names because
            // it concerns the zone as a whole. Any other reason counts as a plain deletion.
            if (deletion.reason == CKSyncEngineZoneDeletion::Reason::encryptedDataReset) {
                std::vector<std::string> none;
                auto told = delegate->handleSyncFailure(SyncFailure::zoneLost(true), std::move(none));
                co_await std::move(told);
            } else {
                auto told = delegate->cloudZoneWasDeleted();
                co_await std::move(told);
            }
        }
    } else if (auto* fetched = std::get_if<Event::FetchedRecordZoneChanges>(&event.kind)) {
        std::vector<SyncEnvelope> envelopes;
        for (const CKRecord& record : fetched->modifications) {
            // Collected before the record is decoded: one without a usable envelope still exists
            // in the zone, so a full listing must name it.
            if (fullFetchCollector_) fullFetchCollector_->insert(record.recordID().recordName);
            auto envelope = SyncPayloadCodec::makeEnvelope(record);
            if (!envelope) {
                // The name comes from the cloud, so its control characters are escaped before it
                // enters the log. One bad record is skipped and the rest of the batch still goes
                // on.
                Log::log(LogLevel::error, [&] {
                    return "Sync: fetched record " + unicode::escapingControls(record.recordID().recordName) +
                           " is missing envelope fields";
                });
                continue;
            }
            envelopes.push_back(std::move(*envelope));
        }
        std::vector<std::string> deleted;
        for (const auto& deletion : fetched->deletions) deleted.push_back(deletion.recordID.recordName);
        if (auto delegate = delegate_.lock()) {
            auto told = delegate->didFetchRecordZoneChanges(std::move(envelopes), std::move(deleted));
            co_await std::move(told);
        }
    } else if (auto* zoneFetched = std::get_if<Event::DidFetchRecordZoneChanges>(&event.kind)) {
        // The first error of a fetch is kept, later ones do not replace it. It is not thrown here,
        // because the waiting request reads it once the engine's call returns.
        if (zoneFetched->zoneID == zoneID_ && zoneFetched->error && !zoneFetchError_) {
            zoneFetchError_ = zoneFetched->error;
        }
        // Checked apart from the error, as one event may carry both.
        if (zoneFetched->zoneID == zoneID_ && zoneFetched->changeTokenExpired) {
            if (auto delegate = delegate_.lock()) {
                auto told = delegate->changeTokenExpired();
                co_await std::move(told);
            }
        }
    } else if (auto* sentZones = std::get_if<Event::SentDatabaseChanges>(&event.kind)) {
        // Failures of other zones are ignored. What is stored here is thrown by runZoneOperation
        // after its send.
        for (const auto& [zoneID, error] : sentZones->failedZoneDeletes) {
            if (zoneID == zoneID_) zoneOperationError_ = error;
        }
        for (const auto& [zone, error] : sentZones->failedZoneSaves) {
            if (zone.zoneID == zoneID_) zoneOperationError_ = error;
        }
    } else if (auto* sentRecords = std::get_if<Event::SentRecordZoneChanges>(&event.kind)) {
        auto handling = handleSentRecordZoneChanges(std::move(*sentRecords));
        co_await std::move(handling);
    }
    // The will/did events and any later kind: nothing.
}

// Sorts the results of a send into groups and tells the delegate in a fixed order: saved,
// conflicts, lost, quota, retryable, deleted. Each failed save lands in exactly one group. The
// delegate is locked anew for each call, since it may have gone away during the await before.
Task<void> CKSyncEngineAdapter::handleSentRecordZoneChanges(CKSyncEngineEvent::SentRecordZoneChanges event) {
    co_await on(executor_);
    if (!event.savedRecords.empty()) {
        std::vector<SyncEnvelope> saved;
        for (const CKRecord& record : event.savedRecords) {
            if (auto envelope = SyncPayloadCodec::makeEnvelope(record)) saved.push_back(std::move(*envelope));
        }
        if (auto delegate = delegate_.lock()) {
            auto told = delegate->didSaveRecords(std::move(saved));
            co_await std::move(told);
        }
    }

    std::vector<std::string> lost;
    std::vector<std::string> quota;
    std::vector<std::string> retry;
    std::vector<std::pair<std::string, SyncEnvelope>> conflicts;
    bool reset = false;
    bool zoneMissing = false;
    for (const auto& failed : event.failedRecordSaves) {
        const std::string& name = failed.record.recordID().recordName;
        const std::int64_t errorCode = failed.error.code();
        if (errorCode == code(Code::zoneNotFound)) {
            lost.push_back(name);
            (failed.error.userDidResetEncryptedData() ? reset : zoneMissing) = true;
        } else if (errorCode == code(Code::quotaExceeded)) {
            quota.push_back(name);
        } else if (errorCode == code(Code::serverRecordChanged)) {
            std::optional<SyncEnvelope> server;
            // A conflict can be resolved only with the server's envelope. If the error has no
            // server record, or one that does not decode, the save counts as lost.
            if (failed.error.serverRecord()) server = SyncPayloadCodec::makeEnvelope(*failed.error.serverRecord());
            if (server) {
                conflicts.emplace_back(name, std::move(*server));
            } else {
                lost.push_back(name);
            }
        } else if (nonRetryableSaveErrorCodes().contains(errorCode)) {
            lost.push_back(name);
        } else {
            Log::log(LogLevel::info, [&] {
                return "Sync: retryable save failure for " + unicode::escapingControls(name) + ": " +
                       std::to_string(errorCode);
            });
            retry.push_back(name);
        }
    }
    // A lambda's captures live in the closure and not in the coroutine's frame, so this must stay
    // a named local that outlives the tasks it returns.
    const auto tell = [this](SyncFailure failure, std::vector<std::string> names) -> Task<void> {
        auto delegate = delegate_.lock();
        if (!delegate) co_return;
        auto told = delegate->handleSyncFailure(std::move(failure), std::move(names));
        co_await std::move(told);
    };
    if (!conflicts.empty()) {
        if (auto delegate = delegate_.lock()) {
            auto told = delegate->resolveServerRecordConflicts(std::move(conflicts));
            co_await std::move(told);
        }
    }
    // One call covers all lost names, under the gravest cause. Suppose three saves fail, with
    // invalidArguments, with zoneNotFound, and with zoneNotFound after a reset: the delegate gets
    // zoneLost(true) once, with all three names.
    if (reset || zoneMissing || !lost.empty()) {
        SyncFailure failure = reset         ? SyncFailure::zoneLost(true)
                              : zoneMissing ? SyncFailure::zoneLost(false)
                                            : SyncFailure::permanent("record save failed");
        auto told = tell(std::move(failure), std::move(lost));
        co_await std::move(told);
    }
    if (!quota.empty()) {
        auto told = tell(SyncFailure::quotaExceeded(), std::move(quota));
        co_await std::move(told);
    }
    if (!retry.empty()) {
        auto told = tell(SyncFailure::retryable(), std::move(retry));
        co_await std::move(told);
    }

    std::vector<std::string> deleted;
    for (const auto& id : event.deletedRecordIDs) deleted.push_back(id.recordName);
    for (const auto& [id, error] : event.failedRecordDeletes) {
        // The server does not know the record, which is what the delete was meant to achieve, so
        // it counts as deleted.
        if (error.code() == code(Code::unknownItem)) deleted.push_back(id.recordName);
    }
    if (!deleted.empty()) {
        if (auto delegate = delegate_.lock()) {
            auto told = delegate->didDeleteRecords(std::move(deleted));
            co_await std::move(told);
        }
    }
}

}  // namespace quillet
