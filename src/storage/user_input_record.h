// One entry of the typing history: what the user had typed in one field of one application,
// with the application, page, field and screen facts captured with it. Rows of user_inputs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "foundation/bytes.h"
#include "foundation/coding_keys.h"
#include "foundation/date.h"
#include "storage/context_properties.h"
#include "storage/previous_input_lookup_policy.h"
#include "storage/previous_input_values.h"
#include "storage/sqlite/record.h"

namespace quillet {

class DatabaseMigrator;
class PropertyList;
template <ObservablePreferenceValue T>
class PreferenceObserver;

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

    // The three texts of a reading of the field.
    static CaretTexts caretTexts(const CursorAttributes& caret);
    // The main bundle's "CFBundleVersion".
    static std::optional<PropertyList> mainBundleBuildVersion();

    // A new record for a field captured now, from the prompt coordinator's context and the
    // field's caret attributes, stamped with the main bundle's build version.
    template <class Context>
    static UserInputRecord makeRecord(const Context& context, const CursorAttributes& caret,
                                      std::optional<Bytes> screenshotData) {
        return makeRecord(context, caretTexts(caret), std::move(screenshotData), mainBundleBuildVersion());
    }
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

    // ---- Earlier inputs -------------------------------------------------------------------------

    // What one lookup of earlier inputs gives.
    struct PreviousInputs {
        // The combined texts of the records that count, most recently updated first.
        std::vector<std::string> texts;
        // The combined texts of the records that passed the language filter.
        std::unordered_set<std::string> languageMatchedTexts;
        // The language the filter kept; none with the policy off or when none could be settled.
        std::optional<std::string> language;
    };

    // Records updated strictly before `cutOffDate`, newest first, at most `limit` (which must
    // not be negative: std::invalid_argument), of the application when one is given, and of the
    // typing context when one is given: a path or file URL matches every document of its folder
    // and below within the look-back days, any other context only itself. Then the language
    // policy sets aside records in another frequent language. Runs in a read of the database
    // queue; the database's errors are thrown unchanged.
    static PreviousInputs fetchPreviousInputs(Database& db, Date cutOffDate, std::int64_t limit,
                                              const std::optional<std::string>& bundleIdentifier,
                                              const std::optional<std::string>& typingContext,
                                              const std::optional<std::string>& currentText);

    // The record's texts before, in and after the selection as one text, each part cleaned for
    // storage, joined by what their raw edges call for.
    std::string combinedText() const;
    // The cleaned parts of one application's record joined; an empty cleaned part is skipped.
    static std::string joinTextParts(std::string_view bundleIdentifier, const std::vector<std::string_view>& parts);
    // What goes between two raw parts: nothing when either is empty or they meet inside a word,
    // a line feed when a line break is at their edge, else one space for white space there.
    static std::string_view partSeparator(std::string_view previous, std::string_view next);
    // The combined texts of the records, in order, without those that have no visible character.
    static std::vector<std::string> visibleCombinedTexts(const std::vector<UserInputRecord>& records);

    // The language of a text of 30 or more characters when the recogniser is at least 90 %
    // sure of it; none otherwise.
    static std::optional<std::string> detectTextLanguage(std::string_view text);
    // The language earlier inputs are filtered by: the current text's, else the majority of the
    // records of exactly the typing context, else the majority of all the records.
    static std::optional<std::string> previousInputLanguage(const std::optional<std::string>& currentText,
                                                            const std::vector<UserInputRecord>& records,
                                                            const std::optional<std::string>& typingContext);
    // The language most records carry (on a tie the code that sorts first); none when fewer than
    // 3 records carry it.
    static std::optional<std::string> majorityLanguage(const std::vector<UserInputRecord>& records);
    // The records without those of other languages that 3 or more records carry; all of them when
    // that would leave fewer than 2, or without a language.
    static std::vector<UserInputRecord> filterByLanguage(const std::vector<UserInputRecord>& records,
                                                         const std::optional<std::string>& language);

    // ---- Similar earlier inputs ----------------------------------------------------------------

    // Each group of near-duplicates (shingle similarity of 0.9 or more; equality for very short
    // texts) kept once, at the place of its last member, as its longest member in UTF-8 bytes.
    static std::vector<std::string> removeNearDuplicates(const std::vector<std::string>& texts);
    // The texts of at least `minimumLength` characters (unless skipped), near-duplicates removed,
    // without those the matcher finds at least as similar to the current text as its threshold.
    static std::vector<std::string> filterSimilarToCurrentText(const std::vector<std::string>& texts,
                                                               std::uint64_t minimumLength, bool skipMinimumLength,
                                                               const std::optional<std::string>& currentText,
                                                               const std::optional<PreviousInputMatcher>& matcher);
    // The `count` longest texts (of the preferred ones, when any of them is in the list), shortest
    // first, equally long ones in list order.
    static std::vector<std::string> pickLongestInputs(const std::vector<std::string>& texts, std::int64_t count,
                                                      const std::unordered_set<std::string>& preferred);
    // Unicode scalars, each run of White_Space counted as one.
    static std::int64_t collapsedWhitespaceLength(std::string_view text);
    // The earlier inputs a prompt receives: the longest of the older candidates followed by the
    // most recent ones of the list's end. Counts beyond the signed range, or whose sum overflows,
    // are refused with std::invalid_argument.
    static std::vector<std::string> selectPromptInputs(const std::vector<std::string>& texts,
                                                       const std::optional<CaretTexts>& caret,
                                                       const std::optional<PreviousInputMatcher>& matcher,
                                                       const PreviousInputCounts& counts);
    static std::vector<std::string> selectPromptInputs(const std::vector<std::string>& texts,
                                                       const std::optional<CursorAttributes>& caret,
                                                       const std::optional<PreviousInputMatcher>& matcher,
                                                       const PreviousInputCounts& counts) {
        return selectPromptInputs(texts, caret ? std::optional(caretTexts(*caret)) : std::nullopt, matcher, counts);
    }
    static std::vector<std::string> selectPromptInputs(const std::vector<std::string>& texts, std::nullopt_t,
                                                       const std::optional<PreviousInputMatcher>& matcher,
                                                       const PreviousInputCounts& counts) {
        return selectPromptInputs(texts, std::optional<CaretTexts>(), matcher, counts);
    }

    // ---- Settings of the earlier inputs, read at every call -------------------------------------

    // The language policy; off by default.
    static PreferenceObserver<PILP>& previousInputLookup();
    // Days a folder's documents look back; below 1, no limit. 30 by default.
    static PreferenceObserver<std::int64_t>& previousInputLookbackDays();
    // Near-duplicate removal, on by default; the field matcher's fingerprint setting, which the
    // matcher hands out as its own.
    static PreferenceObserver<bool>& fingerprintMatchingEnabled();
    // Longest texts measured with white-space runs collapsed (on, the default) or in characters.
    static PreferenceObserver<bool>& previousInputCollapsedWhitespaceLengthEnabled();
};

// Whether the text holds a character that is neither white space nor a line break.
bool hasVisibleText(std::string_view text);

}  // namespace quillet
