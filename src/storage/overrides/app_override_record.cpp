#include "storage/overrides/app_override_record.h"

#include "storage/sqlite/database_migrator.h"

namespace quillet {

namespace {

constexpr std::array<std::string_view, 3> kKeyNames = {"id", "overrides", "updatedAt"};

}  // namespace

std::string_view AppOverrideRecord::stringValue(CodingKeys key) { return kKeyNames[static_cast<std::size_t>(key)]; }

std::optional<AppOverrideRecord::CodingKeys> AppOverrideRecord::codingKey(std::string_view stringValue) {
    for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
        if (kKeyNames[i] == stringValue) return static_cast<CodingKeys>(i);
    }
    return std::nullopt;
}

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
    container.set(Columns::id.name, id);
    container.set(Columns::overrides.name, overrides.encodedJSON());
    container.set(Columns::updatedAt.name, updatedAt);
}

AppOverrideRecord AppOverrideRecord::decode(const Row& row) {
    AppOverrideRecord record;
    record.id = row.get<std::string>(Columns::id.name);
    record.overrides = AppOverrides::decodeJSON(row.get<std::string>(Columns::overrides.name));
    record.updatedAt = row.get<Date>(Columns::updatedAt.name);
    return record;
}

}  // namespace quillet
