// SyncChangeTracker: the named reads and writes of the sync's bookkeeping tables (dirty marks,
// tombstones, staged records, cloud state, keys, devices). It keeps no state: every operation
// runs inside its caller's read or write of the database queue and throws the database's
// error of its failing statement.
#pragma once

#include <string_view>

namespace quillet {

class Database;

struct SyncChangeTracker {
    SyncChangeTracker() = delete;

    // The record type of typing-history rows in every bookkeeping table.
    static constexpr std::string_view kUserInputRecordType = "UserInput";

    // Turns every staged record of the type into a tombstone still to be sent (deleted now),
    // then empties the type's staging rows. Runs in the caller's write transaction, so the
    // caller's rollback undoes it; with nothing staged it writes nothing.
    static void tombstoneAllPending(Database& db, std::string_view recordType);
};

}  // namespace quillet
