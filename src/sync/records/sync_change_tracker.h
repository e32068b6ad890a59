// SyncChangeTracker: the named reads and writes of the sync's bookkeeping tables (named values,
// dirty marks, tombstones, cloud state, staged records, set-aside records, keys, devices), with
// the row records that carry their rows. It keeps no state: every operation runs inside its
// caller's read or write of the database queue and throws the database's error of its failing
// statement. Dates are bound as REAL seconds since 1970, Booleans as 0 or 1, absent values as
// NULL; record types as their raw values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/coding_keys.h"
#include "foundation/date.h"
#include "storage/sqlite/database_value.h"
#include "sync/records/sync_record_type.h"

namespace quillet {

class Database;
class Row;

// Why a fetched record waits in sync_pending instead of being applied. Stored as raw values.
enum class SyncPendingReason { missingKey, newerFormat, authFailure };

constexpr std::string_view rawValue(SyncPendingReason reason) {
    switch (reason) {
        case SyncPendingReason::missingKey:
            return "missingKey";
        case SyncPendingReason::newerFormat:
            return "newerFormat";
        case SyncPendingReason::authFailure:
            return "authFailure";
    }
    return "missingKey";
}

// Exactly one of the raw values; none for any other text.
constexpr std::optional<SyncPendingReason> syncPendingReason(std::string_view raw) {
    for (auto reason :
         {SyncPendingReason::missingKey, SyncPendingReason::newerFormat, SyncPendingReason::authFailure}) {
        if (raw == rawValue(reason)) return reason;
    }
    return std::nullopt;
}

// One row of sync_pending: a fetched record kept with everything needed to open it later.
struct SyncPendingRecord {
    SyncRecordType recordType = SyncRecordType::userInput;
    std::string recordID;
    std::optional<std::string> keyID;
    std::optional<std::int64_t> envelopeVersion;
    Bytes ciphertext;
    std::optional<Bytes> systemFieldsArchive;
    SyncPendingReason reason = SyncPendingReason::missingKey;
    Date fetchedAt;
    std::optional<Date> lastAttemptAt;

    enum class CodingKeys {
        recordType,
        recordID,
        keyID,
        envelopeVersion,
        ciphertext,
        systemFieldsArchive,
        reason,
        fetchedAt,
        lastAttemptAt,
    };
    static constexpr auto codingKeys = codingKeyTable<CodingKeys>({
        {CodingKeys::recordType, "record_type"},
        {CodingKeys::recordID, "record_id"},
        {CodingKeys::keyID, "key_id"},
        {CodingKeys::envelopeVersion, "envelope_version"},
        {CodingKeys::ciphertext, "ciphertext"},
        {CodingKeys::systemFieldsArchive, "system_fields"},
        {CodingKeys::reason, "reason"},
        {CodingKeys::fetchedAt, "fetched_at"},
        {CodingKeys::lastAttemptAt, "last_attempt_at"},
    });

    // None when the row's record type or reason is not a raw value (the type is read first);
    // throws RowDecodingError for a value of the wrong kind.
    static std::optional<SyncPendingRecord> init(const Row& row);

    friend bool operator==(const SyncPendingRecord&, const SyncPendingRecord&) = default;
};

// One row of sync_keys: this Mac's sync key or one another Mac announced.
struct SyncKeyRow {
    std::string keyID;
    Bytes keyData;
    std::optional<std::string> deviceName;
    Date createdAt;
    bool isOwnKey = false;

    enum class CodingKeys { keyID, keyData, deviceName, createdAt, isOwnKey };
    static constexpr auto codingKeys = codingKeyTable<CodingKeys>({
        {CodingKeys::keyID, "key_id"},
        {CodingKeys::keyData, "key_data"},
        {CodingKeys::deviceName, "device_name"},
        {CodingKeys::createdAt, "created_at"},
        {CodingKeys::isOwnKey, "is_own_key"},
    });

    // Throws RowDecodingError for a missing or NULL required column.
    static SyncKeyRow init(const Row& row);

    friend bool operator==(const SyncKeyRow&, const SyncKeyRow&) = default;
};

// One row of sync_devices: a Mac known to take part in the sync.
struct SyncDeviceRow {
    std::string deviceID;
    std::optional<std::string> deviceName;
    std::optional<std::string> deviceModel;
    std::optional<std::string> keyID;
    Date firstSeenAt;
    Date lastSeenAt;
    bool isOwnDevice = false;

    enum class CodingKeys { deviceID, deviceName, deviceModel, keyID, firstSeenAt, lastSeenAt, isOwnDevice };
    static constexpr auto codingKeys = codingKeyTable<CodingKeys>({
        {CodingKeys::deviceID, "device_id"},
        {CodingKeys::deviceName, "device_name"},
        {CodingKeys::deviceModel, "device_model"},
        {CodingKeys::keyID, "key_id"},
        {CodingKeys::firstSeenAt, "first_seen_at"},
        {CodingKeys::lastSeenAt, "last_seen_at"},
        {CodingKeys::isOwnDevice, "is_own_device"},
    });

    static SyncDeviceRow init(const Row& row);

    friend bool operator==(const SyncDeviceRow&, const SyncDeviceRow&) = default;
};

struct SyncChangeTracker {
    SyncChangeTracker() = delete;

    // The record type of typing-history rows in every bookkeeping table.
    static constexpr std::string_view kUserInputRecordType = rawValue(SyncRecordType::userInput);

    // One line of the per-origin count of typing-history rows; no device for rows without origin.
    struct SyncDeviceRecordCount {
        std::optional<std::string> deviceID;
        std::int64_t count = 0;
        friend bool operator==(const SyncDeviceRecordCount&, const SyncDeviceRecordCount&) = default;
    };

    // Records of a type the cloud holds, and the payload bytes noted for them.
    struct SyncedUsage {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const SyncedUsage&, const SyncedUsage&) = default;
    };

    // A statement with its arguments in placeholder order.
    struct Statement {
        std::string sql;
        StatementArguments arguments;
        friend bool operator==(const Statement&, const Statement&) = default;
    };

    // ---- Named values (sync_kv) ----------------------------------------------------------------

    // None without a row or for NULL.
    static std::optional<Bytes> readValue(Database& db, std::string_view key);
    // An absent value deletes the name.
    static void writeValue(Database& db, std::string_view key, const std::optional<Bytes>& value);

    // ---- Dirty marks (sync_dirty) --------------------------------------------------------------

    // Marks typing-history rows dirty at 0: every row (all), or those the cloud has not seen at
    // their current rev. Existing marks keep their time.
    static void markUnsyncedDirty(Database& db, bool all);
    // Oldest mark first.
    static std::vector<std::string> dirtyRecordIDs(Database& db, SyncRecordType type, std::optional<Date> changedBefore,
                                                   std::optional<std::int64_t> limit);
    static std::int64_t dirtyCount(Database& db, std::optional<SyncRecordType> type, std::optional<Date> changedBefore);

    // ---- Tombstones (sync_tombstones) ----------------------------------------------------------

    static bool hasTombstone(Database& db, SyncRecordType type, std::string_view id);
    // Oldest deletion first.
    static std::vector<std::string> unpushedTombstoneIDs(Database& db, SyncRecordType type,
                                                         std::optional<std::int64_t> limit);
    static std::int64_t unpushedTombstoneCount(Database& db, SyncRecordType type);
    // Drops sent tombstones deleted before the first cut-off and, when given, unsent ones
    // deleted before the second.
    static void purgeTombstones(Database& db, Date pushedBefore, std::optional<Date> unpushedBefore);
    // Turns every staged record of the type into a tombstone still to be sent (deleted now),
    // then empties the type's staging rows. Runs in the caller's write transaction, so the
    // caller's rollback undoes it; with nothing staged it writes nothing.
    static void tombstoneAllPending(Database& db, SyncRecordType type);

    // ---- Cloud state (sync_state) --------------------------------------------------------------

    static std::optional<Bytes> systemFields(Database& db, SyncRecordType type, std::string_view id);
    static std::optional<std::int64_t> lastSyncedRev(Database& db, SyncRecordType type, std::string_view id);
    static SyncedUsage syncedUsage(Database& db, SyncRecordType type);

    // ---- Staged records (sync_pending) ---------------------------------------------------------

    // A second staging replaces everything but fetched_at.
    static void stagePending(Database& db, const SyncPendingRecord& record);
    // First staged first; rows whose type or reason is not a raw value are left out.
    static std::vector<SyncPendingRecord> pendingRecords(Database& db, std::optional<SyncRecordType> type,
                                                         std::optional<SyncPendingReason> reason);
    static std::int64_t pendingCount(Database& db, std::optional<SyncRecordType> type,
                                     std::optional<SyncPendingReason> reason);
    static std::map<std::string, std::int64_t> pendingCountsByKeyID(Database& db, SyncRecordType type);

    // ---- Set-aside records (sync_unsyncable) ---------------------------------------------------

    static std::int64_t unsyncableCount(Database& db, SyncRecordType type);

    // ---- Keys (sync_keys) ----------------------------------------------------------------------

    // On conflict the key bytes and the name are replaced (an absent name clears it), the
    // creation time stays and the own-key flag can be set but never cleared.
    static void upsertKey(Database& db, const SyncKeyRow& row);
    // Oldest first.
    static std::vector<SyncKeyRow> allKeys(Database& db);
    static std::optional<SyncKeyRow> keyRow(Database& db, std::string_view keyID);
    static std::optional<SyncKeyRow> ownKeyRow(Database& db);

    // ---- Devices (sync_devices, user_inputs.originDeviceID) -------------------------------------

    // On conflict an absent name, model or key id keeps the stored one, last_seen_at only moves
    // forward, first_seen_at stays and the own-device flag can be set but never cleared.
    static void upsertDevice(Database& db, const SyncDeviceRow& row);
    // First seen first.
    static std::vector<SyncDeviceRow> allDevices(Database& db);
    static std::optional<SyncDeviceRow> deviceForKey(Database& db, std::string_view keyID);
    static std::vector<SyncDeviceRecordCount> recordCountsByOriginDevice(Database& db);

    // ---- Statement assembly ---------------------------------------------------------------------
    // The statements of the operations with optional filters: the base text, each present
    // condition in its fixed order, the ordering, then " LIMIT ?"; the arguments in placeholder
    // order. Absent filters add neither text nor argument.

    static Statement dirtyRecordIDsStatement(SyncRecordType type, std::optional<Date> changedBefore,
                                             std::optional<std::int64_t> limit);
    static Statement dirtyCountStatement(std::optional<SyncRecordType> type, std::optional<Date> changedBefore);
    static Statement unpushedTombstoneIDsStatement(SyncRecordType type, std::optional<std::int64_t> limit);
    static Statement pendingRecordsStatement(std::optional<SyncRecordType> type,
                                             std::optional<SyncPendingReason> reason);
    static Statement pendingCountStatement(std::optional<SyncRecordType> type, std::optional<SyncPendingReason> reason);
};

// A cloud record name ("UserInput:" or "SyncKey:" and a record id) as its bookkeeping key: split
// at the first colon; the type must be spelled exactly and the id, which may hold colons, must
// not be empty. None otherwise.
std::optional<std::pair<SyncRecordType, std::string>> parseSyncRecordName(std::string_view name);

}  // namespace quillet
