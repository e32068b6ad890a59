#include "storage/user_input_record.h"

#include <gtest/gtest.h>

#include "foundation/json/coding_error.h"
#include "storage/database_manager_internal.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/sqlite/database_queue.h"
#include "storage/storage_test_support.h"

namespace quillet {
namespace {

UserInputRecord fullRecord() { return testing::fullUserInputRecord(); }

UserInputRecord sparseRecord() {
    UserInputRecord record;
    record.id = "0190F7A2-3C4D-7E5F-8A9B-000000000002";
    record.createdAt = Date{1736154000};
    record.updatedAt = Date{1736154000};
    record.appBundleIdentifier = "com.apple.TextEdit";
    record.appProperties.bundleIdentifier = "com.apple.TextEdit";
    record.textUpToCursor = "";
    return record;
}

class UserInputRecordTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = std::make_unique<DatabaseQueue>((dir.path() / "records.db").string());
        // The program's migrations, so the table is the one the program writes.
        DatabaseMigrator migrator;
        database_manager_internal::registerMigrations(migrator);
        migrator.migrate(*queue);
    }

    UserInputRecord roundTrip(const UserInputRecord& record) {
        queue->write([&](Database& db) { insertRecord(db, record); });
        return queue->read([&](Database& db) { return fetchRecord<UserInputRecord>(db, *record.id).value(); });
    }

    testing::TempDir dir;
    std::unique_ptr<DatabaseQueue> queue;
};

TEST_F(UserInputRecordTableTest, MigrationsLeaveTheColumnsAndIndexesInOrder) {
    auto columns = queue->read([](Database& db) { return db.columnNames("user_inputs"); });
    EXPECT_EQ(columns, (std::vector<std::string>{"id", "createdAt", "updatedAt", "quilletVersion",
                                                 "appBundleIdentifier", "appProperties", "textFieldProperties",
                                                 "screenshotText", "textUpToCursor", "selectedText", "textAfterCursor",
                                                 "textLanguage", "propertyBagString", "screenshotData", "domain",
                                                 "typingContext", "rev", "originDeviceID", "syncUnknownFields"}));
    auto indexes = queue->read([](Database& db) { return db.indexNames("user_inputs"); });
    EXPECT_EQ(indexes,
              (std::vector<std::string>{"idx_user_inputs_appBundleIdentifier_updatedAt", "idx_user_inputs_createdAt",
                                        "idx_user_inputs_domain_updatedAt", "idx_user_inputs_textLanguage",
                                        "idx_user_inputs_typingContext_updatedAt", "idx_user_inputs_updatedAt",
                                        "sqlite_autoindex_user_inputs_1", "user_inputs_on_originDeviceID"}));
}

TEST_F(UserInputRecordTableTest, JsonColumnsKeepTextThatLooksLikeANumber) {
    auto record = sparseRecord();
    record.propertyBagString = "1";
    queue->write([&](Database& db) { insertRecord(db, record); });
    EXPECT_EQ(queue->read([](Database& db) {
        return db.fetchOneValue<std::string>("SELECT typeof(propertyBagString) FROM user_inputs");
    }),
              "text");
}

TEST_F(UserInputRecordTableTest, DatesAreStoredAsRealsEvenOnWholeSeconds) {
    // sparseRecord's dates fall on whole seconds, which a NUMERIC column would turn into integers.
    queue->write([&](Database& db) { insertRecord(db, sparseRecord()); });
    auto types = queue->read([](Database& db) {
        return db.fetchOneValue<std::string>("SELECT typeof(createdAt) || ' ' || typeof(updatedAt) FROM user_inputs");
    });
    EXPECT_EQ(types, "real real");
}

TEST_F(UserInputRecordTableTest, RecordsReadBackEqual) {
    EXPECT_EQ(roundTrip(fullRecord()), fullRecord());
    auto sparse = sparseRecord();
    EXPECT_EQ(roundTrip(sparse), sparse);
}

TEST_F(UserInputRecordTableTest, AbsentValuesAreStoredAsNull) {
    queue->write([&](Database& db) { insertRecord(db, sparseRecord()); });
    auto nulls = queue->read([](Database& db) {
        return db.fetchOneValue<std::int64_t>(
            "SELECT (selectedText IS NULL) + (textAfterCursor IS NULL) + (screenshotData IS NULL) + "
            "(quilletVersion IS NULL) + (domain IS NULL) FROM user_inputs");
    });
    EXPECT_EQ(nulls, 5);
}

TEST_F(UserInputRecordTableTest, AnEmptyTextAfterTheCaretStaysEmptyRatherThanAbsent) {
    auto record = sparseRecord();
    record.textAfterCursor = "";
    record.screenshotData = Bytes{};
    EXPECT_EQ(roundTrip(record), record);
}

TEST_F(UserInputRecordTableTest, RowsWithoutTheImageOrTheRevisionDecode) {
    queue->write([&](Database& db) { insertRecord(db, fullRecord()); });
    std::string columns;
    for (const Column& column : UserInputRecord::columnsWithoutScreenshotData()) {
        if (!columns.empty()) columns += ", ";
        columns += column.quotedName();
    }
    auto withoutImage = queue->read([&](Database& db) {
        return fetchRecords<UserInputRecord>(db, "SELECT " + columns + " FROM user_inputs").at(0);
    });
    auto expected = fullRecord();
    expected.screenshotData.reset();
    EXPECT_EQ(withoutImage, expected);

    auto withoutRev = queue->read([](Database& db) {
        return fetchRecords<UserInputRecord>(
                   db,
                   "SELECT id, createdAt, updatedAt, appBundleIdentifier, appProperties, textFieldProperties, "
                   "textUpToCursor FROM user_inputs")
            .at(0);
    });
    EXPECT_EQ(withoutRev.rev, 0);
    EXPECT_EQ(withoutRev.textUpToCursor, "Dear Charles, ");
}

TEST_F(UserInputRecordTableTest, RequiredColumnsThatAreNullOrMissingFailToDecode) {
    queue->write([&](Database& db) { insertRecord(db, fullRecord()); });
    for (const char* sql : {"SELECT id, createdAt, updatedAt, appBundleIdentifier, NULL AS appProperties, "
                            "textFieldProperties, textUpToCursor FROM user_inputs",
                            "SELECT id, createdAt, appBundleIdentifier, appProperties, textFieldProperties, "
                            "textUpToCursor FROM user_inputs"}) {
        EXPECT_THROW(queue->read([&](Database& db) { return fetchRecords<UserInputRecord>(db, sql); }),
                     RowDecodingError)
            << sql;
    }
    EXPECT_THROW(queue->read([](Database& db) {
        return fetchRecords<UserInputRecord>(
            db,
            "SELECT id, createdAt, updatedAt, appBundleIdentifier, '{\"name\":1}' AS appProperties, "
            "textFieldProperties, textUpToCursor FROM user_inputs");
    }),
                 DecodingError);
}

TEST(UserInputRecordMigrationTest, ARowWrittenBeforeTheDomainColumnReadsWithoutOne) {
    testing::TempDir dir;
    DatabaseQueue queue((dir.path() / "old.db").string());
    DatabaseMigrator migrator;
    UserInputRecord::registerMigrations(migrator);
    ASSERT_EQ(
        migrator.registeredIdentifiers(),
        (std::vector<std::string>{
            "UserInputRecord.createTable", "UserInputRecord.createIndex.appBundleIdentifier_updatedAt",
            "UserInputRecord.addScreenshotData", "UserInputRecord.addDomain", "UserInputRecord.addTypingContext"}));
    migrator.migrate(queue, "UserInputRecord.addScreenshotData");
    queue.write([](Database& db) {
        db.execute(
            "INSERT INTO user_inputs (id, createdAt, updatedAt, appBundleIdentifier, appProperties, "
            "textFieldProperties, textUpToCursor) VALUES ('old', 1.5, 2.5, 'com.x', ?, '{}', 'typed')",
            {"{\"bundleIdentifier\":\"com.x\"}"});
    });
    migrator.migrate(queue);
    auto record = queue.read([](Database& db) { return fetchRecord<UserInputRecord>(db, "old").value(); });
    EXPECT_EQ(record.domain, std::nullopt);
    EXPECT_EQ(record.typingContext, std::nullopt);
    EXPECT_EQ(record.createdAt, Date{1.5});
    EXPECT_EQ(record.appProperties.bundleIdentifier, "com.x");
}

TEST(UserInputRecordKeysTest, KeysAreTheFieldNamesInOrderAndOnlyText) {
    const auto& keys = UserInputRecord::allCodingKeys();
    ASSERT_EQ(keys.size(), 19u);
    EXPECT_EQ(UserInputRecord::stringValue(keys.front()), "id");
    EXPECT_EQ(UserInputRecord::stringValue(keys.back()), "syncUnknownFields");
    for (auto key : keys) EXPECT_EQ(UserInputRecord::codingKey(UserInputRecord::stringValue(key)), key);
    EXPECT_EQ(UserInputRecord::codingKey("0"), std::nullopt);
    EXPECT_EQ(UserInputRecord::codingKey("ID"), std::nullopt);

    const auto& columns = UserInputRecord::columnsWithoutScreenshotData();
    ASSERT_EQ(columns.size(), 18u);
    EXPECT_EQ(columns[14].name, "propertyBagString");
    EXPECT_EQ(columns[15].name, "rev");
    EXPECT_EQ(UserInputRecord::column(UserInputRecord::CodingKeys::screenshotData).name, "screenshotData");
}

}  // namespace
}  // namespace quillet
