// One entry of the typing history: what the user had typed in one field of one application,
// with the application, page, field and screen facts captured with it. Rows of user_inputs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/coding_keys.h"
#include "foundation/date.h"
#include "storage/context_properties.h"
#include "storage/sqlite/record.h"

namespace quillet {

class DatabaseMigrator;
class PropertyList;

struct UserInputRecord {
    std::optional<std::string> id;
    Date createdAt;
    Date updatedAt;
    std::optional<std::int64_t> quilletVersion;
    std::string appBundleIdentifier;
    std::optional<std::string> domain;
    std::optional<std::string> typingContext;
    ContextAppProperties appProperties;
    ContextTextFieldProperties textFieldProperties;
    std::optional<std::string> screenshotText;
    std::string textUpToCursor;
    std::optional<std::string> selectedText;
    std::optional<std::string> textAfterCursor;
    std::optional<std::string> textLanguage;
    std::optional<std::string> propertyBagString;
    std::optional<Bytes> screenshotData;
    std::int64_t rev = 0;
    std::optional<std::string> originDeviceID;
    std::optional<Bytes> syncUnknownFields;

    friend bool operator==(const UserInputRecord&, const UserInputRecord&) = default;

    // One key per field, in field order; each key's text is the field's and the column's name.
    enum class CodingKeys {
        id,
        createdAt,
        updatedAt,
        quilletVersion,
        appBundleIdentifier,
        domain,
        typingContext,
        appProperties,
        textFieldProperties,
        screenshotText,
        textUpToCursor,
        selectedText,
        textAfterCursor,
        textLanguage,
        propertyBagString,
        screenshotData,
        rev,
        originDeviceID,
        syncUnknownFields,
    };
    static constexpr auto codingKeys = codingKeyTable<CodingKeys>({
        {CodingKeys::id, "id"},
        {CodingKeys::createdAt, "createdAt"},
        {CodingKeys::updatedAt, "updatedAt"},
        {CodingKeys::quilletVersion, "quilletVersion"},
        {CodingKeys::appBundleIdentifier, "appBundleIdentifier"},
        {CodingKeys::domain, "domain"},
        {CodingKeys::typingContext, "typingContext"},
        {CodingKeys::appProperties, "appProperties"},
        {CodingKeys::textFieldProperties, "textFieldProperties"},
        {CodingKeys::screenshotText, "screenshotText"},
        {CodingKeys::textUpToCursor, "textUpToCursor"},
        {CodingKeys::selectedText, "selectedText"},
        {CodingKeys::textAfterCursor, "textAfterCursor"},
        {CodingKeys::textLanguage, "textLanguage"},
        {CodingKeys::propertyBagString, "propertyBagString"},
        {CodingKeys::screenshotData, "screenshotData"},
        {CodingKeys::rev, "rev"},
        {CodingKeys::originDeviceID, "originDeviceID"},
        {CodingKeys::syncUnknownFields, "syncUnknownFields"},
    });
    static constexpr std::size_t kCodingKeyCount = codingKeys.size();
    static constexpr std::string_view stringValue(CodingKeys key) { return codingKeys.stringValue(key); }
    // Keys exist only as text: there is no key for an integer.
    static constexpr std::optional<CodingKeys> codingKey(std::string_view stringValue) {
        return codingKeys.key(stringValue);
    }
    static constexpr const std::array<CodingKeys, kCodingKeyCount>& allCodingKeys() { return codingKeys.allKeys(); }

    // The column of a key, for queries.
    static constexpr Column column(CodingKeys key) { return Column{stringValue(key)}; }

    // The 18 columns other than screenshotData, in key order, for queries that skip the image.
    static const std::vector<Column>& columnsWithoutScreenshotData();

    // ---- Table ----------------------------------------------------------------------------------

    static constexpr std::string_view databaseTableName = "user_inputs";
    static constexpr std::string_view primaryKeyColumn = "id";

    // The five migrations of user_inputs, in order (registration only).
    static void registerMigrations(DatabaseMigrator& migrator);

    void encode(PersistenceContainer& container) const;
    // Throws RowDecodingError (or DecodingError for stored JSON that does not read back).
    static UserInputRecord decode(const Row& row);

    // ---- Making and preparing records ---------------------------------------------------------

    // The three caret texts a record takes from a reading of the field.
    struct CaretTexts {
        std::string textUpToCursorSanitized;
        std::string textAfterCursorSanitized;
        std::optional<std::string> selectedText;
    };

    // A new record for a field captured now, from the prompt coordinator's context (its
    // `appProperties`, `textFieldProperties`, `screenshotText` and `date`); `buildVersion` is the
    // main bundle's build version.
    template <class Context>
    static UserInputRecord makeRecord(const Context& context, const CaretTexts& caret,
                                      std::optional<Bytes> screenshotData,
                                      const std::optional<PropertyList>& buildVersion) {
        return makeRecord(context.appProperties, context.textFieldProperties, context.screenshotText, context.date,
                          caret, std::move(screenshotData), buildVersion);
    }
    static UserInputRecord makeRecord(const ContextAppProperties& appProperties,
                                      const ContextTextFieldProperties& textFieldProperties,
                                      const std::optional<std::string>& screenshotText, Date capturedAt,
                                      const CaretTexts& caret, std::optional<Bytes> screenshotData,
                                      const std::optional<PropertyList>& buildVersion);

    // The build version as a record's quilletVersion: text that reads as a signed 64-bit decimal
    // integer (an optional sign, digits only); none otherwise.
    static std::optional<std::int64_t> buildNumber(const std::optional<PropertyList>& buildVersion);

    // Tidies the three texts for storage; terminal texts go through the terminal cleaner.
    void sanitizedForStorage();

    // Whether the text is dominated by runs of 80 or more hexadecimal digits.
    bool isMostlyLongHexRuns() const;

    // Trailing spaces, tabs and carriage returns cut from every line, empty lines at both ends
    // dropped, runs of empty lines reduced to one.
    static std::string tidyLines(std::string_view text);

    // Cleans a terminal application's text for storage (key-hint lines removed, lines tidied);
    // returns none when the application is not a terminal or the clean-up is switched off, and
    // the text is then tidied as any other. The terminal support installs it.
    using TerminalTextCleaner =
        std::function<std::optional<std::string>(std::string_view bundleIdentifier, std::string_view text)>;
    static void installTerminalTextCleaner(TerminalTextCleaner cleaner);
    // The installed cleaner's answer, or none without one.
    static std::optional<std::string> cleanTerminalText(std::string_view bundleIdentifier, std::string_view text);

    // ---- Heuristics -----------------------------------------------------------------------------

    // A word of 30 or more letters that reads like a machine token: all upper case, or 45 or more
    // letters with at least 5 lower-to-upper case changes.
    static bool containsTokenLikeWord(std::string_view text);

    // The field's labels merely repeat the application's name or the window's title.
    bool matchesFieldContext() const;
};

}  // namespace quillet
