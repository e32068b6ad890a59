#include "sync/records/sync_change_tracker.h"

#include <string>
#include <vector>

#include "foundation/date.h"
#include "storage/sqlite/database.h"

namespace quillet {

void SyncChangeTracker::tombstoneAllPending(Database& db, std::string_view recordType) {
    std::vector<std::string> ids;
    db.forEachRow("SELECT record_id FROM sync_pending WHERE record_type = ?", {recordType},
                  [&](const Row& row) { ids.push_back(row.get<std::string>("record_id")); });
    for (const std::string& id : ids) {
        db.execute(
            "INSERT INTO sync_tombstones(record_type, record_id, deleted_at, pushed_at) VALUES (?, ?, ?, ?)\n"
            "ON CONFLICT(record_type, record_id) DO UPDATE SET deleted_at = excluded.deleted_at, pushed_at = "
            "excluded.pushed_at",
            {recordType, id, Date::now().timeIntervalSince1970, DatabaseValue()});
    }
    db.execute("DELETE FROM sync_pending WHERE record_type = ?", {recordType});
}

}  // namespace quillet
