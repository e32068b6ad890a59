// The sync's bookkeeping in the local database: ten tables, three columns and one index on
// user_inputs, made by two migrations that the database registers after its own. They live
// beside the database rather than with the sync because every database carries them, whether
// or not sync is ever switched on. The change triggers are installed by the sync when it is
// first enabled, never by a migration.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

class Database;
class DatabaseMigrator;

struct SyncSchema {
    // Migration identifiers: stored in users' databases, never renamed.
    static constexpr std::string_view kCreateTablesMigration = "SyncSchema.createTables";
    static constexpr std::string_view kSyncStatePayloadBytesMigration = "SyncSchema.syncStatePayloadBytes";

    // Registers both migrations, in that order, with deferred foreign-key checks.
    static void registerMigrations(DatabaseMigrator& migrator);

    // The ten tables, then rev, originDeviceID and syncUnknownFields on user_inputs, then the
    // index on originDeviceID; no trigger. Throws the database error of a failing statement.
    static void createTables(Database& db);
    // payload_bytes on sync_state.
    static void syncStatePayloadBytes(Database& db);

    // The four change triggers on user_inputs, in the order installTriggers runs them: an insert
    // under a tombstone deletes the row again (and so renews the tombstone), any other insert
    // or update marks the row dirty, a delete leaves an unpushed tombstone. Stored format too.
    static const std::string& insertTombstonedTrigger();
    static const std::string& insertTrigger();
    static const std::string& updateTrigger();
    static const std::string& deleteTrigger();

    // Creates the four triggers when they do not exist yet. Runs inside the caller's write
    // transaction, whose rollback also removes those it created; throws the first statement's
    // database error.
    static void installTriggers(Database& db);

    // The gate: while sync_suppress holds a row none of the triggers does anything. A writer
    // that applies the cloud's state closes it before its writes and opens it after them, in
    // the same transaction.
    static constexpr std::string_view kCloseTriggerGate = "INSERT INTO sync_suppress(flag) VALUES (1)";
    static constexpr std::string_view kOpenTriggerGate = "DELETE FROM sync_suppress";
};

}  // namespace quillet
