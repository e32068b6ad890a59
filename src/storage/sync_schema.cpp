#include "storage/sync_schema.h"

#include <string>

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

}  // namespace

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
