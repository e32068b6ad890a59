// The outgoing side: sealing what the engine sends, one record at a time as it asks, and
// booking the server's answers. Log lines name records by their names and errors by their
// kinds, never a record's text.
#include <cmath>
#include <exception>
#include <tuple>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/zstd.h"
#include "foundation/identifiers/secure_random.h"
#include "foundation/json/coding_error.h"
#include "foundation/text/unicode.h"
#include "storage/database_manager.h"
#include "storage/sqlite/database_error.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "sync/manager/cloud_sync_manager.h"
#include "sync/records/sync_change_tracker.h"
#include "sync/records/sync_payloads.h"

namespace quillet {

namespace {

constexpr const char* kClearDirty =
    "DELETE FROM sync_dirty WHERE record_type = ? AND record_id = ? AND changed_at <= ?";
constexpr const char* kSetAside =
    "INSERT INTO sync_unsyncable(record_type, record_id, reason, detail, noted_at) VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(record_type, record_id) DO UPDATE SET reason = excluded.reason, detail = excluded.detail, "
    "noted_at = excluded.noted_at";
constexpr const char* kUpsertState =
    "INSERT INTO sync_state(record_type, record_id, ck_system_fields, last_synced_rev, payload_bytes) "
    "VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(record_type, record_id) DO UPDATE SET\n"
    "\tck_system_fields = excluded.ck_system_fields,\n"
    "\tlast_synced_rev = excluded.last_synced_rev,\n"
    "\tpayload_bytes = COALESCE(excluded.payload_bytes, payload_bytes)";

// What a save the server confirmed leaves here: its system fields, the revision it carried (NULL when none is
// known) and its size.
void bookSavedState(Database& db, std::string_view type, const std::string& id, const SyncEnvelope& envelope,
                    std::optional<std::int64_t> revision) {
    db.execute(kUpsertState, {type, id, envelope.systemFieldsArchive, revision,
                              static_cast<std::int64_t>(envelope.ciphertext.size())});
}

void clearDirty(Database& db, SyncRecordType type, const std::string& id, Date cutoff) {
    db.execute(kClearDirty, {rawValue(type), id, cutoff});
}

std::optional<double> dirtyMark(Database& db, SyncRecordType type, const std::string& id) {
    return db.fetchOneValue<double>("SELECT changed_at FROM sync_dirty WHERE record_type = ? AND record_id = ?",
                                    {rawValue(type), id});
}

void setAside(Database& db, SyncRecordType type, const std::string& id, std::string_view reason,
              const std::optional<std::string>& detail) {
    db.execute(kSetAside, {rawValue(type), id, reason, detail, Date::now()});
    clearDirty(db, type, id, CloudSyncManager::kDistantFuture);
}

// An error by its kind: no message that could carry a record's values.
std::string errorKind(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SyncKeyStoreError& error) {
        return error.what();
    } catch (const SyncCryptoError& error) {
        return error.what();
    } catch (const DatabaseError& error) {
        return "database error " + std::to_string(error.extendedResultCode());
    } catch (const EncodingError&) {
        return "a value out of range for encoding";
    } catch (const ZstdError&) {
        return "compression failed";
    } catch (const SecureRandomError&) {
        return "no random nonce";
    } catch (...) {
        return "unexpected error";
    }
}

void logEnvelopeFailure(const std::string& recordName, const std::exception_ptr& failure) {
    const std::string kind = errorKind(failure);
    Log::log(LogLevel::error, [&] {
        return "Sync: failed to build envelope for " + unicode::escapingControls(recordName) + ": " + kind;
    });
}

std::int64_t roundedMilliseconds(Date date) {
    return static_cast<std::int64_t>(std::round(date.timeIntervalSince1970 * 1000.0));
}

}  // namespace

std::optional<std::string> CloudSyncManager::hardwareModel() const {
    if (!deviceFacts_.model || deviceFacts_.model->empty()) return std::nullopt;
    return deviceFacts_.model;
}

// ---- Envelopes -----------------------------------------------------------------------------

Task<std::optional<SyncEnvelope>> CloudSyncManager::envelopeToSave(std::string recordName) {
    co_await on(executor_);
    // A save handed before and never answered (its request failed as a whole) is over now: the
    // entry comes back only with the envelope this answer gives.
    inFlight_.erase(recordName);
    // Nothing of this database goes to another account's zone.
    if (!identity_ || accountMismatched()) co_return std::nullopt;
    const auto parsed = parseSyncRecordName(recordName);
    if (!parsed) co_return std::nullopt;
    const Date now = Date::now();

    std::optional<std::pair<std::string, SymmetricKey>> ownKey = sendingKey_;
    std::exception_ptr failure;
    if (!ownKey) {
        try {
            auto asking = keyStore_->ownKey();
            ownKey = co_await std::move(asking);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        logEnvelopeFailure(recordName, failure);
        co_return std::nullopt;
    }
    // A stop while the key store answered ends the request too.
    if (!ownKey || !identity_) co_return std::nullopt;

    const auto& type = parsed->first;  // named, not bound: lambdas capture them
    const auto& id = parsed->second;
    try {
        if (type == SyncRecordType::userInput) co_return userInputEnvelope(recordName, id, *ownKey, now);
        if (id == identity_->keyID) co_return ownKeyAnnouncement(recordName, *ownKey, now);
        co_return relayedKeyAnnouncement(recordName, id, now);
    } catch (const EncodingError&) {
        failure = std::current_exception();
        logEnvelopeFailure(recordName, failure);
        // It would fail the same way every cycle: set aside until a build change requeues it.
        try {
            databaseManager_->databaseQueue().write(
                [&](Database& db) { setAside(db, type, id, "encodingFailed", std::nullopt); });
        } catch (const std::exception&) {
            // Stays dirty and is offered again.
        }
    } catch (...) {
        logEnvelopeFailure(recordName, std::current_exception());
    }
    co_return std::nullopt;
}

CloudSyncManager::LocalUserInput CloudSyncManager::readLocalUserInput(Database& db, const std::string& recordID) {
    LocalUserInput read;
    read.mark = dirtyMark(db, SyncRecordType::userInput, recordID);
    read.record = fetchRecord<UserInputRecord>(db, recordID);
    read.tombstone = SyncChangeTracker::hasTombstone(db, SyncRecordType::userInput, recordID);
    read.systemFields = SyncChangeTracker::systemFields(db, SyncRecordType::userInput, recordID);
    return read;
}

std::optional<SyncEnvelope> CloudSyncManager::userInputEnvelope(const std::string& recordName,
                                                                const std::string& recordID,
                                                                const std::pair<std::string, SymmetricKey>& ownKey,
                                                                Date now) {
    DatabaseQueue& queue = databaseManager_->databaseQueue();
    LocalUserInput local;
    if (auto queued = queuedReads_.find(recordID); queued != queuedReads_.end()) {
        local = std::move(queued->second);
        queuedReads_.erase(queued);
    } else {
        local = queue.read([&](Database& db) { return readLocalUserInput(db, recordID); });
    }

    // A deletion travels as a delete.
    if (local.tombstone) {
        queue.write([&](Database& db) { clearDirty(db, SyncRecordType::userInput, recordID, kDistantFuture); });
        return std::nullopt;
    }

    if (!local.record) {
        // A staged record this machine cannot open goes back to the cloud as it came.
        std::optional<SyncPendingRecord> staged;
        for (auto& pending : queue.read([](Database& db) {
                 return SyncChangeTracker::pendingRecords(db, SyncRecordType::userInput, std::nullopt);
             })) {
            if (pending.recordID == recordID) {
                staged = std::move(pending);
                break;
            }
        }
        // One that did not open with its key is damaged for every machine: it is not sent again.
        if (staged && staged->keyID && staged->envelopeVersion && staged->reason != SyncPendingReason::authFailure) {
            inFlight_[recordName] = InFlightEntry{now, 0, local.mark};
            return SyncEnvelope{
                recordName,  *staged->keyID, *staged->envelopeVersion, staged->ciphertext, staged->systemFieldsArchive,
                std::nullopt};
        }
        queue.write([&](Database& db) { clearDirty(db, SyncRecordType::userInput, recordID, kDistantFuture); });
        return std::nullopt;
    }

    const Bytes payload =
        SyncPayloadCodec::encode(*local.record, identity_->deviceID, configuration_.encodingOptions());
    SyncEnvelope envelope =
        SyncSealing::seal(SyncRecordType::userInput, recordID, ownKey.first, ownKey.second, payload);
    if (envelope.ciphertext.size() > kMaxRecordBoxBytes) {
        const std::string size = std::to_string(envelope.ciphertext.size());
        Log::log(LogLevel::error, [&] {
            return "Sync: record " + unicode::escapingControls(recordID) + " is too large to upload (" + size +
                   " bytes)";
        });
        queue.write(
            [&](Database& db) { setAside(db, SyncRecordType::userInput, recordID, "tooLarge", size + " bytes"); });
        return std::nullopt;
    }
    envelope.systemFieldsArchive = std::move(local.systemFields);
    inFlight_[recordName] = InFlightEntry{now, local.record->rev, local.mark};
    return envelope;
}

std::optional<SyncEnvelope> CloudSyncManager::ownKeyAnnouncement(const std::string& recordName,
                                                                 const std::pair<std::string, SymmetricKey>& ownKey,
                                                                 Date now) {
    const SyncKeyStore::DeviceIdentity identity = *identity_;
    const auto [keyRow, systemFields, mark] = databaseManager_->databaseQueue().read([&](Database& db) {
        return std::tuple{SyncChangeTracker::ownKeyRow(db),
                          SyncChangeTracker::systemFields(db, SyncRecordType::syncKey, identity.keyID),
                          dirtyMark(db, SyncRecordType::syncKey, identity.keyID)};
    });
    const std::optional<std::string> model = hardwareModel();

    SyncKeyAnnouncementPayload payload;
    payload.setSchemaVersion(1);
    payload.setKeyID(identity.keyID);
    payload.setDeviceName(configuration_.deviceName);
    payload.setCreatedAtMs(roundedMilliseconds(keyRow ? keyRow->createdAt : now));
    payload.setDeviceID(identity.deviceID);
    payload.setDeviceModel(model.value_or(""));
    SyncEnvelope envelope = SyncSealing::seal(SyncRecordType::syncKey, identity.keyID, ownKey.first, ownKey.second,
                                              payload.serializedBytes());
    envelope.recordName = recordName;
    envelope.systemFieldsArchive = systemFields;
    envelope.deviceDisplay = SyncDeviceDisplay{identity.deviceID, configuration_.deviceName, model};
    inFlight_[recordName] = InFlightEntry{now, 0, mark};
    return envelope;
}

std::optional<SyncEnvelope> CloudSyncManager::relayedKeyAnnouncement(const std::string& recordName,
                                                                     const std::string& keyID, Date now) {
    const auto [device, keyRow, mark] = databaseManager_->databaseQueue().read([&](Database& db) {
        return std::tuple{SyncChangeTracker::deviceForKey(db, keyID), SyncChangeTracker::keyRow(db, keyID),
                          dirtyMark(db, SyncRecordType::syncKey, keyID)};
    });
    const std::optional<SymmetricKey> key = keyRow ? SymmetricKey::fromBytes(keyRow->keyData) : std::nullopt;
    if (!device || !key) {
        // Nothing to relay (a staged announcement of a key this machine lacks, marked again after
        // a reset): its mark would stay for ever. The owner announces its key again itself.
        databaseManager_->databaseQueue().write(
            [&](Database& db) { clearDirty(db, SyncRecordType::syncKey, keyID, kDistantFuture); });
        return std::nullopt;
    }

    SyncKeyAnnouncementPayload payload;
    payload.setSchemaVersion(1);
    payload.setKeyID(keyID);
    payload.setDeviceName(device->deviceName.value_or(""));
    payload.setCreatedAtMs(roundedMilliseconds(device->firstSeenAt));
    payload.setDeviceID(device->deviceID);
    payload.setDeviceModel(device->deviceModel.value_or(""));
    SyncEnvelope envelope = SyncSealing::seal(SyncRecordType::syncKey, keyID, keyID, *key, payload.serializedBytes());
    envelope.recordName = recordName;
    envelope.deviceDisplay = SyncDeviceDisplay{device->deviceID, device->deviceName.value_or(""), device->deviceModel};
    inFlight_[recordName] = InFlightEntry{now, 0, mark};
    return envelope;
}

// ---- The server's answers ------------------------------------------------------------------

Task<void> CloudSyncManager::didSaveRecords(std::vector<SyncEnvelope> envelopes) {
    co_await on(executor_);
    // Saved into another account's zone: not this database's cloud state. The marks stay.
    if (accountMismatched()) {
        for (const SyncEnvelope& envelope : envelopes) inFlight_.erase(envelope.recordName);
        co_return;
    }
    struct Confirmed {
        SyncRecordType type;
        std::string id;
        const SyncEnvelope* envelope;
        std::optional<InFlightEntry> entry;
    };
    std::vector<Confirmed> confirmed;
    confirmed.reserve(envelopes.size());
    for (const SyncEnvelope& envelope : envelopes) {
        auto parsed = parseSyncRecordName(envelope.recordName);
        if (!parsed) continue;
        std::optional<InFlightEntry> entry;
        if (auto it = inFlight_.find(envelope.recordName); it != inFlight_.end()) {
            entry = it->second;
            inFlight_.erase(it);
        }
        confirmed.push_back({parsed->first, std::move(parsed->second), &envelope, entry});
    }
    if (confirmed.empty()) co_return;
    // The whole batch in one transaction: one commit instead of one per record.
    try {
        databaseManager_->databaseQueue().write([&](Database& db) {
            for (const Confirmed& saved : confirmed) {
                const std::string_view type = rawValue(saved.type);
                std::optional<std::int64_t> revision;
                if (saved.type == SyncRecordType::userInput && saved.entry) revision = saved.entry->rev;
                bookSavedState(db, type, saved.id, *saved.envelope, revision);
                // A record edited after its envelope was built has a newer mark and goes again.
                if (saved.entry && saved.entry->mark) {
                    db.execute("DELETE FROM sync_dirty WHERE record_type = ? AND record_id = ? AND changed_at = ?",
                               {type, saved.id, *saved.entry->mark});
                }
                // A copy fetched that did not open is replaced by the local row just saved.
                if (saved.type == SyncRecordType::userInput) {
                    db.execute(
                        "DELETE FROM sync_pending WHERE record_type = ? AND record_id = ? AND reason = ? AND "
                        "EXISTS (SELECT 1 FROM user_inputs WHERE id = ?)",
                        {type, saved.id, rawValue(SyncPendingReason::authFailure), saved.id});
                }
            }
        });
    } catch (const std::exception&) {
        // Offered again while their marks stay; that confirmation books them.
    }
}

Task<void> CloudSyncManager::didDeleteRecords(std::vector<std::string> recordNames) {
    co_await on(executor_);
    // Deleted from another account's zone: the tombstones go again to this one's.
    if (accountMismatched()) co_return;
    try {
        databaseManager_->databaseQueue().write([&](Database& db) {
            const Date now = Date::now();
            for (const std::string& name : recordNames) {
                const auto parsed = parseSyncRecordName(name);
                if (!parsed) continue;
                const std::string_view type = rawValue(parsed->first);
                db.execute("UPDATE sync_tombstones SET pushed_at = ? WHERE record_type = ? AND record_id = ?",
                           {now, type, parsed->second});
                db.execute("DELETE FROM sync_state WHERE record_type = ? AND record_id = ?", {type, parsed->second});
            }
        });
    } catch (const std::exception&) {
        // The tombstones stay unsent and go again.
    }
}

Task<void> CloudSyncManager::handleSyncFailure(SyncFailure failure, std::vector<std::string> recordNames) {
    co_await on(executor_);
    for (const std::string& name : recordNames) inFlight_.erase(name);
    // What another account's zone answered says nothing of this one's.
    if (accountMismatched()) co_return;
    switch (failure.kind) {
        case SyncFailure::Kind::zoneLost:
            noteZoneLost(failure.recover);
            break;
        case SyncFailure::Kind::permanent: {
            const std::size_t count = recordNames.size();
            Log::log(LogLevel::error, [&] {
                return "Sync: permanent send failure for " + std::to_string(count) + " records: " + failure.message;
            });
            try {
                databaseManager_->databaseQueue().write([&](Database& db) {
                    for (const std::string& name : recordNames) {
                        const auto parsed = parseSyncRecordName(name);
                        if (!parsed) continue;
                        setAside(db, parsed->first, parsed->second, "rejected", failure.message);
                    }
                });
            } catch (const std::exception&) {
                // They stay dirty and are offered again.
            }
            break;
        }
        case SyncFailure::Kind::quotaExceeded:
            state_ = State::paused(PauseReason::quotaExceeded());
            break;
        case SyncFailure::Kind::retryable:
            break;
    }
}

}  // namespace quillet
