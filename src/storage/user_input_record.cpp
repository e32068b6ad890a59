#include "storage/user_input_record.h"

#include "storage/sqlite/database_migrator.h"

namespace quillet {

namespace {

using Key = UserInputRecord::CodingKeys;

constexpr std::array<std::string_view, UserInputRecord::kCodingKeyCount> kKeyNames = {
    "id",
    "createdAt",
    "updatedAt",
    "quilletVersion",
    "appBundleIdentifier",
    "domain",
    "typingContext",
    "appProperties",
    "textFieldProperties",
    "screenshotText",
    "textUpToCursor",
    "selectedText",
    "textAfterCursor",
    "textLanguage",
    "propertyBagString",
    "screenshotData",
    "rev",
    "originDeviceID",
    "syncUnknownFields",
};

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

std::string_view UserInputRecord::stringValue(CodingKeys key) { return kKeyNames[static_cast<std::size_t>(key)]; }

std::optional<UserInputRecord::CodingKeys> UserInputRecord::codingKey(std::string_view stringValue) {
    for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
        if (kKeyNames[i] == stringValue) return static_cast<CodingKeys>(i);
    }
    return std::nullopt;
}

const std::array<UserInputRecord::CodingKeys, UserInputRecord::kCodingKeyCount>& UserInputRecord::allCodingKeys() {
    static const auto keys = [] {
        std::array<CodingKeys, kCodingKeyCount> all{};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<CodingKeys>(i);
        return all;
    }();
    return keys;
}

const std::vector<Column>& UserInputRecord::columnsWithoutScreenshotData() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> all;
        for (CodingKeys key : allCodingKeys()) {
            if (key != CodingKeys::screenshotData) all.push_back(Column{stringValue(key)});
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
    container.set(Columns::id.name, id);
    container.set(Columns::createdAt.name, createdAt);
    container.set(Columns::updatedAt.name, updatedAt);
    container.set(Columns::quilletVersion.name, quilletVersion);
    container.set(Columns::appBundleIdentifier.name, appBundleIdentifier);
    container.set(Columns::domain.name, domain);
    container.set(Columns::typingContext.name, typingContext);
    container.set(Columns::appProperties.name, appProperties.encodedJSON());
    container.set(Columns::textFieldProperties.name, textFieldProperties.encodedJSON());
    container.set(Columns::screenshotText.name, screenshotText);
    container.set(Columns::textUpToCursor.name, textUpToCursor);
    container.set(Columns::selectedText.name, selectedText);
    container.set(Columns::textAfterCursor.name, textAfterCursor);
    container.set(Columns::textLanguage.name, textLanguage);
    container.set(Columns::propertyBagString.name, propertyBagString);
    container.set(Columns::screenshotData.name, screenshotData);
    container.set(Columns::rev.name, rev);
    container.set(Columns::originDeviceID.name, originDeviceID);
    container.set(Columns::syncUnknownFields.name, syncUnknownFields);
}

UserInputRecord UserInputRecord::decode(const Row& row) {
    UserInputRecord record;
    record.id = row.getOptional<std::string>(Columns::id.name);
    record.createdAt = row.get<Date>(Columns::createdAt.name);
    record.updatedAt = row.get<Date>(Columns::updatedAt.name);
    record.quilletVersion = row.getOptional<std::int64_t>(Columns::quilletVersion.name);
    record.appBundleIdentifier = row.get<std::string>(Columns::appBundleIdentifier.name);
    record.domain = row.getOptional<std::string>(Columns::domain.name);
    record.typingContext = row.getOptional<std::string>(Columns::typingContext.name);
    record.appProperties =
        PromptCoordinator::Context::AppProperties::decodeJSON(row.get<std::string>(Columns::appProperties.name));
    record.textFieldProperties = PromptCoordinator::Context::TextFieldProperties::decodeJSON(
        row.get<std::string>(Columns::textFieldProperties.name));
    record.screenshotText = row.getOptional<std::string>(Columns::screenshotText.name);
    record.textUpToCursor = row.get<std::string>(Columns::textUpToCursor.name);
    record.selectedText = row.getOptional<std::string>(Columns::selectedText.name);
    record.textAfterCursor = row.getOptional<std::string>(Columns::textAfterCursor.name);
    record.textLanguage = row.getOptional<std::string>(Columns::textLanguage.name);
    record.propertyBagString = row.getOptional<std::string>(Columns::propertyBagString.name);
    record.screenshotData = row.getOptional<Bytes>(Columns::screenshotData.name);
    record.rev = row.getOptional<std::int64_t>(Columns::rev.name).value_or(0);
    record.originDeviceID = row.getOptional<std::string>(Columns::originDeviceID.name);
    record.syncUnknownFields = row.getOptional<Bytes>(Columns::syncUnknownFields.name);
    return record;
}

}  // namespace quillet
