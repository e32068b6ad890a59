// The applying side: fetched batches, server conflicts and staged records are prepared on the
// executor (key lookup, open, decompression, decoding), then merged in one write transaction
// that never suspends. Also the key announcements, which are handled one at a time before the
// typing-history records of their batch.
#include <algorithm>
#include <exception>
#include <iterator>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record_json.h"
#include "sync/manager/cloud_sync_manager.h"

namespace quillet {

namespace {

constexpr std::string_view kUserInput = rawValue(SyncRecordType::userInput);
constexpr std::string_view kSyncKey = rawValue(SyncRecordType::syncKey);

constexpr const char* kStateUpsert =
    "INSERT INTO sync_state(record_type, record_id, ck_system_fields, last_synced_rev, payload_bytes) VALUES (?, ?, "
    "?, ?, ?)\n"
    "ON CONFLICT(record_type, record_id) DO UPDATE SET\n"
    "\tck_system_fields = excluded.ck_system_fields,\n"
    "\tlast_synced_rev = excluded.last_synced_rev,\n"
    "\tpayload_bytes = COALESCE(excluded.payload_bytes, payload_bytes)";
constexpr const char* kDirtyClearUpTo =
    "DELETE FROM sync_dirty WHERE record_type = ? AND record_id = ? AND changed_at <= ?";
constexpr const char* kDirtyMark =
    "INSERT INTO sync_dirty(record_type, record_id, changed_at) VALUES (?, ?, ?)\n"
    "ON CONFLICT(record_type, record_id) DO UPDATE SET changed_at = excluded.changed_at";
constexpr const char* kPendingDelete = "DELETE FROM sync_pending WHERE record_type = ? AND record_id = ?";
constexpr const char* kGateClose = "INSERT INTO sync_suppress(flag) VALUES (1)";
constexpr const char* kGateOpen = "DELETE FROM sync_suppress";

std::string describe(const std::exception& error) { return error.what(); }

void openGate(Database& db) noexcept {
    try {
        db.execute(kGateOpen);
    } catch (...) {
        // The gate's own error never fails a step.
    }
}

std::optional<std::int64_t> milliseconds(Date date) { return SyncPayloadCodec::milliseconds(date); }

// Device IDs are ASCII, so byte order is the platform's string order.
const std::string& origin(const std::optional<std::string>& originDeviceID, const std::string& ownDeviceID) {
    return originDeviceID ? *originDeviceID : ownDeviceID;
}

bool remoteIsNewer(const std::optional<std::int64_t>& local, const std::optional<std::int64_t>& remote,
                   const std::string& localOrigin, const std::string& remoteOrigin) {
    if (local != remote) return local < remote;
    return localOrigin < remoteOrigin;
}

SyncPendingRecord pendingFor(const SyncEnvelope& envelope, const std::string& id, SyncPendingReason reason,
                             Date fetchedAt) {
    SyncPendingRecord record;
    record.recordType = SyncRecordType::userInput;
    record.recordID = id;
    record.keyID = envelope.keyID;
    record.envelopeVersion = envelope.envelopeVersion;
    record.ciphertext = envelope.ciphertext;
    record.systemFieldsArchive = envelope.systemFieldsArchive;
    record.reason = reason;
    record.fetchedAt = fetchedAt;
    return record;
}

SyncEnvelope envelopeOf(const SyncPendingRecord& row) {
    SyncEnvelope envelope;
    envelope.recordName = std::string(rawValue(row.recordType)) + ":" + row.recordID;
    envelope.keyID = row.keyID.value_or("");
    envelope.envelopeVersion = row.envelopeVersion.value_or(SyncEnvelope::kCurrentVersion);
    envelope.ciphertext = row.ciphertext;
    envelope.systemFieldsArchive = row.systemFieldsArchive;
    return envelope;
}

}  // namespace

// ---- Fetched batches -------------------------------------------------------------------------

Task<void> CloudSyncManager::didFetchRecordZoneChanges(std::vector<SyncEnvelope> envelopes,
                                                       std::vector<std::string> deletedRecordNames) {
    co_await on(executor_);
    // Another account's records.
    if (accountMismatched()) co_return;
    std::vector<FetchedUserInput> fetched;
    for (SyncEnvelope& envelope : envelopes) {
        auto parsed = parseSyncRecordName(envelope.recordName);
        if (!parsed) continue;
        if (parsed->first == SyncRecordType::syncKey) {
            auto handling = handleKeyAnnouncement(envelope, parsed->second);
            co_await std::move(handling);
        } else {
            fetched.push_back({std::move(envelope), parsed->second});
        }
    }
    std::vector<std::string> deletedIDs;
    for (const std::string& name : deletedRecordNames) {
        auto parsed = parseSyncRecordName(name);
        // A deleted key announcement changes nothing here.
        if (parsed && parsed->first == SyncRecordType::userInput) deletedIDs.push_back(parsed->second);
    }
    auto applying = applyUserInputs(std::move(fetched), std::move(deletedIDs), true);
    co_await std::move(applying);
}

Task<void> CloudSyncManager::applyUserInputs(std::vector<FetchedUserInput> fetched, std::vector<std::string> deletedIDs,
                                             bool fetchedBatch) {
    co_await on(executor_);
    // The server's copy of a version this machine already holds (its own saves coming back with
    // the next fetch) has the change tag booked here: nothing to open or merge.
    if (fetchedBatch && !restoreAppliedCount_ && !fetched.empty()) {
        try {
            const std::vector<bool> known = databaseManager_->databaseQueue().read([&](Database& db) {
                std::vector<bool> out;
                out.reserve(fetched.size());
                for (const FetchedUserInput& item : fetched) {
                    const auto& archive = item.envelope.systemFieldsArchive;
                    out.push_back(archive &&
                                  SyncChangeTracker::systemFields(db, SyncRecordType::userInput, item.id) == archive);
                }
                return out;
            });
            std::vector<FetchedUserInput> kept;
            kept.reserve(fetched.size());
            for (std::size_t i = 0; i < fetched.size(); ++i) {
                if (!known[i]) kept.push_back(std::move(fetched[i]));
            }
            fetched = std::move(kept);
        } catch (const std::exception&) {
            // Every record is merged as usual.
        }
    }
    std::vector<std::pair<std::string, PreparedApply>> prepared;
    prepared.reserve(fetched.size());
    for (FetchedUserInput& item : fetched) {
        std::string recordName = item.envelope.recordName;
        auto preparing = prepareApply(std::move(item.envelope), item.id);
        PreparedApply action = co_await std::move(preparing);
        prepared.emplace_back(std::move(recordName), std::move(action));
    }
    if (prepared.empty() && deletedIDs.empty()) co_return;

    std::vector<std::pair<std::string, ApplyOutcome>> outcomes;
    try {
        outcomes = databaseManager_->databaseQueue().write([&](Database& db) {
            std::vector<std::pair<std::string, ApplyOutcome>> written;
            written.reserve(prepared.size());
            for (std::size_t i = 0; i < prepared.size(); ++i) {
                written.emplace_back(prepared[i].first, applyPrepared(db, prepared[i].second, fetched[i].id));
            }
            applyRemoteDeletions(db, deletedIDs);
            return written;
        });
    } catch (const std::exception& error) {
        const std::string description = describe(error);
        Log::log(LogLevel::error, [&] { return "Sync: failed to apply fetched changes: " + description; });
        // The engine's change token has moved past a fetched batch; staged rows stay staged.
        if (fetchedBatch) noteRefetchOwed();
        co_return;
    }

    if (restoreAppliedCount_) {
        for (const auto& [recordName, outcome] : outcomes) *restoreAppliedCount_ += outcome == ApplyOutcome::applied;
        if (std::holds_alternative<State::Restoring>(state_.value)) state_ = State::restoring(*restoreAppliedCount_);
    }
    for (const auto& [recordName, outcome] : outcomes) {
        if (!engine_) break;
        const Engine engine = engine_;
        if (outcome == ApplyOutcome::localWins) {
            auto adding = engine->addPendingSaves({recordName});
            co_await std::move(adding);
        } else if (outcome == ApplyOutcome::tombstoned) {
            auto adding = engine->addPendingDeletes({recordName});
            co_await std::move(adding);
        }
    }
}

Task<CloudSyncManager::PreparedApply> CloudSyncManager::prepareApply(SyncEnvelope envelope, std::string id) {
    co_await on(executor_);
    if (!identity_) co_return PreparedApply{PreparedApply::Ignored{}};
    const std::string ownDeviceID = identity_->deviceID;
    const Date now = Date::now();
    const auto stage = [&](SyncPendingReason reason) { return PreparedApply{pendingFor(envelope, id, reason, now)}; };
    // Nothing is decrypted for a version this build cannot read.
    if (envelope.envelopeVersion >= 2) co_return stage(SyncPendingReason::newerFormat);

    std::optional<SymmetricKey> key;
    try {
        auto looking = keyStore_->keyForID(envelope.keyID);
        key = co_await std::move(looking);
    } catch (const std::exception&) {
        key.reset();
    }
    co_await on(executor_);
    if (!key) co_return stage(SyncPendingReason::missingKey);

    Bytes payload;
    try {
        payload = SyncSealing::open(envelope, *key);
    } catch (const SyncCryptoError& error) {
        if (error.kind() == SyncCryptoError::Kind::unsupportedEnvelopeVersion) {
            co_return stage(SyncPendingReason::newerFormat);
        }
        const std::string description = describe(error);
        Log::log(LogLevel::error,
                 [&] { return "Sync: failed to open record " + unicode::escapingControls(id) + ": " + description; });
        co_return stage(SyncPendingReason::authFailure);
    } catch (const std::exception& error) {
        const std::string description = describe(error);
        Log::log(LogLevel::error,
                 [&] { return "Sync: failed to open record " + unicode::escapingControls(id) + ": " + description; });
        co_return stage(SyncPendingReason::authFailure);
    }

    UserInputRecord record;
    try {
        record = SyncPayloadCodec::decodeUserInput(payload);
    } catch (const SyncPayloadError& error) {
        if (error.kind() != SyncPayloadError::Kind::malformedPayload) co_return stage(SyncPendingReason::newerFormat);
        const std::string description = describe(error);
        Log::log(LogLevel::error, [&] {
            return "Sync: malformed payload for record " + unicode::escapingControls(id) + ": " + description;
        });
        co_return stage(SyncPendingReason::authFailure);
    } catch (const std::exception& error) {
        const std::string description = describe(error);
        Log::log(LogLevel::error, [&] {
            return "Sync: malformed payload for record " + unicode::escapingControls(id) + ": " + description;
        });
        co_return stage(SyncPendingReason::authFailure);
    }
    // The merge reads the rows under the name's ID and saves under the record's own: a record
    // naming another ID could overwrite another row, or revive a tombstoned one, unseen.
    if (record.id != id) {
        Log::log(LogLevel::error, [&] {
            return "Sync: malformed payload for record " + unicode::escapingControls(id) +
                   ": the record names another ID";
        });
        co_return stage(SyncPendingReason::authFailure);
    }
    if (record.originDeviceID == ownDeviceID) record.originDeviceID.reset();
    const auto payloadBytes = static_cast<std::int64_t>(envelope.ciphertext.size());
    co_return PreparedApply{
        PreparedApply::Apply{std::move(record), envelope.systemFieldsArchive, now, ownDeviceID, payloadBytes}};
}

void CloudSyncManager::noteRefetchOwed() {
    try {
        databaseManager_->databaseQueue().write(
            [](Database& db) { SyncChangeTracker::writeValue(db, kRefetchOwedKey, Bytes{'1'}); });
    } catch (const std::exception&) {
        // Nothing more can be kept; the routine refetch still comes.
    }
}

// ---- Conflicts and staged records -------------------------------------------------------------

Task<void> CloudSyncManager::resolveServerRecordConflicts(std::vector<std::pair<std::string, SyncEnvelope>> conflicts) {
    co_await on(executor_);
    if (accountMismatched()) {
        for (const auto& conflict : conflicts) inFlight_.erase(conflict.first);
        co_return;
    }
    for (auto& conflict : conflicts) {
        const std::string& name = conflict.first;
        const SyncEnvelope& server = conflict.second;
        inFlight_.erase(name);
        auto parsed = parseSyncRecordName(name);
        if (!parsed) continue;
        const std::string id = parsed->second;
        if (parsed->first == SyncRecordType::syncKey) {
            // The server's copy of an announcement is taken as it is, except this machine's own:
            // another machine may have relayed it with the display it last knew (an older device
            // ID after a move), so the own one goes again over the server's change tag.
            const bool own = identity_ && id == identity_->keyID;
            try {
                databaseManager_->databaseQueue().write([&](Database& db) {
                    db.execute(kStateUpsert, {kSyncKey, id, server.systemFieldsArchive, std::nullopt, std::nullopt});
                    if (own) {
                        db.execute(kDirtyMark, {kSyncKey, id, kDistantPast});
                    } else {
                        db.execute(kDirtyClearUpTo, {kSyncKey, id, kDistantFuture});
                    }
                });
            } catch (const std::exception&) {
                // The next conflict or fetch brings the server's copy again.
                continue;
            }
            if (own && engine_) {
                const Engine engine = engine_;
                auto adding = engine->addPendingSaves({name});
                co_await std::move(adding);
            }
            continue;
        }
        auto preparing = prepareApply(server, id);
        const PreparedApply action = co_await std::move(preparing);
        // A server copy that does not open gives way to a valid local row, saved over its change
        // tag: staged instead, it would meet the same conflict every cycle.
        const auto* staged = std::get_if<SyncPendingRecord>(&action.value);
        const bool unopened = staged && staged->reason == SyncPendingReason::authFailure;
        ApplyOutcome outcome = ApplyOutcome::ignored;
        try {
            outcome = databaseManager_->databaseQueue().write([&](Database& db) {
                if (unopened && readMergeSnapshot(db, id)) return keepLocalOver(db, id, server.systemFieldsArchive);
                return applyPrepared(db, action, id);
            });
        } catch (const std::exception& error) {
            const std::string description = describe(error);
            Log::log(LogLevel::error, [&] {
                return "Sync: failed to apply record " + unicode::escapingControls(id) + ": " + description;
            });
            continue;
        }
        if (!engine_) continue;
        const Engine engine = engine_;
        if (outcome == ApplyOutcome::localWins) {
            auto adding = engine->addPendingSaves({name});
            co_await std::move(adding);
        } else if (outcome == ApplyOutcome::tombstoned) {
            auto adding = engine->addPendingDeletes({name});
            co_await std::move(adding);
        }
    }
}

Task<void> CloudSyncManager::retryPending(std::optional<SyncPendingReason> reason) {
    co_await on(executor_);
    std::vector<SyncPendingRecord> rows;
    try {
        rows = databaseManager_->databaseQueue().read(
            [&](Database& db) { return SyncChangeTracker::pendingRecords(db, std::nullopt, reason); });
    } catch (const std::exception&) {
        co_return;
    }
    std::vector<FetchedUserInput> userInputs;
    for (const SyncPendingRecord& row : rows) {
        if (row.recordType == SyncRecordType::syncKey) {
            auto handling = handleKeyAnnouncement(envelopeOf(row), row.recordID);
            co_await std::move(handling);
        } else {
            userInputs.push_back({envelopeOf(row), row.recordID});
        }
    }
    for (std::size_t start = 0; start < userInputs.size(); start += kRetryBatchSize) {
        const std::size_t end = std::min(userInputs.size(), start + kRetryBatchSize);
        std::vector<FetchedUserInput> batch(std::make_move_iterator(userInputs.begin() + start),
                                            std::make_move_iterator(userInputs.begin() + end));
        auto applying = applyUserInputs(std::move(batch), {}, false);
        co_await std::move(applying);
    }
}

Task<void> CloudSyncManager::requeuePendingRecords() {
    co_await on(executor_);
    std::vector<SyncPendingRecord> rows;
    try {
        rows = databaseManager_->databaseQueue().read(
            [](Database& db) { return SyncChangeTracker::pendingRecords(db, std::nullopt, std::nullopt); });
    } catch (const std::exception&) {
        rows.clear();
    }
    if (rows.empty()) co_return;
    try {
        databaseManager_->databaseQueue().write([&](Database& db) {
            for (SyncPendingRecord row : rows) {
                row.systemFieldsArchive.reset();
                SyncChangeTracker::stagePending(db, row);
                db.execute(kDirtyMark, {rawValue(row.recordType), row.recordID, kDistantPast});
            }
        });
    } catch (const std::exception&) {
        // All or nothing; the recovery runs again.
    }
}

// ---- The merge ----------------------------------------------------------------------------------

std::optional<CloudSyncManager::MergeSnapshot> CloudSyncManager::readMergeSnapshot(Database& db,
                                                                                   const std::string& id) {
    auto row = db.fetchOne("SELECT rev, updatedAt, originDeviceID FROM user_inputs WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return MergeSnapshot{row->get<std::int64_t>("rev"), row->get<Date>("updatedAt"),
                         row->getOptional<std::string>("originDeviceID")};
}

CloudSyncManager::ApplyOutcome CloudSyncManager::applyPrepared(Database& db, const PreparedApply& action,
                                                               const std::string& id) {
    if (std::holds_alternative<PreparedApply::Ignored>(action.value)) return ApplyOutcome::ignored;
    // A record deleted here goes as a delete, whatever the server's copy holds.
    if (SyncChangeTracker::hasTombstone(db, SyncRecordType::userInput, id)) {
        db.execute(kPendingDelete, {kUserInput, id});
        return ApplyOutcome::tombstoned;
    }
    if (const auto* staged = std::get_if<SyncPendingRecord>(&action.value)) {
        SyncChangeTracker::stagePending(db, *staged);
        return ApplyOutcome::staged;
    }
    const auto& apply = std::get<PreparedApply::Apply>(action.value);
    const std::optional<MergeSnapshot> local = readMergeSnapshot(db, id);
    const std::int64_t localRev = local ? local->rev : -1;
    const UserInputRecord& remote = apply.record;

    enum class Decision { remoteWins, sameVersion, localWins };
    Decision decision = Decision::localWins;
    if (!local || remote.rev > localRev) {
        decision = Decision::remoteWins;
    } else if (remote.rev == localRev) {
        const auto localTime = milliseconds(local->updatedAt);
        const auto remoteTime = milliseconds(remote.updatedAt);
        const std::string& localOrigin = origin(local->originDeviceID, apply.ownDeviceID);
        const std::string& remoteOrigin = origin(remote.originDeviceID, apply.ownDeviceID);
        if (remoteIsNewer(localTime, remoteTime, localOrigin, remoteOrigin)) {
            decision = Decision::remoteWins;
        } else if (localTime == remoteTime && localOrigin == remoteOrigin) {
            decision = Decision::sameVersion;
        }
    }

    switch (decision) {
        case Decision::remoteWins: {
            UserInputRecord saved = remote;
            db.execute(kGateClose);
            try {
                if (local) {
                    auto screenshot =
                        db.fetchOne("SELECT screenshotData, screenshotText FROM user_inputs WHERE id = ?", {id});
                    // The image never travels: the local one always stays.
                    saved.screenshotData = screenshot ? screenshot->getOptional<Bytes>("screenshotData") : std::nullopt;
                    if (!saved.screenshotText && screenshot) {
                        saved.screenshotText = screenshot->getOptional<std::string>("screenshotText");
                    }
                }
                saveRecord(db, saved);
            } catch (...) {
                openGate(db);
                throw;
            }
            openGate(db);
            db.execute(kStateUpsert, {kUserInput, id, apply.archive, remote.rev, apply.payloadBytes});
            db.execute(kDirtyClearUpTo, {kUserInput, id, apply.dirtyClearCutoff});
            db.execute(kPendingDelete, {kUserInput, id});
            return ApplyOutcome::applied;
        }
        case Decision::sameVersion:
            db.execute(kStateUpsert, {kUserInput, id, apply.archive, localRev, apply.payloadBytes});
            db.execute(kDirtyClearUpTo, {kUserInput, id, apply.dirtyClearCutoff});
            db.execute(kPendingDelete, {kUserInput, id});
            return ApplyOutcome::applied;
        case Decision::localWins:
            return keepLocalOver(db, id, apply.archive);
    }
    return ApplyOutcome::ignored;
}

CloudSyncManager::ApplyOutcome CloudSyncManager::keepLocalOver(Database& db, const std::string& id,
                                                               const std::optional<Bytes>& serverArchive) {
    const std::optional<std::int64_t> previous = SyncChangeTracker::lastSyncedRev(db, SyncRecordType::userInput, id);
    db.execute(kStateUpsert, {kUserInput, id, serverArchive, previous, std::nullopt});
    db.execute(kDirtyMark, {kUserInput, id, kDistantPast});
    db.execute(kPendingDelete, {kUserInput, id});
    return ApplyOutcome::localWins;
}

void CloudSyncManager::applyRemoteDeletion(Database& db, const std::string& id) {
    if (auto record = fetchRecord<UserInputRecord>(db, DatabaseValue(id))) {
        const std::string json = UserInputRecordJSON::encodeWithoutScreenshotData(*record);
        db.execute(
            "INSERT INTO sync_recycle_bin(record_type, record_id, row_json, app_bundle_identifier, domain, "
            "deleted_at)\n"
            "VALUES (?, ?, ?, ?, ?, ?)\n"
            "ON CONFLICT(record_type, record_id) DO UPDATE SET\n"
            "\trow_json = excluded.row_json,\n"
            "\tapp_bundle_identifier = excluded.app_bundle_identifier,\n"
            "\tdomain = excluded.domain,\n"
            "\tdeleted_at = excluded.deleted_at",
            {kUserInput, id, json, record->appBundleIdentifier, record->domain, Date::now()});
        db.execute(kGateClose);
        try {
            (void)deleteRecord<UserInputRecord>(db, DatabaseValue(id));
        } catch (...) {
            openGate(db);
            throw;
        }
        openGate(db);
    }
    // Pushed at once: the cloud already lacks the record, so nothing is sent back.
    const Date now = Date::now();
    db.execute(
        "INSERT INTO sync_tombstones(record_type, record_id, deleted_at, pushed_at) VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(record_type, record_id) DO UPDATE SET deleted_at = excluded.deleted_at, pushed_at = "
        "excluded.pushed_at",
        {kUserInput, id, now, now});
    db.execute("DELETE FROM sync_state WHERE record_type = ? AND record_id = ?", {kUserInput, id});
    db.execute(kPendingDelete, {kUserInput, id});
    db.execute(kDirtyClearUpTo, {kUserInput, id, kDistantFuture});
}

void CloudSyncManager::applyRemoteDeletions(Database& db, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) applyRemoteDeletion(db, id);
}

// ---- Key announcements ------------------------------------------------------------------------

Task<void> CloudSyncManager::handleKeyAnnouncement(SyncEnvelope envelope, std::string recordID) {
    co_await on(executor_);
    std::optional<SymmetricKey> key;
    // An envelope naming another key than its record is never looked up.
    if (envelope.keyID == recordID) {
        try {
            auto looking = keyStore_->keyForID(recordID);
            key = co_await std::move(looking);
        } catch (const std::exception&) {
            key.reset();
        }
        co_await on(executor_);
    }

    std::set<std::string> ownDeviceIDs;
    try {
        auto listing = keyStore_->ownDeviceIDs();
        ownDeviceIDs = co_await std::move(listing);
    } catch (const std::exception&) {
        ownDeviceIDs.clear();
    }
    co_await on(executor_);
    if (identity_) ownDeviceIDs.insert(identity_->deviceID);

    if (!key) {
        if (envelope.deviceDisplay) {
            try {
                databaseManager_->databaseQueue().write(
                    [&](Database& db) { recordDeviceDisplay(db, *envelope.deviceDisplay, recordID, ownDeviceIDs); });
            } catch (const std::exception&) {
                // The staging below still keeps the record.
            }
        }
        auto staging = stageUnopenedEnvelope(std::move(envelope), recordID, SyncPendingReason::missingKey);
        co_await std::move(staging);
        co_return;
    }

    std::string failure;
    try {
        const Bytes payload = SyncSealing::open(envelope, *key);
        const SyncPayloadCodec::KeyAnnouncement announcement = SyncPayloadCodec::decodeKeyAnnouncement(payload);
        // The box proves only that a holder of key R sealed it for record R.
        if (announcement.keyID != recordID) {
            failure = "the announcement names key " + announcement.keyID;
        } else {
            const bool ownDevice = ownDeviceIDs.contains(announcement.deviceID);
            if (!ownDevice) {
                auto naming = keyStore_->recordDeviceName(announcement.keyID, announcement.deviceName);
                co_await std::move(naming);
                co_await on(executor_);
            }
            databaseManager_->databaseQueue().write(
                [&](Database& db) { storeKeyAnnouncement(db, recordID, envelope, announcement, ownDevice); });
        }
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    co_await on(executor_);
    if (!failure.empty()) {
        Log::log(LogLevel::error, [&] {
            return "Sync: failed to handle key announcement " + unicode::escapingControls(recordID) + ": " +
                   unicode::escapingControls(failure);
        });
    }
}

void CloudSyncManager::recordDeviceDisplay(Database& db, const SyncDeviceDisplay& display, const std::string& keyID,
                                           const std::set<std::string>& ownDeviceIDs) {
    // No key authenticates a display: it may name a new machine, never correct a known one.
    if (ownDeviceIDs.contains(display.deviceID)) return;
    if (db.fetchOne("SELECT 1 FROM sync_devices WHERE device_id = ?", {display.deviceID})) return;
    const Date now = Date::now();
    SyncChangeTracker::upsertDevice(
        db, SyncDeviceRow{display.deviceID, display.deviceName, display.deviceModel, keyID, now, now, false});
}

void CloudSyncManager::storeKeyAnnouncement(Database& db, const std::string& recordID, const SyncEnvelope& envelope,
                                            const SyncPayloadCodec::KeyAnnouncement& announcement, bool ownDevice) {
    db.execute(kStateUpsert, {kSyncKey, recordID, envelope.systemFieldsArchive, std::nullopt, std::nullopt});
    db.execute(kPendingDelete, {kSyncKey, recordID});
    if (ownDevice) return;
    SyncChangeTracker::upsertDevice(
        db, SyncDeviceRow{announcement.deviceID, announcement.deviceName, announcement.deviceModel, announcement.keyID,
                          announcement.createdAt, Date::now(), false});
}

Task<void> CloudSyncManager::stageUnopenedEnvelope(SyncEnvelope envelope, std::string recordID,
                                                   SyncPendingReason reason) {
    co_await on(executor_);
    auto parsed = parseSyncRecordName(envelope.recordName);
    if (!parsed) co_return;
    const Date now = Date::now();
    SyncPendingRecord record;
    record.recordType = parsed->first;
    record.recordID = recordID;
    record.keyID = envelope.keyID;
    record.envelopeVersion = envelope.envelopeVersion;
    record.ciphertext = std::move(envelope.ciphertext);
    record.systemFieldsArchive = std::move(envelope.systemFieldsArchive);
    record.reason = reason;
    record.fetchedAt = now;
    record.lastAttemptAt = now;
    try {
        databaseManager_->databaseQueue().write([&](Database& db) { SyncChangeTracker::stagePending(db, record); });
    } catch (const std::exception&) {
        // The change token has moved past this record.
        noteRefetchOwed();
    }
}

}  // namespace quillet
