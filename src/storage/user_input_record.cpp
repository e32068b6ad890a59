#include "storage/user_input_record.h"

#include "storage/sqlite/database_migrator.h"

namespace quillet {

namespace {

using Key = UserInputRecord::CodingKeys;

// Declared types: dates are REAL, the program's one date form (see DatabaseValue); a name such
// as DATETIME would give NUMERIC affinity, which stores whole-second dates as integers.
// JSONTEXT names JSON and, containing "TEXT", gives the column text affinity.
constexpr const char* kCreateTable =
    "CREATE TABLE \"user_inputs\" ("
    "\"id\" TEXT PRIMARY KEY, "
    "\"createdAt\" REAL NOT NULL, "
    "\"updatedAt\" REAL NOT NULL, "
    "\"quilletVersion\" INTEGER, "
    "\"appBundleIdentifier\" TEXT NOT NULL, "
    "\"appProperties\" JSONTEXT NOT NULL, "
    "\"textFieldProperties\" JSONTEXT NOT NULL, "
    "\"screenshotText\" TEXT, "
    "\"textUpToCursor\" TEXT NOT NULL, "
    "\"selectedText\" TEXT, "
    "\"textAfterCursor\" TEXT, "
    "\"textLanguage\" TEXT, "
    "\"propertyBagString\" JSONTEXT)";

}  // namespace

const std::vector<Column>& UserInputRecord::columnsWithoutScreenshotData() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> all;
        for (CodingKeys key : allCodingKeys()) {
            if (key != CodingKeys::screenshotData) all.push_back(column(key));
        }
        return all;
    }();
    return columns;
}

void UserInputRecord::registerMigrations(DatabaseMigrator& migrator) {
    using Checks = DatabaseMigrator::ForeignKeyChecks;
    migrator.registerMigration("UserInputRecord.createTable", Checks::deferred, [](Database& db) {
        db.execute(kCreateTable);
        db.execute("CREATE INDEX \"idx_user_inputs_createdAt\" ON \"user_inputs\"(\"createdAt\")");
        db.execute("CREATE INDEX \"idx_user_inputs_updatedAt\" ON \"user_inputs\"(\"updatedAt\")");
        db.execute("CREATE INDEX \"idx_user_inputs_appBundleIdentifier\" ON \"user_inputs\"(\"appBundleIdentifier\")");
        db.execute("CREATE INDEX \"idx_user_inputs_textLanguage\" ON \"user_inputs\"(\"textLanguage\")");
    });
    migrator.registerMigration("UserInputRecord.createIndex.appBundleIdentifier_updatedAt", Checks::deferred,
                               [](Database& db) {
                                   db.execute("DROP INDEX \"idx_user_inputs_appBundleIdentifier\"");
                                   db.execute(
                                       "CREATE INDEX \"idx_user_inputs_appBundleIdentifier_updatedAt\" "
                                       "ON \"user_inputs\"(\"appBundleIdentifier\", \"updatedAt\")");
                               });
    migrator.registerMigration("UserInputRecord.addScreenshotData", Checks::deferred, [](Database& db) {
        db.execute("ALTER TABLE \"user_inputs\" ADD COLUMN \"screenshotData\" BLOB");
    });
    migrator.registerMigration("UserInputRecord.addDomain", Checks::deferred, [](Database& db) {
        db.execute("ALTER TABLE \"user_inputs\" ADD COLUMN \"domain\" TEXT");
        db.execute("CREATE INDEX \"idx_user_inputs_domain_updatedAt\" ON \"user_inputs\"(\"domain\", \"updatedAt\")");
    });
    migrator.registerMigration("UserInputRecord.addTypingContext", Checks::deferred, [](Database& db) {
        db.execute("ALTER TABLE \"user_inputs\" ADD COLUMN \"typingContext\" TEXT");
        db.execute(
            "CREATE INDEX \"idx_user_inputs_typingContext_updatedAt\" "
            "ON \"user_inputs\"(\"typingContext\", \"updatedAt\")");
    });
}

void UserInputRecord::encode(PersistenceContainer& container) const {
    container.set(stringValue(Key::id), id);
    container.set(stringValue(Key::createdAt), createdAt);
    container.set(stringValue(Key::updatedAt), updatedAt);
    container.set(stringValue(Key::quilletVersion), quilletVersion);
    container.set(stringValue(Key::appBundleIdentifier), appBundleIdentifier);
    container.set(stringValue(Key::domain), domain);
    container.set(stringValue(Key::typingContext), typingContext);
    container.set(stringValue(Key::appProperties), appProperties.encodedJSON());
    container.set(stringValue(Key::textFieldProperties), textFieldProperties.encodedJSON());
    container.set(stringValue(Key::screenshotText), screenshotText);
    container.set(stringValue(Key::textUpToCursor), textUpToCursor);
    container.set(stringValue(Key::selectedText), selectedText);
    container.set(stringValue(Key::textAfterCursor), textAfterCursor);
    container.set(stringValue(Key::textLanguage), textLanguage);
    container.set(stringValue(Key::propertyBagString), propertyBagString);
    container.set(stringValue(Key::screenshotData), screenshotData);
    container.set(stringValue(Key::rev), rev);
    container.set(stringValue(Key::originDeviceID), originDeviceID);
    container.set(stringValue(Key::syncUnknownFields), syncUnknownFields);
}

UserInputRecord UserInputRecord::decode(const Row& row) {
    UserInputRecord record;
    record.id = row.getOptional<std::string>(stringValue(Key::id));
    record.createdAt = row.get<Date>(stringValue(Key::createdAt));
    record.updatedAt = row.get<Date>(stringValue(Key::updatedAt));
    record.quilletVersion = row.getOptional<std::int64_t>(stringValue(Key::quilletVersion));
    record.appBundleIdentifier = row.get<std::string>(stringValue(Key::appBundleIdentifier));
    record.domain = row.getOptional<std::string>(stringValue(Key::domain));
    record.typingContext = row.getOptional<std::string>(stringValue(Key::typingContext));
    record.appProperties = ContextAppProperties::decodeJSON(row.get<std::string>(stringValue(Key::appProperties)));
    record.textFieldProperties =
        ContextTextFieldProperties::decodeJSON(row.get<std::string>(stringValue(Key::textFieldProperties)));
    record.screenshotText = row.getOptional<std::string>(stringValue(Key::screenshotText));
    record.textUpToCursor = row.get<std::string>(stringValue(Key::textUpToCursor));
    record.selectedText = row.getOptional<std::string>(stringValue(Key::selectedText));
    record.textAfterCursor = row.getOptional<std::string>(stringValue(Key::textAfterCursor));
    record.textLanguage = row.getOptional<std::string>(stringValue(Key::textLanguage));
    record.propertyBagString = row.getOptional<std::string>(stringValue(Key::propertyBagString));
    record.screenshotData = row.getOptional<Bytes>(stringValue(Key::screenshotData));
    record.rev = row.getOptional<std::int64_t>(stringValue(Key::rev)).value_or(0);
    record.originDeviceID = row.getOptional<std::string>(stringValue(Key::originDeviceID));
    record.syncUnknownFields = row.getOptional<Bytes>(stringValue(Key::syncUnknownFields));
    return record;
}

}  // namespace quillet
