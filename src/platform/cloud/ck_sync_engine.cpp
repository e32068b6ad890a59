/*
 * Keeps a queue of unsent zone and record changes, along with the tokens that mark how far
 * fetching has come, and moves both forward against the cloud database. A fetch and a send both
 * begin by checking the signed-in account, then report to the delegate through awaited events.
 * Fetching lists the changed zones and reads them page by page; sending pushes zone changes first,
 * then asks the delegate for record batches and cuts them to request size. Sent changes leave
 * state_ before their event goes out, so a handler may queue them again. The delegate is handed
 * the serialized state, from which a later engine can resume.
 */
#include "platform/cloud/ck_sync_engine.h"

#include <algorithm>
#include <deque>
#include <nlohmann/json.hpp>

namespace quillet {

namespace {

using json = nlohmann::json;
using PendingDatabaseChange = CKSyncEngineState::PendingDatabaseChange;
using PendingRecordZoneChange = CKSyncEngineState::PendingRecordZoneChange;

constexpr int kStateVersion = 1;

CKRecord::ID userRecord(const std::string& recordName) {
    return CKRecord::ID{recordName, CKRecordZone::ID{"_defaultZone", CKCurrentUserDefaultName}};
}

CKSyncEngineZoneDeletion::Reason reasonOf(cloud::ZoneDeletionReason reason) {
    switch (reason) {
        case cloud::ZoneDeletionReason::deleted:
            return CKSyncEngineZoneDeletion::Reason::deleted;
        case cloud::ZoneDeletionReason::purged:
            return CKSyncEngineZoneDeletion::Reason::purged;
        case cloud::ZoneDeletionReason::encryptedDataReset:
            return CKSyncEngineZoneDeletion::Reason::encryptedDataReset;
    }
    // Reached only by a value outside the three enumerators, which is then reported as a plain
    // deletion.
    return CKSyncEngineZoneDeletion::Reason::deleted;
}

// What a send leaves pending: with the store's rule on, a change that failed with a code worth
// retrying stays. A conflict is not among them: the delegate resolves it and queues it again.
bool isRetryable(std::int64_t code) {
    using Code = CKError::Code;
    // The code arrives as a plain integer; a number that matches none of the cases below falls to
    // the default and is not retried.
    switch (static_cast<Code>(code)) {
        case Code::networkUnavailable:
        case Code::networkFailure:
        case Code::serviceUnavailable:
        case Code::requestRateLimited:
        case Code::zoneBusy:
        case Code::accountTemporarilyUnavailable:
            return true;
        default:
            return false;
    }
}

json zoneJSON(const CKRecordZone::ID& zone) { return {{"zone", zone.zoneName}, {"owner", zone.ownerName}}; }

// The contains tests must come before the lookups: on a const json, operator[] with a missing key
// is undefined behaviour rather than an error to catch.
std::optional<CKRecordZone::ID> zoneFrom(const json& j) {
    if (!j.is_object() || !j.contains("zone") || !j["zone"].is_string() || !j.contains("owner") ||
        !j["owner"].is_string()) {
        return std::nullopt;
    }
    return CKRecordZone::ID{j["zone"].get<std::string>(), j["owner"].get<std::string>()};
}

// Events are built by a call, never braced into a coroutine's parameter: GCC 12 destroys such
// temporaries twice.
template <class Kind>
CKSyncEngineEvent asEvent(Kind kind) {
    return CKSyncEngineEvent{std::move(kind)};
}

// What a save counts against the store's request limit: its type, its name and its values.
std::int64_t requestBytes(const cloud::RecordValue& record) {
    // Counted in bytes, with the zone and the JSON or wire overhead left out. A type "Note" (4), a
    // name "a1" (2) and one value "body" (4) of 100 sealed bytes make 110.
    auto size = static_cast<std::int64_t>(record.recordType.size() + record.recordID.recordName.size());
    for (const auto& [name, value] : record.sealedValues) size += static_cast<std::int64_t>(name.size() + value.size());
    return size;
}

// Null when the reply is of another kind. The pointer looks into the reply, so the reply must
// outlive it.
const cloud::ModifyRecordsReply* modifyRecordsReply(const cloud::CloudReply& reply) {
    return std::get_if<cloud::ModifyRecordsReply>(&reply.body);
}

}  // namespace

// ---- State --------------------------------------------------------------------------------

void CKSyncEngineState::add(const std::vector<PendingDatabaseChange>& changes) {
    // The queue keeps the order of first arrival and holds no equal entries. The search runs
    // against the growing queue, so a change repeated within one call is also added once.
    for (const auto& change : changes) {
        if (std::find(database_.begin(), database_.end(), change) == database_.end()) database_.push_back(change);
    }
}

void CKSyncEngineState::add(const std::vector<PendingRecordZoneChange>& changes) {
    for (const auto& change : changes) {
        if (std::find(records_.begin(), records_.end(), change) == records_.end()) records_.push_back(change);
    }
}

void CKSyncEngineState::remove(const std::vector<PendingDatabaseChange>& changes) {
    // Matches by equality, not by position, so entries queued since the caller took its copy are
    // left alone, and a change that is no longer queued is ignored.
    std::erase_if(database_, [&](const PendingDatabaseChange& c) {
        return std::find(changes.begin(), changes.end(), c) != changes.end();
    });
}

void CKSyncEngineState::remove(const std::vector<PendingRecordZoneChange>& changes) {
    std::erase_if(records_, [&](const PendingRecordZoneChange& c) {
        return std::find(changes.begin(), changes.end(), c) != changes.end();
    });
}

// ---- Batch --------------------------------------------------------------------------------

Task<CKSyncEngineRecordZoneChangeBatch> CKSyncEngineRecordZoneChangeBatch::make(
    std::vector<PendingRecordZoneChange> pendingChanges, RecordProvider recordProvider) {
    // Goes through the changes in order and waits for each record before asking for the next, so
    // the provider never has two requests of one batch open at once.
    CKSyncEngineRecordZoneChangeBatch batch;
    for (const PendingRecordZoneChange& change : pendingChanges) {
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            batch.recordIDsToDelete.push_back(change.recordID);
            continue;
        }
        auto provided = recordProvider(change.recordID);
        std::optional<CKRecord> record = co_await std::move(provided);
        if (record) {
            batch.recordsToSave.push_back(std::move(*record));
        } else {
            // A save whose record is gone is listed apart instead of being dropped here:
            // sendChanges uses this list to take the save off the queue.
            batch.savesWithoutRecord.push_back(change.recordID);
        }
    }
    co_return batch;
}

// ---- Serialization ------------------------------------------------------------------------

CKSyncEngineState::Serialization CKSyncEngine::serialization() const {
    // Must stay in step with decodeState, which refuses the whole state on a mismatch. The
    // account, signedOut, databaseToken and tokensLost keys are written only when there is
    // something to say, and the decoder accepts their absence; the other three lists are written
    // even when empty, because it requires them.
    json j = {{"version", kStateVersion}};
    if (state_.account_) j["account"] = *state_.account_;
    if (state_.signedOut_) j["signedOut"] = true;
    if (state_.databaseToken_) j["databaseToken"] = *state_.databaseToken_;
    json tokens = json::array();
    // Written as an array of objects because a zone is a pair of name and owner, which cannot
    // serve as a JSON key.
    for (const auto& [zone, token] : state_.zoneTokens_) {
        json entry = zoneJSON(zone);
        entry["token"] = token;
        tokens.push_back(entry);
    }
    j["zoneTokens"] = tokens;
    if (!state_.tokensLost_.empty()) {
        json lost = json::array();
        for (const auto& zone : state_.tokensLost_) lost.push_back(zoneJSON(zone));
        j["tokensLost"] = lost;
    }
    json database = json::array();
    for (const auto& change : state_.database_) {
        json entry = zoneJSON(change.zoneID);
        entry["kind"] = change.kind == PendingDatabaseChange::Kind::saveZone ? "saveZone" : "deleteZone";
        database.push_back(entry);
    }
    j["pendingDatabaseChanges"] = database;
    json records = json::array();
    for (const auto& change : state_.records_) {
        json entry = zoneJSON(change.recordID.zoneID);
        entry["name"] = change.recordID.recordName;
        entry["kind"] = change.kind == PendingRecordZoneChange::Kind::saveRecord ? "saveRecord" : "deleteRecord";
        records.push_back(entry);
    }
    j["pendingRecordZoneChanges"] = records;
    const std::string text = j.dump();
    return State::Serialization{Bytes(text.begin(), text.end())};
}

// All or nothing: the first missing or mistyped field gives none, so the engine never resumes from
// half a queue or a partial set of tokens. Unknown keys are ignored.
std::optional<CKSyncEngineState> CKSyncEngine::decodeState(const State::Serialization& serialization) {
    // Parsing with exceptions off turns damaged bytes into a discarded value, which fails the
    // object test below.
    const json j = json::parse(serialization.data.begin(), serialization.data.end(), nullptr, false);
    if (!j.is_object() || !j.contains("version") || !j["version"].is_number_integer() ||
        j["version"].get<int>() != kStateVersion) {
        return std::nullopt;
    }
    State state;
    if (j.contains("account")) {
        if (!j["account"].is_string()) return std::nullopt;
        state.account_ = j["account"].get<std::string>();
    }
    if (j.contains("signedOut")) {
        if (!j["signedOut"].is_boolean()) return std::nullopt;
        state.signedOut_ = j["signedOut"].get<bool>();
    }
    if (j.contains("databaseToken")) {
        if (!j["databaseToken"].is_string()) return std::nullopt;
        state.databaseToken_ = j["databaseToken"].get<std::string>();
    }
    // Checked together up front, so the loops below can index these keys on the const json without
    // testing again.
    for (const char* key : {"zoneTokens", "pendingDatabaseChanges", "pendingRecordZoneChanges"}) {
        if (!j.contains(key) || !j[key].is_array()) return std::nullopt;
    }
    for (const json& entry : j["zoneTokens"]) {
        auto zone = zoneFrom(entry);
        if (!zone || !entry.contains("token") || !entry["token"].is_string()) return std::nullopt;
        // Should a zone appear twice, the later token wins.
        state.zoneTokens_[*zone] = entry["token"].get<std::string>();
    }
    if (j.contains("tokensLost")) {
        if (!j["tokensLost"].is_array()) return std::nullopt;
        for (const json& entry : j["tokensLost"]) {
            auto zone = zoneFrom(entry);
            if (!zone) return std::nullopt;
            state.tokensLost_.insert(*zone);
        }
    }
    for (const json& entry : j["pendingDatabaseChanges"]) {
        auto zone = zoneFrom(entry);
        if (!zone || !entry.contains("kind") || !entry["kind"].is_string()) return std::nullopt;
        const std::string kind = entry["kind"].get<std::string>();
        if (kind != "saveZone" && kind != "deleteZone") return std::nullopt;
        // Going through add, rather than filling the queue directly, folds repeated entries in the
        // stored data into one.
        state.add({PendingDatabaseChange{
            kind == "saveZone" ? PendingDatabaseChange::Kind::saveZone : PendingDatabaseChange::Kind::deleteZone,
            *zone}});
    }
    for (const json& entry : j["pendingRecordZoneChanges"]) {
        auto zone = zoneFrom(entry);
        if (!zone || !entry.contains("kind") || !entry["kind"].is_string() || !entry.contains("name") ||
            !entry["name"].is_string()) {
            return std::nullopt;
        }
        const std::string kind = entry["kind"].get<std::string>();
        if (kind != "saveRecord" && kind != "deleteRecord") return std::nullopt;
        state.add({PendingRecordZoneChange{kind == "saveRecord" ? PendingRecordZoneChange::Kind::saveRecord
                                                                : PendingRecordZoneChange::Kind::deleteRecord,
                                           CKRecord::ID{entry["name"].get<std::string>(), *zone}}});
    }
    return state;
}

// ---- Engine -------------------------------------------------------------------------------

CKSyncEngine::CKSyncEngine(Configuration configuration) : configuration_(std::move(configuration)) {
    // A state that does not decode is not an error here: state_ stays as it was built, and the
    // engine starts without the stored tokens and queue.
    if (configuration_.stateSerialization) {
        if (auto decoded = decodeState(*configuration_.stateSerialization)) state_ = std::move(*decoded);
    }
}

// The engine has to be owned by a shared_ptr, since checkAccount, fetchChanges and sendChanges
// call shared_from_this, which throws std::bad_weak_ptr on an object that has no such owner.
std::shared_ptr<CKSyncEngine> CKSyncEngine::make(Configuration configuration) {
    return std::make_shared<CKSyncEngine>(std::move(configuration));
}

Task<void> CKSyncEngine::deliver(Event event) {
    // The configuration holds the delegate weakly. The locked pointer lives in this coroutine
    // until the handler has finished, so the delegate cannot go away in the middle of an event;
    // once it is gone, events are dropped without an error.
    auto delegate = configuration_.delegate.lock();
    if (!delegate) co_return;
    auto handling = delegate->handleEvent(std::move(event), *this);
    co_await std::move(handling);
}

Task<void> CKSyncEngine::deliverStateUpdate() {
    // The state is serialized before the handler runs, so the event carries the queue and tokens
    // as they stand at this moment; a change the handler makes shows up in a later update.
    auto update = deliver(asEvent(Event::StateUpdate{serialization()}));
    co_await std::move(update);
}

// Compares the user the service names now with the one in the state, reports a difference, and
// throws unless a user is signed in and the work may go on. Fetching and sending await it before
// anything else, so neither starts for the wrong account.
Task<void> CKSyncEngine::checkAccount() {
    // Keeps the engine alive across the suspensions below, even if the last outside owner lets go
    // meanwhile.
    auto self = shared_from_this();
    CKContainer container("", configuration_.database.device());
    auto asking = container.accountStatus();
    const CKAccountStatus status = co_await std::move(asking);
    std::optional<std::string> current;
    if (status == CKAccountStatus::available) {
        auto user = container.userRecordID();
        current = (co_await std::move(user)).recordName;
    }
    // While signed out, the known user is none although account_ still names the last one. That
    // memory tells a return from a switch: A signs out, and if A comes back the tokens and queue
    // are kept; if B comes instead, the change is also reported as a sign-in, but A's data is
    // cleared.
    const std::optional<std::string> known = state_.signedOut_ ? std::nullopt : state_.account_;
    if (current != known) {
        Event::AccountChange change;
        if (known) change.previousUser = userRecord(*known);
        if (current) change.currentUser = userRecord(*current);
        change.changeType = !known    ? Event::AccountChange::ChangeType::signIn
                            : current ? Event::AccountChange::ChangeType::switchAccounts
                                      : Event::AccountChange::ChangeType::signOut;
        // Another user's tokens and changes mean nothing to this one; the same user signing in
        // again (or an account status back to available) goes on from its tokens.
        const bool otherUser = current && state_.account_ && *state_.account_ != *current;
        // Decided from the old account_, so this has to happen before account_ is overwritten
        // below.
        if (otherUser) {
            state_.databaseToken_.reset();
            state_.zoneTokens_.clear();
            state_.tokensLost_.clear();
            state_.database_.clear();
            state_.records_.clear();
        }
        // A sign-out leaves account_ in place and only raises the flag, for the comparison on the
        // next check.
        if (current) state_.account_ = current;
        state_.signedOut_ = !current;
        auto reported = deliver(asEvent(std::move(change)));
        co_await std::move(reported);
        auto updated = deliverStateUpdate();
        co_await std::move(updated);
        // Nothing of the request goes on against another user's database: the caller asks
        // again, knowing of the change.
        if (otherUser) throw CKError(CKError::Code::notAuthenticated, "the signed-in account changed");
    }
    // Runs whether or not the sign-out was news: with no user there is nothing to fetch or send.
    // The temporary code is kept distinct because isRetryable counts it among the passing
    // failures, which notAuthenticated is not.
    if (!current) {
        throw CKError(status == CKAccountStatus::temporarilyUnavailable ? CKError::Code::accountTemporarilyUnavailable
                                                                        : CKError::Code::notAuthenticated);
    }
}

// Asks for the changed zones since the database token, reports them, then reads each one through
// fetchZone. A failing zone does not stop the others; its error is thrown at the very end.
Task<void> CKSyncEngine::fetchChanges() {
    auto self = shared_from_this();
    auto account = checkAccount();
    co_await std::move(account);
    auto willFetch = deliver(asEvent(Event::WillFetchChanges{}));
    co_await std::move(willFetch);

    // Left empty to signal an expired token. C++ forbids co_await inside a catch handler, so the
    // second request has to wait until the try block is over.
    std::optional<cloud::CloudReply> answered;
    try {
        cloud::CloudRequest request =
            cloud::DatabaseChangesRequest{configuration_.database.device().name(), state_.databaseToken_};
        auto performing = configuration_.database.perform(std::move(request));
        answered = co_await std::move(performing);
    } catch (const CKError& error) {
        if (error.ckCode() != CKError::Code::changeTokenExpired) throw;
    }
    if (!answered) {
        // A token the store does not know: every zone again, each saying so when read.
        for (const auto& [zone, token] : state_.zoneTokens_) state_.tokensLost_.insert(zone);
        state_.databaseToken_.reset();
        // Clearing comes after the zones were copied to tokensLost_, the only remaining record of
        // which zones had a token.
        state_.zoneTokens_.clear();
        cloud::CloudRequest request = cloud::DatabaseChangesRequest{configuration_.database.device().name(), {}};
        auto performing = configuration_.database.perform(std::move(request));
        answered = co_await std::move(performing);
    }
    const cloud::CloudReply reply = std::move(*answered);
    // Points into reply, which therefore stays a local of this coroutine until the last use of
    // changes, after all the zone fetches.
    const auto* changes = std::get_if<cloud::DatabaseChangesReply>(&reply.body);
    if (!changes) throw CKError(CKError::Code::networkFailure, "unexpected reply");

    Event::FetchedDatabaseChanges fetched;
    for (const auto& zone : changes->modifiedZones) fetched.modifications.push_back(fromWire(zone));
    for (const auto& [zone, reason] : changes->deletedZones) {
        fetched.deletions.push_back({fromWire(zone), reasonOf(reason)});
        // With its token gone, a zone that later returns under the same name and owner is read
        // from the start.
        state_.zoneTokens_.erase(fromWire(zone));
        state_.tokensLost_.erase(fromWire(zone));
    }
    // A listing without a token names every zone: a lost token of a zone gone has nothing to say.
    if (!state_.databaseToken_) {
        // The token tested here is still the one the request was made with, as it only moves on
        // further down. If tokensLost_ holds A and B and the full listing names only A, B is
        // dropped and A stays to be reported by its fetch.
        std::erase_if(state_.tokensLost_, [&](const CKRecordZone::ID& zone) {
            return std::find(fetched.modifications.begin(), fetched.modifications.end(), zone) ==
                   fetched.modifications.end();
        });
    }
    if (!fetched.modifications.empty() || !fetched.deletions.empty()) {
        // Copied, not moved: the loop below still walks fetched.modifications. Reporting first
        // lets the delegate learn of new and deleted zones before any of their records arrive.
        auto reported = deliver(asEvent(fetched));
        co_await std::move(reported);
    }
    std::optional<CKError> zoneFailure;
    for (const CKRecordZone::ID& zone : fetched.modifications) {
        auto zoneFetch = fetchZone(zone);
        std::optional<CKError> failed = co_await std::move(zoneFetch);
        // Only the first failure is kept; the zones after it are still read.
        if (failed && !zoneFailure) zoneFailure = std::move(failed);
    }
    // The database token moves only past zones that were read to their end: a zone that failed
    // is listed as changed again next time.
    if (!zoneFailure) state_.databaseToken_ = changes->token;
    auto updated = deliverStateUpdate();
    co_await std::move(updated);
    auto didFetch = deliver(asEvent(Event::DidFetchChanges{}));
    co_await std::move(didFetch);
    // Thrown only now so that the progress of the zones that succeeded is handed over and the
    // fetch is closed with its event first.
    if (zoneFailure) throw *zoneFailure;
}

// Reads one zone to its end, one page per turn of the loop. A service error is returned instead of
// thrown, so fetchChanges can carry on with the next zone. The zone is taken by value because the
// coroutine may outlive the caller's argument.
Task<std::optional<CKError>> CKSyncEngine::fetchZone(CKRecordZone::ID zoneID) {
    auto willFetch = deliver(asEvent(Event::WillFetchRecordZoneChanges{zoneID}));
    co_await std::move(willFetch);
    std::optional<CKError> failure;
    bool refetched = false;
    while (true) {
        std::optional<cloud::CloudReply> reply;
        try {
            // Looked up anew on each turn, so a page starts from the token the one before it
            // stored. The iterator is used up before the co_await and is not touched after it,
            // when the map may have changed.
            auto token = state_.zoneTokens_.find(zoneID);
            cloud::CloudRequest request = cloud::ZoneChangesRequest{
                configuration_.database.device().name(), toWire(zoneID),
                token == state_.zoneTokens_.end() ? std::nullopt : std::optional(token->second), kMaxRecordsPerFetch};
            auto performing = configuration_.database.perform(std::move(request));
            reply = co_await std::move(performing);
        } catch (const CKError& error) {
            // An expired token: the zone again from scratch, as if never fetched, once.
            if (error.ckCode() == CKError::Code::changeTokenExpired && !refetched) {
                refetched = true;
                state_.zoneTokens_.erase(zoneID);
                state_.tokensLost_.insert(zoneID);
                continue;
            }
            failure = error;
            break;
        }
        const auto* changes = std::get_if<cloud::ZoneChangesReply>(&reply->body);
        // More records than the request allowed counts as a bad reply. Nothing of it is reported
        // and the zone's token stays where it was, so the page can be asked for again.
        if (!changes || changes->modified.size() + changes->deleted.size() > kMaxRecordsPerFetch) {
            failure = CKError(CKError::Code::networkFailure, "unexpected reply");
            break;
        }
        const std::optional<SymmetricKey> key = configuration_.database.valueKey();
        Event::FetchedRecordZoneChanges fetched;
        for (const auto& record : changes->modified)
            fetched.modifications.push_back(CloudRecordSealing::open(record, key));
        for (const auto& [id, type] : changes->deleted) fetched.deletions.push_back({fromWire(id), type});
        state_.zoneTokens_[zoneID] = changes->token;
        const bool more = changes->moreComing;
        auto reported = deliver(asEvent(std::move(fetched)));
        co_await std::move(reported);
        // The update follows the records on purpose. If the run stops between the two events, the
        // last state handed out still has the older token, and the page is fetched again rather
        // than skipped; the delegate may therefore see the same records twice.
        auto updated = deliverStateUpdate();
        co_await std::move(updated);
        if (!more) break;
    }
    // The loss is kept in the state until reported, so a fetch cut short reports it next time.
    const bool tokenLost = state_.tokensLost_.contains(zoneID);
    auto didFetch = deliver(asEvent(Event::DidFetchRecordZoneChanges{zoneID, failure, tokenLost}));
    co_await std::move(didFetch);
    // Forgotten only after the delegate has handled the event. The update that fetchChanges sends
    // after its zones carries the removal.
    state_.tokensLost_.erase(zoneID);
    co_return failure;
}

Task<void> CKSyncEngine::sendDatabaseChanges() {
    // A copy, because the queue can grow during the wait below. Only what is in this copy is
    // removed afterwards; if the request throws, nothing is removed and every change stays
    // pending.
    const std::vector<PendingDatabaseChange> attempted = state_.database_;
    cloud::ModifyZonesRequest request{configuration_.database.device().name(), {}, {}};
    for (const auto& change : attempted) {
        (change.kind == PendingDatabaseChange::Kind::saveZone ? request.saves : request.deletes)
            .push_back(toWire(change.zoneID));
    }
    cloud::CloudRequest wire = std::move(request);
    auto performing = configuration_.database.perform(std::move(wire));
    const cloud::CloudReply reply = co_await std::move(performing);
    const auto* zones = std::get_if<cloud::ModifyZonesReply>(&reply.body);
    if (!zones) throw CKError(CKError::Code::networkFailure, "unexpected reply");
    const std::optional<SymmetricKey> key = configuration_.database.valueKey();
    Event::SentDatabaseChanges sent;
    for (const auto& zone : zones->saved) sent.savedZones.emplace_back(fromWire(zone).zoneName);
    for (const auto& [zone, error] : zones->failedSaves) {
        // The constructor fills in the default owner, so the zone's real owner is set by hand.
        CKRecordZone failed(zone.zoneName);
        failed.zoneID.ownerName = zone.ownerName;
        sent.failedZoneSaves.emplace_back(failed, toCKError(error, key));
    }
    for (const auto& zone : zones->deleted) sent.deletedZoneIDs.push_back(fromWire(zone));
    for (const auto& [zone, error] : zones->failedDeletes)
        sent.failedZoneDeletes.emplace_back(fromWire(zone), toCKError(error, key));
    // Failed changes leave the queue too and live on only in the event. The removal has to come
    // before the event: done after it, it would also wipe out a change the handler had just queued
    // again.
    state_.remove(attempted);
    auto reported = deliver(asEvent(std::move(sent)));
    co_await std::move(reported);
}

// Seals the records, cuts the batch into parts the store accepts and sends them one after another.
// The queue is updated after each part, so if a later part throws, the parts already answered are
// settled and the rest stay pending.
Task<void> CKSyncEngine::sendRecordBatch(RecordZoneChangeBatch batch) {
    const std::optional<SymmetricKey> key = configuration_.database.valueKey();
    // Deletes carry no values and can go without a key. The unchecked *key in the loop below
    // relies on this test.
    if (!key && !batch.recordsToSave.empty()) throw CKError(CKError::Code::notAuthenticated);
    // The batch cut into requests the store takes: by count and by bytes, saves first.
    struct Part {
        std::vector<cloud::RecordValue> saves;
        std::vector<CKRecord::ID> deletes;
        std::size_t size() const { return saves.size() + deletes.size(); }
    };
    std::deque<Part> parts;
    Part current;
    std::int64_t currentBytes = 0;
    // Closes the part being filled. An empty one is not queued, so the last call is harmless for
    // an empty batch and no request goes out with nothing in it.
    const auto cut = [&] {
        if (current.size() > 0) parts.push_back(std::move(current));
        current = Part{};
        currentBytes = 0;
    };
    for (const CKRecord& record : batch.recordsToSave) {
        cloud::RecordValue sealed = CloudRecordSealing::seal(record, *key);
        const std::int64_t bytes = requestBytes(sealed);
        // A record that alone exceeds the byte limit still gets a part of its own, as the byte
        // test applies only to a part with something in it. With a limit of 100, sizes 60, 50 and
        // 120 give three parts, while 60 and 40 share one, since reaching the limit exactly is
        // allowed.
        if (current.size() == kMaxRecordsPerRequest ||
            (current.size() > 0 && currentBytes + bytes > kMaxBytesPerRequest)) {
            cut();
        }
        current.saves.push_back(std::move(sealed));
        currentBytes += bytes;
    }
    // Deletes count towards the number of changes but not the bytes, and may fill up the last part
    // of saves.
    for (const CKRecord::ID& id : batch.recordIDsToDelete) {
        if (current.size() == kMaxRecordsPerRequest) cut();
        current.deletes.push_back(id);
    }
    cut();

    while (!parts.empty()) {
        Part part = std::move(parts.front());
        parts.pop_front();
        // The saves are copied, not moved, because part is needed whole if the store refuses the
        // request and it has to be halved.
        cloud::ModifyRecordsRequest request{configuration_.database.device().name(), part.saves, {}};
        std::vector<PendingRecordZoneChange> attempted;
        for (const auto& save : part.saves)
            attempted.push_back(PendingRecordZoneChange::saveRecord(fromWire(save.recordID)));
        for (const CKRecord::ID& id : part.deletes) {
            request.deletes.push_back(toWire(id));
            attempted.push_back(PendingRecordZoneChange::deleteRecord(id));
        }
        // Counted before the move below, which leaves the request's lists in an unspecified state.
        const std::size_t sentCount = request.saves.size() + request.deletes.size();
        cloud::CloudRequest wire = std::move(request);
        std::optional<cloud::CloudReply> answered;
        try {
            auto performing = configuration_.database.perform(std::move(wire));
            answered = co_await std::move(performing);
        } catch (const CKError& error) {
            // A request the store refuses as too large goes again in halves.
            if (error.ckCode() != CKError::Code::limitExceeded || part.size() < 2) throw;
        }
        // Saves and deletes are numbered as one row, saves first, and cut in the middle. One save
        // and three deletes make 4, so half is 2: the save and the first delete go into one part,
        // the other two deletes into the next. Both halves are non-empty, as a part of fewer than
        // two changes was rethrown above, so the splitting comes to an end.
        if (!answered) {
            Part first;
            Part second;
            const std::size_t half = part.size() / 2;
            for (std::size_t i = 0; i < part.saves.size(); ++i) {
                (i < half ? first : second).saves.push_back(std::move(part.saves[i]));
            }
            for (std::size_t i = 0; i < part.deletes.size(); ++i) {
                (part.saves.size() + i < half ? first : second).deletes.push_back(std::move(part.deletes[i]));
            }
            // Pushed in reverse so that the first half is sent next and the original order holds.
            parts.push_front(std::move(second));
            parts.push_front(std::move(first));
            continue;
        }
        const cloud::CloudReply reply = std::move(*answered);
        const auto* records = modifyRecordsReply(reply);
        // A reply that answers for more than was sent is not to be trusted.
        if (!records || records->saved.size() + records->failedSaves.size() + records->deleted.size() +
                                records->failedDeletes.size() >
                            sentCount) {
            throw CKError(CKError::Code::networkFailure, "unexpected reply");
        }

        Event::SentRecordZoneChanges sent;
        // The failed changes that stay in the queue. This needs both the flag in the store's reply
        // and a passing error; any other failure is only reported.
        std::vector<PendingRecordZoneChange> kept;
        for (const auto& record : records->saved) sent.savedRecords.push_back(CloudRecordSealing::open(record, key));
        for (const auto& [record, error] : records->failedSaves) {
            sent.failedRecordSaves.push_back({CloudRecordSealing::open(record, key), toCKError(error, key)});
            if (records->keepTransientFailuresPending && isRetryable(error.code)) {
                kept.push_back(PendingRecordZoneChange::saveRecord(fromWire(record.recordID)));
            }
        }
        for (const auto& id : records->deleted) sent.deletedRecordIDs.push_back(fromWire(id));
        for (const auto& [id, error] : records->failedDeletes) {
            sent.failedRecordDeletes.emplace_back(fromWire(id), toCKError(error, key));
            if (records->keepTransientFailuresPending && isRetryable(error.code)) {
                kept.push_back(PendingRecordZoneChange::deleteRecord(fromWire(id)));
            }
        }
        // What remains in attempted is what leaves the queue. If A, B and C were sent and B failed
        // with zoneBusy while the flag is on, A and C are removed and B waits for a later send.
        std::erase_if(attempted, [&](const PendingRecordZoneChange& c) {
            return std::find(kept.begin(), kept.end(), c) != kept.end();
        });
        state_.remove(attempted);
        // Delivered after the removal, so a save that the handler resolves and queues again in
        // response to a conflict is not taken off.
        auto reported = deliver(asEvent(std::move(sent)));
        co_await std::move(reported);
    }
}

Task<void> CKSyncEngine::sendChanges() {
    auto sending = sendChanges(SendChangesScope());
    co_await std::move(sending);
}

// Sends the zone changes, then keeps asking the delegate for batches until each pending change in
// scope has been offered once, the delegate has nothing more, or it is gone.
Task<void> CKSyncEngine::sendChanges(SendChangesScope scope) {
    auto self = shared_from_this();
    auto account = checkAccount();
    co_await std::move(account);
    SendChangesContext context{SendChangesContext::Reason::manual, scope};
    auto willSend = deliver(asEvent(Event::WillSendChanges{context}));
    co_await std::move(willSend);

    // A zone change goes with the record changes: there is no zone-only send.
    if (!state_.database_.empty()) {
        // The scope does not narrow this step: the whole zone queue goes. It comes before the
        // records so that a save into a newly created zone finds the zone there.
        auto zones = sendDatabaseChanges();
        co_await std::move(zones);
    }
    // Changes already handed out during this call. Without the list, a failure kept pending would
    // be offered over and over: if A stays queued after zoneBusy, it is found here, the loop ends
    // and A waits for the next call.
    std::vector<PendingRecordZoneChange> offered;
    // Locked anew on each turn, so the loop stops once the delegate has been released elsewhere.
    while (auto delegate = configuration_.delegate.lock()) {
        const bool anyUnoffered = std::any_of(state_.records_.begin(), state_.records_.end(), [&](const auto& c) {
            return scope.contains(c.recordID) && std::find(offered.begin(), offered.end(), c) == offered.end();
        });
        if (!anyUnoffered) break;
        auto asking = delegate->nextRecordZoneChangeBatch(context, *this);
        std::optional<RecordZoneChangeBatch> batch = co_await std::move(asking);
        if (!batch) break;
        std::vector<PendingRecordZoneChange> without;
        for (const auto& id : batch->savesWithoutRecord) without.push_back(PendingRecordZoneChange::saveRecord(id));
        // There is nothing to send for these saves, so they leave the queue without going to the
        // store; otherwise they would come up again on every send.
        state_.remove(without);
        offered.insert(offered.end(), without.begin(), without.end());
        if (batch->recordsToSave.empty() && batch->recordIDsToDelete.empty()) break;
        // Noted before the batch is moved into sendRecordBatch, after which its lists can no
        // longer be read.
        for (const auto& record : batch->recordsToSave) {
            offered.push_back(PendingRecordZoneChange::saveRecord(record.recordID()));
        }
        for (const auto& id : batch->recordIDsToDelete) offered.push_back(PendingRecordZoneChange::deleteRecord(id));
        auto sending = sendRecordBatch(std::move(*batch));
        co_await std::move(sending);
    }
    // One update covers the zone changes and all record batches of this call, unlike a fetch,
    // which hands out the state after each page.
    auto updated = deliverStateUpdate();
    co_await std::move(updated);
    auto didSend = deliver(asEvent(Event::DidSendChanges{context}));
    co_await std::move(didSend);
}

}  // namespace quillet
