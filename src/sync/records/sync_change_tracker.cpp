#include "sync/records/sync_change_tracker.h"

#include <string>
#include <vector>

#include "storage/sqlite/database.h"
#include "storage/sqlite/row.h"

namespace quillet {

namespace {

DatabaseValue bound(SyncRecordType type) { return DatabaseValue(rawValue(type)); }
DatabaseValue bound(SyncPendingReason reason) { return DatabaseValue(rawValue(reason)); }

// Every COUNT(*): the first column of the one row, 0 without one.
std::int64_t count(Database& db, std::string_view sql, const StatementArguments& arguments) {
    return db.fetchOneValue<std::int64_t>(sql, arguments).value_or(0);
}

std::vector<std::string> recordIDs(Database& db, const SyncChangeTracker::Statement& statement) {
    std::vector<std::string> ids;
    db.forEachRow(statement.sql, statement.arguments,
                  [&](const Row& row) { ids.push_back(row.get<std::string>("record_id")); });
    return ids;
}

// " WHERE " and the present conditions joined with " AND "; nothing without any.
void appendConditions(std::string& sql, const std::vector<std::string_view>& conditions) {
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += conditions[i];
    }
}

SyncChangeTracker::Statement pendingStatement(std::string_view base, std::optional<SyncRecordType> type,
                                              std::optional<SyncPendingReason> reason) {
    SyncChangeTracker::Statement statement{std::string(base), {}};
    std::vector<std::string_view> conditions;
    if (type) {
        conditions.push_back("record_type = ?");
        statement.arguments.push_back(bound(*type));
    }
    if (reason) {
        conditions.push_back("reason = ?");
        statement.arguments.push_back(bound(*reason));
    }
    appendConditions(statement.sql, conditions);
    return statement;
}

template <class R>
constexpr std::string_view column(typename R::CodingKeys key) {
    return R::codingKeys.stringValue(key);
}

}  // namespace

// ---- Row records ---------------------------------------------------------------------------------

std::optional<SyncPendingRecord> SyncPendingRecord::init(const Row& row) {
    using K = CodingKeys;
    const auto type = syncRecordType(row.get<std::string>(column<SyncPendingRecord>(K::recordType)));
    if (!type) return std::nullopt;
    const auto reason = syncPendingReason(row.get<std::string>(column<SyncPendingRecord>(K::reason)));
    if (!reason) return std::nullopt;
    SyncPendingRecord record;
    record.recordType = *type;
    record.recordID = row.get<std::string>(column<SyncPendingRecord>(K::recordID));
    record.keyID = row.getOptional<std::string>(column<SyncPendingRecord>(K::keyID));
    record.envelopeVersion = row.getOptional<std::int64_t>(column<SyncPendingRecord>(K::envelopeVersion));
    record.ciphertext = row.get<Bytes>(column<SyncPendingRecord>(K::ciphertext));
    record.systemFieldsArchive = row.getOptional<Bytes>(column<SyncPendingRecord>(K::systemFieldsArchive));
    record.reason = *reason;
    record.fetchedAt = row.get<Date>(column<SyncPendingRecord>(K::fetchedAt));
    record.lastAttemptAt = row.getOptional<Date>(column<SyncPendingRecord>(K::lastAttemptAt));
    return record;
}

SyncKeyRow SyncKeyRow::init(const Row& row) {
    using K = CodingKeys;
    return {row.get<std::string>(column<SyncKeyRow>(K::keyID)), row.get<Bytes>(column<SyncKeyRow>(K::keyData)),
            row.getOptional<std::string>(column<SyncKeyRow>(K::deviceName)),
            row.get<Date>(column<SyncKeyRow>(K::createdAt)), row.get<bool>(column<SyncKeyRow>(K::isOwnKey))};
}

SyncDeviceRow SyncDeviceRow::init(const Row& row) {
    using K = CodingKeys;
    return {row.get<std::string>(column<SyncDeviceRow>(K::deviceID)),
            row.getOptional<std::string>(column<SyncDeviceRow>(K::deviceName)),
            row.getOptional<std::string>(column<SyncDeviceRow>(K::deviceModel)),
            row.getOptional<std::string>(column<SyncDeviceRow>(K::keyID)),
            row.get<Date>(column<SyncDeviceRow>(K::firstSeenAt)),
            row.get<Date>(column<SyncDeviceRow>(K::lastSeenAt)),
            row.get<bool>(column<SyncDeviceRow>(K::isOwnDevice))};
}

// ---- Named values ----------------------------------------------------------------------------------

std::optional<Bytes> SyncChangeTracker::readValue(Database& db, std::string_view key) {
    return db.fetchOneValue<Bytes>("SELECT value FROM sync_kv WHERE key = ?", {key});
}

void SyncChangeTracker::writeValue(Database& db, std::string_view key, const std::optional<Bytes>& value) {
    if (!value) {
        db.execute("DELETE FROM sync_kv WHERE key = ?", {key});
        return;
    }
    db.execute("INSERT INTO sync_kv(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
               {key, *value});
}

// ---- Dirty marks -----------------------------------------------------------------------------------

void SyncChangeTracker::markUnsyncedDirty(Database& db, bool all) {
    std::string sql =
        "INSERT INTO sync_dirty(record_type, record_id, changed_at)\n"
        "SELECT ?, u.id, 0 FROM user_inputs u\n"
        "LEFT JOIN sync_state s ON s.record_type = ? AND s.record_id = u.id\n";
    if (!all) sql += "WHERE s.record_id IS NULL OR s.last_synced_rev IS NULL OR s.last_synced_rev < u.rev";
    sql += "\nON CONFLICT(record_type, record_id) DO NOTHING";
    db.execute(sql, {bound(SyncRecordType::userInput), bound(SyncRecordType::userInput)});
}

SyncChangeTracker::Statement SyncChangeTracker::dirtyRecordIDsStatement(SyncRecordType type,
                                                                        std::optional<Date> changedBefore,
                                                                        std::optional<std::int64_t> limit) {
    Statement statement{"SELECT record_id FROM sync_dirty WHERE record_type = ?", {bound(type)}};
    if (changedBefore) {
        statement.sql += " AND changed_at < ?";
        statement.arguments.emplace_back(*changedBefore);
    }
    statement.sql += " ORDER BY changed_at ASC";
    if (limit) {
        statement.sql += " LIMIT ?";
        statement.arguments.emplace_back(*limit);
    }
    return statement;
}

std::vector<std::string> SyncChangeTracker::dirtyRecordIDs(Database& db, SyncRecordType type,
                                                           std::optional<Date> changedBefore,
                                                           std::optional<std::int64_t> limit) {
    return recordIDs(db, dirtyRecordIDsStatement(type, changedBefore, limit));
}

SyncChangeTracker::Statement SyncChangeTracker::dirtyCountStatement(std::optional<SyncRecordType> type,
                                                                    std::optional<Date> changedBefore) {
    Statement statement{"SELECT COUNT(*) FROM sync_dirty", {}};
    std::vector<std::string_view> conditions;
    if (type) {
        conditions.push_back("record_type = ?");
        statement.arguments.push_back(bound(*type));
    }
    if (changedBefore) {
        conditions.push_back("changed_at < ?");
        statement.arguments.emplace_back(*changedBefore);
    }
    appendConditions(statement.sql, conditions);
    return statement;
}

std::int64_t SyncChangeTracker::dirtyCount(Database& db, std::optional<SyncRecordType> type,
                                           std::optional<Date> changedBefore) {
    const Statement statement = dirtyCountStatement(type, changedBefore);
    return count(db, statement.sql, statement.arguments);
}

// ---- Tombstones ------------------------------------------------------------------------------------

bool SyncChangeTracker::hasTombstone(Database& db, SyncRecordType type, std::string_view id) {
    return db.fetchOne("SELECT 1 FROM sync_tombstones WHERE record_type = ? AND record_id = ?", {bound(type), id})
        .has_value();
}

SyncChangeTracker::Statement SyncChangeTracker::unpushedTombstoneIDsStatement(SyncRecordType type,
                                                                              std::optional<std::int64_t> limit) {
    Statement statement{
        "SELECT record_id FROM sync_tombstones WHERE record_type = ? AND pushed_at IS NULL ORDER BY deleted_at ASC",
        {bound(type)}};
    if (limit) {
        statement.sql += " LIMIT ?";
        statement.arguments.emplace_back(*limit);
    }
    return statement;
}

std::vector<std::string> SyncChangeTracker::unpushedTombstoneIDs(Database& db, SyncRecordType type,
                                                                 std::optional<std::int64_t> limit) {
    return recordIDs(db, unpushedTombstoneIDsStatement(type, limit));
}

std::int64_t SyncChangeTracker::unpushedTombstoneCount(Database& db, SyncRecordType type) {
    return count(db, "SELECT COUNT(*) FROM sync_tombstones WHERE record_type = ? AND pushed_at IS NULL", {bound(type)});
}

void SyncChangeTracker::purgeTombstones(Database& db, Date pushedBefore, std::optional<Date> unpushedBefore) {
    db.execute("DELETE FROM sync_tombstones WHERE pushed_at IS NOT NULL AND deleted_at < ?", {pushedBefore});
    if (unpushedBefore) {
        db.execute("DELETE FROM sync_tombstones WHERE pushed_at IS NULL AND deleted_at < ?", {*unpushedBefore});
    }
}

void SyncChangeTracker::tombstoneAllPending(Database& db, SyncRecordType type) {
    std::vector<std::string> ids;
    db.forEachRow("SELECT record_id FROM sync_pending WHERE record_type = ?", {bound(type)},
                  [&](const Row& row) { ids.push_back(row.get<std::string>("record_id")); });
    for (const std::string& id : ids) {
        db.execute(
            "INSERT INTO sync_tombstones(record_type, record_id, deleted_at, pushed_at) VALUES (?, ?, ?, ?)\n"
            "ON CONFLICT(record_type, record_id) DO UPDATE SET deleted_at = excluded.deleted_at, pushed_at = "
            "excluded.pushed_at",
            {bound(type), id, Date::now().timeIntervalSince1970, DatabaseValue()});
    }
    db.execute("DELETE FROM sync_pending WHERE record_type = ?", {bound(type)});
}

// ---- Cloud state -----------------------------------------------------------------------------------

std::optional<Bytes> SyncChangeTracker::systemFields(Database& db, SyncRecordType type, std::string_view id) {
    return db.fetchOneValue<Bytes>("SELECT ck_system_fields FROM sync_state WHERE record_type = ? AND record_id = ?",
                                   {bound(type), id});
}

std::optional<std::int64_t> SyncChangeTracker::lastSyncedRev(Database& db, SyncRecordType type, std::string_view id) {
    return db.fetchOneValue<std::int64_t>(
        "SELECT last_synced_rev FROM sync_state WHERE record_type = ? AND record_id = ?", {bound(type), id});
}

SyncChangeTracker::SyncedUsage SyncChangeTracker::syncedUsage(Database& db, SyncRecordType type) {
    auto row = db.fetchOne(
        "SELECT COUNT(*) AS n, COALESCE(SUM(payload_bytes), 0) AS bytes FROM sync_state WHERE record_type = ?",
        {bound(type)});
    if (!row) return {};
    return {row->getOptional<std::int64_t>("n").value_or(0), row->getOptional<std::int64_t>("bytes").value_or(0)};
}

// ---- Staged records --------------------------------------------------------------------------------

void SyncChangeTracker::stagePending(Database& db, const SyncPendingRecord& record) {
    db.execute(
        "INSERT INTO sync_pending(record_type, record_id, key_id, envelope_version, ciphertext, system_fields, "
        "reason, fetched_at, last_attempt_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(record_type, record_id) DO UPDATE SET\n"
        "\tkey_id = excluded.key_id,\n"
        "\tenvelope_version = excluded.envelope_version,\n"
        "\tciphertext = excluded.ciphertext,\n"
        "\tsystem_fields = excluded.system_fields,\n"
        "\treason = excluded.reason,\n"
        "\tlast_attempt_at = excluded.last_attempt_at",
        {bound(record.recordType), record.recordID, record.keyID, record.envelopeVersion, record.ciphertext,
         record.systemFieldsArchive, bound(record.reason), record.fetchedAt, record.lastAttemptAt});
}

SyncChangeTracker::Statement SyncChangeTracker::pendingRecordsStatement(std::optional<SyncRecordType> type,
                                                                        std::optional<SyncPendingReason> reason) {
    Statement statement = pendingStatement("SELECT * FROM sync_pending", type, reason);
    statement.sql += " ORDER BY fetched_at ASC";
    return statement;
}

std::vector<SyncPendingRecord> SyncChangeTracker::pendingRecords(Database& db, std::optional<SyncRecordType> type,
                                                                 std::optional<SyncPendingReason> reason) {
    const Statement statement = pendingRecordsStatement(type, reason);
    std::vector<SyncPendingRecord> records;
    db.forEachRow(statement.sql, statement.arguments, [&](const Row& row) {
        if (auto record = SyncPendingRecord::init(row)) records.push_back(std::move(*record));
    });
    return records;
}

SyncChangeTracker::Statement SyncChangeTracker::pendingCountStatement(std::optional<SyncRecordType> type,
                                                                      std::optional<SyncPendingReason> reason) {
    return pendingStatement("SELECT COUNT(*) FROM sync_pending", type, reason);
}

std::int64_t SyncChangeTracker::pendingCount(Database& db, std::optional<SyncRecordType> type,
                                             std::optional<SyncPendingReason> reason) {
    const Statement statement = pendingCountStatement(type, reason);
    return count(db, statement.sql, statement.arguments);
}

std::map<std::string, std::int64_t> SyncChangeTracker::pendingCountsByKeyID(Database& db, SyncRecordType type) {
    std::map<std::string, std::int64_t> counts;
    db.forEachRow(
        "SELECT key_id, COUNT(*) AS n FROM sync_pending WHERE record_type = ? AND key_id IS NOT NULL GROUP BY key_id",
        {bound(type)}, [&](const Row& row) { counts[row.get<std::string>("key_id")] = row.get<std::int64_t>("n"); });
    return counts;
}

// ---- Set-aside records -----------------------------------------------------------------------------

std::int64_t SyncChangeTracker::unsyncableCount(Database& db, SyncRecordType type) {
    return count(db, "SELECT COUNT(*) FROM sync_unsyncable WHERE record_type = ?", {bound(type)});
}

// ---- Keys ------------------------------------------------------------------------------------------

void SyncChangeTracker::upsertKey(Database& db, const SyncKeyRow& row) {
    db.execute(
        "INSERT INTO sync_keys(key_id, key_data, device_name, created_at, is_own_key) VALUES (?, ?, ?, ?, ?)\n"
        "ON CONFLICT(key_id) DO UPDATE SET\n"
        "\tkey_data = excluded.key_data,\n"
        "\tdevice_name = excluded.device_name,\n"
        "\tis_own_key = MAX(is_own_key, excluded.is_own_key)",
        {row.keyID, row.keyData, row.deviceName, row.createdAt, row.isOwnKey});
}

std::vector<SyncKeyRow> SyncChangeTracker::allKeys(Database& db) {
    std::vector<SyncKeyRow> rows;
    db.forEachRow("SELECT * FROM sync_keys ORDER BY created_at ASC", {},
                  [&](const Row& row) { rows.push_back(SyncKeyRow::init(row)); });
    return rows;
}

std::optional<SyncKeyRow> SyncChangeTracker::keyRow(Database& db, std::string_view keyID) {
    auto row = db.fetchOne("SELECT * FROM sync_keys WHERE key_id = ?", {keyID});
    if (!row) return std::nullopt;
    return SyncKeyRow::init(*row);
}

std::optional<SyncKeyRow> SyncChangeTracker::ownKeyRow(Database& db) {
    auto row = db.fetchOne("SELECT * FROM sync_keys WHERE is_own_key = 1");
    if (!row) return std::nullopt;
    return SyncKeyRow::init(*row);
}

// ---- Devices ---------------------------------------------------------------------------------------

void SyncChangeTracker::upsertDevice(Database& db, const SyncDeviceRow& row) {
    db.execute(
        "INSERT INTO sync_devices(device_id, device_name, device_model, key_id, first_seen_at, last_seen_at, "
        "is_own_device)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(device_id) DO UPDATE SET\n"
        "\tdevice_name = COALESCE(excluded.device_name, device_name),\n"
        "\tdevice_model = COALESCE(excluded.device_model, device_model),\n"
        "\tkey_id = COALESCE(excluded.key_id, key_id),\n"
        "\tlast_seen_at = MAX(last_seen_at, excluded.last_seen_at),\n"
        "\tis_own_device = MAX(is_own_device, excluded.is_own_device)",
        {row.deviceID, row.deviceName, row.deviceModel, row.keyID, row.firstSeenAt, row.lastSeenAt, row.isOwnDevice});
}

std::vector<SyncDeviceRow> SyncChangeTracker::allDevices(Database& db) {
    std::vector<SyncDeviceRow> rows;
    db.forEachRow("SELECT * FROM sync_devices ORDER BY first_seen_at ASC", {},
                  [&](const Row& row) { rows.push_back(SyncDeviceRow::init(row)); });
    return rows;
}

std::optional<SyncDeviceRow> SyncChangeTracker::deviceForKey(Database& db, std::string_view keyID) {
    auto row = db.fetchOne("SELECT * FROM sync_devices WHERE key_id = ?", {keyID});
    if (!row) return std::nullopt;
    return SyncDeviceRow::init(*row);
}

std::vector<SyncChangeTracker::SyncDeviceRecordCount> SyncChangeTracker::recordCountsByOriginDevice(Database& db) {
    std::vector<SyncDeviceRecordCount> counts;
    db.forEachRow("SELECT originDeviceID, COUNT(*) AS n FROM user_inputs GROUP BY originDeviceID", {},
                  [&](const Row& row) {
                      counts.push_back({row.getOptional<std::string>("originDeviceID"), row.get<std::int64_t>("n")});
                  });
    return counts;
}

// ---- Record names ----------------------------------------------------------------------------------

std::optional<std::pair<SyncRecordType, std::string>> parseSyncRecordName(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto type = syncRecordType(name.substr(0, colon));
    const std::string_view id = name.substr(colon + 1);
    if (!type || id.empty()) return std::nullopt;
    return std::pair{*type, std::string(id)};
}

}  // namespace quillet
