#include "storage/sync_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "storage/database_manager.h"
#include "storage/database_manager_internal.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/sqlite/database_queue.h"
#include "storage/storage_test_support.h"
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

// ---- Change triggers ----------------------------------------------------------------------------

TEST(SyncTriggerStatements, AreThePiecesJoinedByteForByte) {
    EXPECT_EQ(SyncSchema::insertTombstonedTrigger(),
              "CREATE TRIGGER IF NOT EXISTS sync_user_inputs_insert_tombstoned\nAFTER INSERT ON user_inputs\nWHEN NOT "
              "EXISTS (SELECT 1 FROM sync_suppress) AND EXISTS (SELECT 1 FROM sync_tombstones WHERE record_type = "
              "'UserInput' AND record_id = NEW.id)\nBEGIN\n\tDELETE FROM user_inputs WHERE id = NEW.id;\nEND");
    EXPECT_EQ(SyncSchema::insertTrigger(),
              "CREATE TRIGGER IF NOT EXISTS sync_user_inputs_insert\nAFTER INSERT ON user_inputs\nWHEN NOT EXISTS "
              "(SELECT 1 FROM sync_suppress) AND NOT EXISTS (SELECT 1 FROM sync_tombstones WHERE record_type = "
              "'UserInput' AND record_id = NEW.id)\nBEGIN\n\tINSERT INTO sync_dirty(record_type, record_id, "
              "changed_at)\n\tVALUES ('UserInput', NEW.id, (julianday('now') - 2440587.5) * 86400.0)\n\tON "
              "CONFLICT(record_type, record_id) DO UPDATE SET changed_at = MAX(excluded.changed_at, "
              "sync_dirty.changed_at + 0.001);\nEND");
    EXPECT_EQ(SyncSchema::updateTrigger(),
              "CREATE TRIGGER IF NOT EXISTS sync_user_inputs_update\nAFTER UPDATE ON user_inputs\nWHEN NOT EXISTS "
              "(SELECT 1 FROM sync_suppress)\nBEGIN\n\tINSERT INTO sync_dirty(record_type, record_id, "
              "changed_at)\n\tVALUES ('UserInput', NEW.id, (julianday('now') - 2440587.5) * 86400.0)\n\tON "
              "CONFLICT(record_type, record_id) DO UPDATE SET changed_at = MAX(excluded.changed_at, "
              "sync_dirty.changed_at + 0.001);\nEND");
    EXPECT_EQ(SyncSchema::deleteTrigger(),
              "CREATE TRIGGER IF NOT EXISTS sync_user_inputs_delete\nAFTER DELETE ON user_inputs\nWHEN NOT EXISTS "
              "(SELECT 1 FROM sync_suppress)\nBEGIN\n\tINSERT INTO sync_tombstones(record_type, record_id, "
              "deleted_at)\n\tVALUES ('UserInput', OLD.id, (julianday('now') - 2440587.5) * 86400.0)\n\tON "
              "CONFLICT(record_type, record_id) DO UPDATE SET deleted_at = excluded.deleted_at, pushed_at = "
              "NULL;\n\tDELETE FROM sync_dirty WHERE record_type = 'UserInput' AND record_id = OLD.id;\nEND");
    EXPECT_EQ(SyncSchema::kCloseTriggerGate, "INSERT INTO sync_suppress(flag) VALUES (1)");
    EXPECT_EQ(SyncSchema::kOpenTriggerGate, "DELETE FROM sync_suppress");
}

// The triggers on the program's own database: the encrypted file DatabaseManager opens and
// migrates under a private home.
class SyncTriggersTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = DatabaseManager::create();
        ASSERT_TRUE(manager);
    }

    DatabaseQueue& queue() { return manager->databaseQueue(); }
    void install() {
        queue().write([](Database& db) { SyncSchema::installTriggers(db); });
    }
    std::int64_t triggerCount() {
        return queue().read([](Database& db) {
            return *db.fetchOneValue<std::int64_t>(
                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'user_inputs'");
        });
    }

    // A time the triggers wrote during the test reads "now"; the fixed ones keep their value.
    std::string stamp(double seconds) const {
        if (seconds >= startedAt - 5) return "now";
        std::ostringstream out;
        out << seconds;
        return out.str();
    }

    // Rows, dirty marks and tombstones as sorted texts: "a", "dirty a@now", "tomb a@now pushed@6".
    std::vector<std::string> state() {
        return queue().read([&](Database& db) {
            std::vector<std::string> out;
            db.forEachRow("SELECT id FROM user_inputs ORDER BY id", {},
                          [&](const Row& row) { out.push_back(row.get<std::string>("id")); });
            db.forEachRow("SELECT * FROM sync_dirty ORDER BY record_id", {}, [&](const Row& row) {
                EXPECT_EQ(row.get<std::string>("record_type"), "UserInput");
                out.push_back("dirty " + row.get<std::string>("record_id") + "@" +
                              stamp(row.get<double>("changed_at")));
            });
            db.forEachRow("SELECT * FROM sync_tombstones ORDER BY record_id", {}, [&](const Row& row) {
                EXPECT_EQ(row.get<std::string>("record_type"), "UserInput");
                auto pushed = row.getOptional<double>("pushed_at");
                out.push_back("tomb " + row.get<std::string>("record_id") + "@" + stamp(row.get<double>("deleted_at")) +
                              (pushed ? " pushed@" + stamp(*pushed) : ""));
            });
            return out;
        });
    }

    static std::string insertRow(const std::string& id) {
        return "INSERT INTO user_inputs (id, createdAt, updatedAt, appBundleIdentifier, appProperties, "
               "textFieldProperties, textUpToCursor) VALUES ('" +
               id + "', 1.5, 2.5, 'com.x', '{}', '{}', 'typed')";
    }

    testing::StorageHome home;
    std::shared_ptr<DatabaseManager> manager;
    const double startedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
};

TEST_F(SyncTriggersTest, EachChangeLeavesItsMarkOrTombstone) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // run with the gate closed
        std::vector<std::string> change;  // run with the gate open
        std::vector<std::string> expected;
    };
    const std::string tombA = "INSERT INTO sync_tombstones VALUES ('UserInput', 'a', 5.0, NULL)";
    const std::string pushedTombA = "INSERT INTO sync_tombstones VALUES ('UserInput', 'a', 5.0, 6.0)";
    const std::string oldMarkA = "INSERT INTO sync_dirty VALUES ('UserInput', 'a', 5.0)";
    const std::vector<Case> cases = {
        {"an insert under a tombstone is removed again", {tombA}, {insertRow("a")}, {"tomb a@now"}},
        {"and a pushed tombstone is to be sent again", {pushedTombA}, {insertRow("a")}, {"tomb a@now"}},
        {"a tombstone of another type does not count",
         {"INSERT INTO sync_tombstones VALUES ('SyncKey', 'a', 5.0, NULL)"},
         {insertRow("a"), "DELETE FROM sync_tombstones WHERE record_type = 'SyncKey'"},
         {"a", "dirty a@now"}},
        {"an ordinary insert is marked", {}, {insertRow("a")}, {"a", "dirty a@now"}},
        {"an update without a change moves the mark",
         {insertRow("a"), oldMarkA},
         {"UPDATE user_inputs SET rev = rev WHERE id = 'a'"},
         {"a", "dirty a@now"}},
        {"an id change marks only the new id",
         {insertRow("a")},
         {"UPDATE user_inputs SET id = 'b' WHERE id = 'a'"},
         {"b", "dirty b@now"}},
        {"an update of a tombstoned row does not look at the tombstone",
         {insertRow("a"), tombA},
         {"UPDATE user_inputs SET rev = 1 WHERE id = 'a'"},
         {"a", "dirty a@now", "tomb a@5"}},
        {"a delete leaves a tombstone and drops the mark",
         {insertRow("a"), oldMarkA},
         {"DELETE FROM user_inputs WHERE id = 'a'"},
         {"tomb a@now"}},
        {"a bulk delete leaves one tombstone per row",
         {insertRow("a"), insertRow("b"), insertRow("c"), oldMarkA},
         {"DELETE FROM user_inputs"},
         {"tomb a@now", "tomb b@now", "tomb c@now"}},
        {"deleting again makes a pushed tombstone unpushed",
         {insertRow("a"), pushedTombA},
         {"DELETE FROM user_inputs WHERE id = 'a'"},
         {"tomb a@now"}},
        {"the closed gate silences all four",
         {insertRow("a"), "INSERT INTO sync_tombstones VALUES ('UserInput', 't', 5.0, 6.0)"},
         {std::string(SyncSchema::kCloseTriggerGate), insertRow("t"), insertRow("b"),
          "UPDATE user_inputs SET rev = 2 WHERE id = 'b'", "DELETE FROM user_inputs WHERE id = 'a'",
          std::string(SyncSchema::kOpenTriggerGate)},
         {"b", "t", "tomb t@5 pushed@6"}},
    };
    install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue().write([&](Database& db) {
            db.execute(SyncSchema::kCloseTriggerGate);
            db.execute("DELETE FROM user_inputs");  // with the gate closed: no tombstones
            db.execute("DELETE FROM sync_dirty");
            db.execute("DELETE FROM sync_tombstones");
            for (const auto& sql : c.before) db.execute(sql);
            db.execute(SyncSchema::kOpenTriggerGate);
        });
        queue().write([&](Database& db) {
            for (const auto& sql : c.change) db.execute(sql);
        });
        EXPECT_EQ(state(), c.expected);
    }
}

TEST_F(SyncTriggersTest, TheRecordWritesOfTheHistoryLeaveTheirMarks) {
    install();
    auto record = testing::fullUserInputRecord();
    const std::string id = *record.id;
    queue().write([&](Database& db) { insertRecord(db, record); });
    EXPECT_EQ(state(), (std::vector<std::string>{id, "dirty " + id + "@now"}));
    queue().write([&](Database& db) {
        db.execute("UPDATE sync_dirty SET changed_at = 5.0");
        record.textUpToCursor += "more";
        updateRecord(db, record);
    });
    EXPECT_EQ(state(), (std::vector<std::string>{id, "dirty " + id + "@now"}));
    queue().write([&](Database& db) { deleteRecord<UserInputRecord>(db, DatabaseValue(*record.id)); });
    EXPECT_EQ(state(), (std::vector<std::string>{"tomb " + id + "@now"}));
}

TEST_F(SyncTriggersTest, AMarkWrittenAgainMovesForwardWhateverTheClockSays) {
    install();
    queue().write([](Database& db) { db.execute(insertRow("a")); });
    // A mark ahead of the clock, as one written in the same millisecond, or before the clock
    // went back.
    const double ahead = startedAt + 1000;
    queue().write([&](Database& db) {
        db.execute("UPDATE sync_dirty SET changed_at = ?", {ahead});
        db.execute("UPDATE user_inputs SET rev = 1 WHERE id = 'a'");
    });
    const double mark =
        queue().read([](Database& db) { return *db.fetchOneValue<double>("SELECT changed_at FROM sync_dirty"); });
    EXPECT_GT(mark, ahead);
    EXPECT_NEAR(mark, ahead + 0.001, 1e-4);
}

TEST_F(SyncTriggersTest, InstallingTwiceChangesNothing) {
    install();
    EXPECT_NO_THROW(install());
    EXPECT_EQ(triggerCount(), 4);
    queue().read([](Database& db) {
        std::vector<std::string> names;
        db.forEachRow("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid", {},
                      [&](const Row& row) { names.push_back(row.get<std::string>("name")); });
        EXPECT_EQ(names, (std::vector<std::string>{"sync_user_inputs_insert_tombstoned", "sync_user_inputs_insert",
                                                   "sync_user_inputs_update", "sync_user_inputs_delete"}));
    });
}

TEST_F(SyncTriggersTest, ARolledBackInstallLeavesNothing) {
    EXPECT_THROW(queue().write([](Database& db) {
        SyncSchema::installTriggers(db);
        throw std::runtime_error("the enabling fails later");
    }),
                 std::runtime_error);
    EXPECT_EQ(triggerCount(), 0);
}

}  // namespace
}  // namespace quillet
