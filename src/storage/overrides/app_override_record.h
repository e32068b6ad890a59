// AppOverrideRecord: one row of app_overrides, the user's override entry under its key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding_keys.h"
#include "foundation/date.h"
#include "storage/overrides/app_overrides.h"
#include "storage/sqlite/record.h"

namespace quillet {

class DatabaseMigrator;

struct AppOverrideRecord {
    std::string id;  // the entry key
    AppOverrides overrides;
    Date updatedAt;  // the last save; nothing reads it back

    friend bool operator==(const AppOverrideRecord&, const AppOverrideRecord&) = default;

    enum class CodingKeys { id, overrides, updatedAt };
    static constexpr auto codingKeys = codingKeyTable<CodingKeys>(
        {{CodingKeys::id, "id"}, {CodingKeys::overrides, "overrides"}, {CodingKeys::updatedAt, "updatedAt"}});
    static constexpr std::string_view stringValue(CodingKeys key) { return codingKeys.stringValue(key); }
    // Exactly "id", "overrides" and "updatedAt".
    static constexpr std::optional<CodingKeys> codingKey(std::string_view stringValue) {
        return codingKeys.key(stringValue);
    }
    static constexpr Column column(CodingKeys key) { return Column{stringValue(key)}; }

    static constexpr std::string_view databaseTableName = "app_overrides";
    static constexpr std::string_view primaryKeyColumn = "id";
    static constexpr std::string_view kCreateTableMigration = "AppOverrideRecord.createTable";

    // Registers "AppOverrideRecord.createTable".
    static void registerMigrations(DatabaseMigrator& migrator);
    static void createTable(Database& db);

    // Throws EncodingError when the entry holds a number JSON cannot hold.
    void encode(PersistenceContainer& container) const;
    // Throws RowDecodingError, or DecodingError when the stored JSON does not read back.
    static AppOverrideRecord decode(const Row& row);
};

}  // namespace quillet
