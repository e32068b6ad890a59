#include "storage/overrides/app_override_record.h"

#include "storage/sqlite/database_migrator.h"

namespace quillet {

void AppOverrideRecord::registerMigrations(DatabaseMigrator& migrator) {
    migrator.registerMigration(std::string(kCreateTableMigration), DatabaseMigrator::ForeignKeyChecks::deferred,
                               &createTable);
}

// updatedAt is REAL, the program's one date form (DATETIME would give NUMERIC affinity and
// store whole-second dates as integers); JSONTEXT names JSON and gives the column text affinity.
void AppOverrideRecord::createTable(Database& db) {
    db.execute(
        "CREATE TABLE \"app_overrides\" ("
        "\"id\" TEXT PRIMARY KEY, "
        "\"overrides\" JSONTEXT NOT NULL, "
        "\"updatedAt\" REAL NOT NULL)");
}

void AppOverrideRecord::encode(PersistenceContainer& container) const {
    container.set(stringValue(CodingKeys::id), id);
    container.set(stringValue(CodingKeys::overrides), overrides.encodedJSON());
    container.set(stringValue(CodingKeys::updatedAt), updatedAt);
}

AppOverrideRecord AppOverrideRecord::decode(const Row& row) {
    AppOverrideRecord record;
    record.id = row.get<std::string>(stringValue(CodingKeys::id));
    record.overrides = AppOverrides::decodeJSON(row.get<std::string>(stringValue(CodingKeys::overrides)));
    record.updatedAt = row.get<Date>(stringValue(CodingKeys::updatedAt));
    return record;
}

}  // namespace quillet
