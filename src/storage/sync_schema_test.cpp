#include "storage/sync_schema.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/database_manager_internal.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/sqlite/database_queue.h"
#include "support/test_env.h"

namespace quillet {
namespace {

struct ColumnInfo {
    std::string name;
    std::string type;
    bool notNull = false;
    std::optional<std::string> defaultValue;
    int primaryKeyPosition = 0;  // 1-based position in the key; 0 when not part of it
    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

std::ostream& operator<<(std::ostream& out, const ColumnInfo& c) {
    return out << c.name << " " << c.type << (c.notNull ? " NOT NULL" : "")
               << (c.defaultValue ? " DEFAULT " + *c.defaultValue : "") << " pk" << c.primaryKeyPosition;
}

std::vector<ColumnInfo> columns(Database& db, const std::string& table) {
    std::vector<ColumnInfo> out;
    db.forEachRow("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid", {table},
                  [&](const Row& row) {
                      out.push_back({row.get<std::string>("name"), row.get<std::string>("type"),
                                     row.get<std::int64_t>("notnull") != 0, row.getOptional<std::string>("dflt_value"),
                                     static_cast<int>(row.get<std::int64_t>("pk"))});
                  });
    return out;
}

ColumnInfo text(std::string name, bool notNull = false, int pk = 0) {
    return {std::move(name), "TEXT", notNull, std::nullopt, pk};
}
ColumnInfo key(std::string name, int position) { return text(std::move(name), true, position); }
ColumnInfo typed(std::string name, std::string type, bool notNull = false, std::optional<std::string> dflt = {}) {
    return {std::move(name), std::move(type), notNull, std::move(dflt), 0};
}

class SyncSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = std::make_unique<DatabaseQueue>((dir.path() / "sync.db").string());
        database_manager_internal::registerMigrations(migrator);
    }

    testing::TempDir dir;
    std::unique_ptr<DatabaseQueue> queue;
    DatabaseMigrator migrator;
};

TEST_F(SyncSchemaTest, RegisteredAfterTheOverridesTableInTheDatabasesOrder) {
    EXPECT_EQ(migrator.registeredIdentifiers(),
              (std::vector<std::string>{
                  "UserInputRecord.createTable", "UserInputRecord.createIndex.appBundleIdentifier_updatedAt",
                  "UserInputRecord.addScreenshotData", "UserInputRecord.addDomain", "UserInputRecord.addTypingContext",
                  "AppOverrideRecord.createTable", "SyncSchema.createTables", "SyncSchema.syncStatePayloadBytes"}));
}

TEST_F(SyncSchemaTest, TheTenTablesInOrderWithTheirColumns) {
    migrator.migrate(*queue);
    const std::vector<std::pair<std::string, std::vector<ColumnInfo>>> expected = {
        {"sync_state",
         {key("record_type", 1), key("record_id", 2), typed("ck_system_fields", "BLOB"),
          typed("last_synced_rev", "INTEGER"), typed("payload_bytes", "INTEGER")}},
        {"sync_dirty", {key("record_type", 1), key("record_id", 2), typed("changed_at", "DOUBLE", true)}},
        {"sync_tombstones",
         {key("record_type", 1), key("record_id", 2), typed("deleted_at", "DOUBLE", true),
          typed("pushed_at", "DOUBLE")}},
        {"sync_pending",
         {key("record_type", 1), key("record_id", 2), text("key_id"), typed("envelope_version", "INTEGER"),
          typed("ciphertext", "BLOB", true), typed("system_fields", "BLOB"), text("reason", true),
          typed("fetched_at", "DOUBLE", true), typed("last_attempt_at", "DOUBLE")}},
        {"sync_keys",
         {text("key_id", false, 1), typed("key_data", "BLOB", true), text("device_name"),
          typed("created_at", "DOUBLE", true), typed("is_own_key", "INTEGER", true, "0")}},
        {"sync_unsyncable",
         {key("record_type", 1), key("record_id", 2), text("reason", true), text("detail"),
          typed("noted_at", "DOUBLE", true)}},
        {"sync_recycle_bin",
         {key("record_type", 1), key("record_id", 2), text("row_json", true), typed("deleted_at", "DOUBLE", true),
          text("app_bundle_identifier"), text("domain")}},
        {"sync_devices",
         {text("device_id", false, 1), text("device_name"), text("device_model"), text("key_id"),
          typed("first_seen_at", "DOUBLE", true), typed("last_seen_at", "DOUBLE", true),
          typed("is_own_device", "INTEGER", true, "0")}},
        {"sync_kv", {text("key", false, 1), typed("value", "BLOB")}},
        {"sync_suppress", {typed("flag", "INTEGER")}},
    };
    queue->read([&](Database& db) {
        std::vector<std::string> created;
        db.forEachRow(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'sync\\_%' ESCAPE '\\' "
            "ORDER BY rowid",
            {}, [&](const Row& row) { created.push_back(row.get<std::string>("name")); });
        std::vector<std::string> names;
        for (const auto& [name, cols] : expected) names.push_back(name);
        EXPECT_EQ(created, names);
        for (const auto& [name, cols] : expected) EXPECT_EQ(columns(db, name), cols) << name;

        // Ordinary tables: with a rowid, not strict, no foreign key, no other index than the keys'.
        db.forEachRow(
            "SELECT name, wr, strict FROM pragma_table_list WHERE schema = 'main' AND name LIKE 'sync\\_%' "
            "ESCAPE '\\'",
            {}, [](const Row& row) {
                EXPECT_EQ(row.get<std::int64_t>("wr"), 0) << row.get<std::string>("name");
                EXPECT_EQ(row.get<std::int64_t>("strict"), 0) << row.get<std::string>("name");
            });
        for (const auto& [name, cols] : expected) {
            EXPECT_EQ(db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM pragma_foreign_key_list(?)", {name}), 0);
            for (const std::string& index : db.indexNames(name)) {
                EXPECT_TRUE(index.starts_with("sqlite_autoindex_")) << index;
            }
        }
    });
}

TEST_F(SyncSchemaTest, UserInputsGainsThreeColumnsAndOneIndexButNoTrigger) {
    migrator.migrate(*queue);
    queue->read([](Database& db) {
        auto all = columns(db, "user_inputs");
        ASSERT_GE(all.size(), 3u);
        const std::vector<ColumnInfo> added(all.end() - 3, all.end());
        EXPECT_EQ(added, (std::vector<ColumnInfo>{typed("rev", "INTEGER", true, "0"), text("originDeviceID"),
                                                  typed("syncUnknownFields", "BLOB")}));
        auto index = db.fetchOne(
            "SELECT \"unique\", partial FROM pragma_index_list('user_inputs') WHERE name = "
            "'user_inputs_on_originDeviceID'");
        ASSERT_TRUE(index);
        EXPECT_EQ(index->get<std::int64_t>("unique"), 0);
        EXPECT_EQ(index->get<std::int64_t>("partial"), 0);
        EXPECT_EQ(db.fetchOneValue<std::string>(
                      "SELECT group_concat(name) FROM pragma_index_info('user_inputs_on_originDeviceID')"),
                  "originDeviceID");
        EXPECT_EQ(db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
    });
}

TEST_F(SyncSchemaTest, RowsThatExistedBeforeGetTheDefaults) {
    migrator.migrate(*queue, "AppOverrideRecord.createTable");
    queue->write([](Database& db) {
        db.execute(
            "INSERT INTO user_inputs (id, createdAt, updatedAt, appBundleIdentifier, appProperties, "
            "textFieldProperties, textUpToCursor) VALUES ('old', 1.5, 2.5, 'com.x', '{}', '{}', 'typed')");
    });
    migrator.migrate(*queue, "SyncSchema.createTables");
    queue->write([](Database& db) {
        db.execute("INSERT INTO sync_state (record_type, record_id, last_synced_rev) VALUES ('UserInput', 'old', 0)");
    });
    migrator.migrate(*queue);
    queue->read([](Database& db) {
        auto row = db.fetchOne("SELECT rev, originDeviceID, syncUnknownFields FROM user_inputs WHERE id = 'old'");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->get<std::int64_t>("rev"), 0);
        EXPECT_TRUE(row->find("originDeviceID")->isNull());
        EXPECT_TRUE(row->find("syncUnknownFields")->isNull());
        EXPECT_EQ(db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sync_state WHERE payload_bytes IS NULL"), 1);
    });
}

TEST_F(SyncSchemaTest, AFailingStatementFailsTheMigrationAndLeavesNothing) {
    // A table of the same name already there: the plain CREATE TABLE fails.
    migrator.migrate(*queue, "AppOverrideRecord.createTable");
    queue->write([](Database& db) { db.execute("CREATE TABLE sync_kv (other)"); });
    EXPECT_THROW(migrator.migrate(*queue), DatabaseError);
    queue->read([](Database& db) {
        EXPECT_FALSE(db.tableExists("sync_state"));
        auto names = db.columnNames("user_inputs");
        EXPECT_EQ(std::find(names.begin(), names.end(), "rev"), names.end());
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db).back(), "AppOverrideRecord.createTable");
    });
}

}  // namespace
}  // namespace quillet
