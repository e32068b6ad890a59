// The sync's bookkeeping in the local database: ten tables, three columns and one index on
// user_inputs, made by two migrations that the database registers after its own. They live
// beside the database rather than with the sync because every database carries them, whether
// or not sync is ever switched on; the change triggers come with the sync itself.
#pragma once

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
};

}  // namespace quillet
