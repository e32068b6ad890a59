#include "storage/sync_schema.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "storage/sqlite/database.h"
#include "storage/sqlite/database_migrator.h"

namespace quillet {

namespace {

// Stored format: these statements run once per database and are never edited. Times are
// DOUBLE seconds since 1970, Booleans INTEGER 0 or 1.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE sync_state ("
    "record_type TEXT NOT NULL, "
    "record_id TEXT NOT NULL, "
    "ck_system_fields BLOB, "
    "last_synced_rev INTEGER, "
    "PRIMARY KEY (record_type, record_id))",

    "CREATE TABLE sync_dirty ("
    "record_type TEXT NOT NULL, "
    "record_id TEXT NOT NULL, "
    "changed_at DOUBLE NOT NULL, "
    "PRIMARY KEY (record_type, record_id))",

    "CREATE TABLE sync_tombstones ("
    "record_type TEXT NOT NULL, "
    "record_id TEXT NOT NULL, "
    "deleted_at DOUBLE NOT NULL, "
    "pushed_at DOUBLE, "
    "PRIMARY KEY (record_type, record_id))",

    "CREATE TABLE sync_pending ("
    "record_type TEXT NOT NULL, "
    "record_id TEXT NOT NULL, "
    "key_id TEXT, "
    "envelope_version INTEGER, "
    "ciphertext BLOB NOT NULL, "
    "system_fields BLOB, "
    "reason TEXT NOT NULL, "
    "fetched_at DOUBLE NOT NULL, "
    "last_attempt_at DOUBLE, "
    "PRIMARY KEY (record_type, record_id))",

    "CREATE TABLE sync_keys ("
    "key_id TEXT PRIMARY KEY, "
    "key_data BLOB NOT NULL, "
    "device_name TEXT, "
    "created_at DOUBLE NOT NULL, "
    "is_own_key INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE sync_unsyncable ("
    "record_type TEXT NOT NULL, "
    "record_id TEXT NOT NULL, "
    "reason TEXT NOT NULL, "
    "detail TEXT, "
    "noted_at DOUBLE NOT NULL, "
    "PRIMARY KEY (record_type, record_id))",

    "CREATE TABLE sync_recycle_bin ("
    "record_type TEXT NOT NULL, "
    "record_id TEXT NOT NULL, "
    "row_json TEXT NOT NULL, "
    "deleted_at DOUBLE NOT NULL, "
    "app_bundle_identifier TEXT, "
    "domain TEXT, "
    "PRIMARY KEY (record_type, record_id))",

    "CREATE TABLE sync_devices ("
    "device_id TEXT PRIMARY KEY, "
    "device_name TEXT, "
    "device_model TEXT, "
    "key_id TEXT, "
    "first_seen_at DOUBLE NOT NULL, "
    "last_seen_at DOUBLE NOT NULL, "
    "is_own_device INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE sync_kv ("
    "key TEXT PRIMARY KEY, "
    "value BLOB)",

    "CREATE TABLE sync_suppress (flag INTEGER)",

    "ALTER TABLE user_inputs ADD COLUMN rev INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE user_inputs ADD COLUMN originDeviceID TEXT",
    "ALTER TABLE user_inputs ADD COLUMN syncUnknownFields BLOB",

    "CREATE INDEX user_inputs_on_originDeviceID ON user_inputs(originDeviceID)",
};

// The pieces the trigger statements are assembled from. "UserInput" is the record type of
// typing-history rows in every bookkeeping table.
constexpr std::string_view kUserInputType = "UserInput";
constexpr std::string_view kNow = "(julianday('now') - 2440587.5) * 86400.0";
constexpr std::string_view kGateOpen = "WHEN NOT EXISTS (SELECT 1 FROM sync_suppress)";
constexpr std::string_view kTombstoneExists = "EXISTS (SELECT 1 FROM sync_tombstones WHERE record_type = '";

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out += piece;
    return out;
}

// A mark written again always moves forward, by a millisecond at least, whatever the clock
// says: a confirmation clears only the mark its envelope was built under, never a later one.
std::string dirtyMarkBody() {
    return concat({"\nBEGIN\n\tINSERT INTO sync_dirty(record_type, record_id, changed_at)\n\tVALUES ('", kUserInputType,
                   "', NEW.id, ", kNow,
                   ")\n\tON CONFLICT(record_type, record_id) DO UPDATE SET changed_at = MAX(excluded.changed_at, "
                   "sync_dirty.changed_at + 0.001);\nEND"});
}

}  // namespace

const std::string& SyncSchema::insertTombstonedTrigger() {
    static const std::string statement =
        concat({"CREATE TRIGGER IF NOT EXISTS sync_user_inputs_insert_tombstoned\nAFTER INSERT ON user_inputs\nWHEN "
                "NOT EXISTS "
                "(SELECT 1 FROM sync_suppress) AND ",
                kTombstoneExists, kUserInputType, "' AND record_id = NEW.id)",
                "\nBEGIN\n\tDELETE FROM user_inputs WHERE id = NEW.id;\nEND"});
    return statement;
}

const std::string& SyncSchema::insertTrigger() {
    static const std::string statement =
        concat({"CREATE TRIGGER IF NOT EXISTS ", "sync_user_inputs_insert",
                "\nAFTER INSERT ON user_inputs\nWHEN NOT EXISTS (SELECT 1 FROM sync_suppress) AND NOT ",
                kTombstoneExists, kUserInputType, "' AND record_id = NEW.id)", dirtyMarkBody()});
    return statement;
}

const std::string& SyncSchema::updateTrigger() {
    static const std::string statement =
        concat({"CREATE TRIGGER IF NOT EXISTS sync_user_inputs_update\nAFTER UPDATE ON user_inputs\n", kGateOpen,
                dirtyMarkBody()});
    return statement;
}

const std::string& SyncSchema::deleteTrigger() {
    static const std::string statement =
        concat({"CREATE TRIGGER IF NOT EXISTS sync_user_inputs_delete\nAFTER DELETE ON user_inputs\n", kGateOpen,
                "\nBEGIN\n\tINSERT INTO sync_tombstones(record_type, record_id, deleted_at)\n\tVALUES ('",
                kUserInputType, "', OLD.id, ", kNow,
                ")\n\tON CONFLICT(record_type, record_id) DO UPDATE SET deleted_at = excluded.deleted_at, pushed_at = "
                "NULL;\n\tDELETE FROM sync_dirty WHERE record_type = '",
                kUserInputType, "' AND record_id = OLD.id;\nEND"});
    return statement;
}

void SyncSchema::installTriggers(Database& db) {
    // Made again each time, so that a database whose triggers an earlier build made marks as
    // this build does.
    for (const char* name : {"sync_user_inputs_insert_tombstoned", "sync_user_inputs_insert", "sync_user_inputs_update",
                             "sync_user_inputs_delete"}) {
        db.execute(std::string("DROP TRIGGER IF EXISTS ") + name);
    }
    for (const std::string* statement :
         {&insertTombstonedTrigger(), &insertTrigger(), &updateTrigger(), &deleteTrigger()})
        db.execute(*statement);
}

void SyncSchema::registerMigrations(DatabaseMigrator& migrator) {
    using Checks = DatabaseMigrator::ForeignKeyChecks;
    migrator.registerMigration(std::string(kCreateTablesMigration), Checks::deferred, &createTables);
    migrator.registerMigration(std::string(kSyncStatePayloadBytesMigration), Checks::deferred, &syncStatePayloadBytes);
}

void SyncSchema::createTables(Database& db) {
    for (const char* statement : kCreateTables) db.execute(statement);
}

void SyncSchema::syncStatePayloadBytes(Database& db) {
    db.execute("ALTER TABLE sync_state ADD COLUMN payload_bytes INTEGER");
}

}  // namespace quillet
