// The read side of the typing history: the earlier inputs of a focused field's application or
// typing context, the one text each record contributes, and the language filter.
#include <map>
#include <stdexcept>
#include <utility>

#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/system/nl_language_recognizer.h"
#include "preferences/preference_observer.h"
#include "storage/storage_preference_keys.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace {

using Key = UserInputRecord::CodingKeys;

constexpr std::size_t kMinimumDetectedCharacters = 30;
constexpr std::size_t kRecognizedCharacters = 512;
constexpr double kMinimumLanguageProbability = 0.9;
constexpr std::size_t kMinimumMajority = 3;
constexpr double kSecondsPerDay = 24 * 60 * 60;

std::string quoted(Key key) { return UserInputRecord::column(key).quotedName(); }

// Stored texts may hold ill-formed UTF-8 (a lone surrogate written by another program); the
// platform's strings never do, so they are read as it would read them.
std::string wellFormed(std::string_view text) {
    return unicode::isValidUtf8(text) ? std::string(text) : unicode::repairUtf8(text);
}

std::string_view firstCharacter(std::string_view text) { return unicode::graphemePrefix(text, 1); }
std::string_view lastCharacter(std::string_view text) { return unicode::graphemeSuffix(text, 1); }

bool startsWithLineBreak(std::string_view character) {
    return !character.empty() && unicode::isLineBreak(unicode::decodeScalar(character, 0).value);
}

}  // namespace

UserInputRecord::PreviousInputs UserInputRecord::fetchPreviousInputs(Database& db, Date cutOffDate, std::int64_t limit,
                                                                     const std::optional<std::string>& bundleIdentifier,
                                                                     const std::optional<std::string>& typingContext,
                                                                     const std::optional<std::string>& currentText) {
    if (limit < 0) throw std::invalid_argument("fetchPreviousInputs: the limit is negative");

    std::string sql =
        "SELECT * FROM " + Database::quoteIdentifier(databaseTableName) + " WHERE " + quoted(Key::updatedAt) + " < ?";
    StatementArguments arguments{cutOffDate};
    if (bundleIdentifier) {
        sql += " AND " + quoted(Key::appBundleIdentifier) + " = ?";
        arguments.emplace_back(*bundleIdentifier);
    }
    if (typingContext) {
        const std::optional<std::string> folder = directoryPrefixOfPath(*typingContext);
        const std::optional<std::string> pastFolder = folder ? prefixSuccessor(*folder) : std::nullopt;
        if (folder && pastFolder) {
            sql += " AND " + quoted(Key::typingContext) + " >= ? AND " + quoted(Key::typingContext) + " < ?";
            arguments.emplace_back(*folder);
            arguments.emplace_back(*pastFolder);
            const std::int64_t days = previousInputLookbackDays().value();
            if (days >= 1) {
                // In seconds as a double: no day count can overflow.
                sql += " AND " + quoted(Key::updatedAt) + " > ?";
                arguments.emplace_back(cutOffDate.addingTimeInterval(-static_cast<double>(days) * kSecondsPerDay));
            }
        } else {
            sql += " AND " + quoted(Key::typingContext) + " = ?";
            arguments.emplace_back(*typingContext);
        }
    }
    sql += " ORDER BY " + quoted(Key::updatedAt) + " DESC LIMIT ?";
    arguments.emplace_back(limit);
    const std::vector<UserInputRecord> records = fetchRecords<UserInputRecord>(db, sql, arguments);

    PreviousInputs result;
    const PILP policy = previousInputLookup().value();
    if (policy == PILP::off) {
        result.texts = visibleCombinedTexts(records);
        result.languageMatchedTexts.insert(result.texts.begin(), result.texts.end());
        return result;
    }
    result.language = previousInputLanguage(currentText, records, typingContext);
    const std::vector<UserInputRecord> filtered = filterByLanguage(records, result.language);
    std::vector<std::string> matched = visibleCombinedTexts(filtered);
    result.texts = policy == PILP::allSlots ? matched : visibleCombinedTexts(records);
    result.languageMatchedTexts.insert(std::make_move_iterator(matched.begin()),
                                       std::make_move_iterator(matched.end()));
    return result;
}

std::string UserInputRecord::combinedText() const {
    return joinTextParts(appBundleIdentifier,
                         {textUpToCursor, selectedText ? std::string_view(*selectedText) : std::string_view(),
                          textAfterCursor ? std::string_view(*textAfterCursor) : std::string_view()});
}

std::string UserInputRecord::joinTextParts(std::string_view bundleIdentifier,
                                           const std::vector<std::string_view>& parts) {
    std::string joined;
    std::string previous;
    for (std::string_view part : parts) {
        std::string raw = wellFormed(part);
        std::string cleaned;
        if (auto terminal = cleanTerminalText(bundleIdentifier, raw)) {
            cleaned = std::move(*terminal);
        } else {
            cleaned = tidyLines(raw);
        }
        if (cleaned.empty()) continue;
        if (!joined.empty()) joined += partSeparator(previous, raw);
        joined += cleaned;
        previous = std::move(raw);
    }
    return joined;
}

std::string_view UserInputRecord::partSeparator(std::string_view previous, std::string_view next) {
    if (previous.empty() || next.empty()) return "";
    const std::string_view last = lastCharacter(previous);
    const std::string_view first = firstCharacter(next);
    if (startsWithLineBreak(last) || startsWithLineBreak(first)) return "\n";
    if (unicode::isWhitespaceCharacter(last) || unicode::isWhitespaceCharacter(first)) return " ";
    return "";
}

std::vector<std::string> UserInputRecord::visibleCombinedTexts(const std::vector<UserInputRecord>& records) {
    std::vector<std::string> texts;
    texts.reserve(records.size());
    for (const UserInputRecord& record : records) {
        std::string text = record.combinedText();
        if (hasVisibleText(text)) texts.push_back(std::move(text));
    }
    return texts;
}

bool hasVisibleText(std::string_view text) {
    for (unicode::Scalar c : unicode::scalars(text)) {
        if (!unicode::isWhitespaceOrNewline(c)) return true;
    }
    return false;
}

std::optional<std::string> UserInputRecord::detectTextLanguage(std::string_view text) {
    const std::string wellFormedText = wellFormed(text);
    if (unicode::graphemeCountUpTo(wellFormedText, kMinimumDetectedCharacters) < kMinimumDetectedCharacters) {
        return std::nullopt;
    }
    NLLanguageRecognizer recognizer;
    recognizer.processString(unicode::graphemePrefix(wellFormedText, kRecognizedCharacters));
    const std::vector<NLLanguageHypothesis> hypotheses = recognizer.languageHypotheses(1);
    if (hypotheses.empty() || !(hypotheses.front().probability >= kMinimumLanguageProbability)) return std::nullopt;
    return hypotheses.front().language;
}

std::optional<std::string> UserInputRecord::previousInputLanguage(const std::optional<std::string>& currentText,
                                                                  const std::vector<UserInputRecord>& records,
                                                                  const std::optional<std::string>& typingContext) {
    if (currentText) {
        if (auto language = detectTextLanguage(*currentText)) return language;
    }
    if (typingContext) {
        std::vector<UserInputRecord> sameContext;
        for (const UserInputRecord& record : records) {
            if (record.typingContext == typingContext) sameContext.push_back(record);
        }
        if (auto language = majorityLanguage(sameContext)) return language;
    }
    return majorityLanguage(records);
}

std::optional<std::string> UserInputRecord::majorityLanguage(const std::vector<UserInputRecord>& records) {
    std::map<std::string, std::size_t, std::less<>> counts;
    for (const UserInputRecord& record : records) {
        if (record.textLanguage) ++counts[*record.textLanguage];
    }
    // Ascending codes: the first of equally frequent languages stays the winner.
    const std::string* winner = nullptr;
    std::size_t best = 0;
    for (const auto& [language, count] : counts) {
        if (count > best) {
            winner = &language;
            best = count;
        }
    }
    if (winner == nullptr || best < kMinimumMajority) return std::nullopt;
    return *winner;
}

std::vector<UserInputRecord> UserInputRecord::filterByLanguage(const std::vector<UserInputRecord>& records,
                                                               const std::optional<std::string>& language) {
    if (records.size() < 2 || !language) return records;
    std::map<std::string, std::size_t, std::less<>> counts;
    for (const UserInputRecord& record : records) {
        if (record.textLanguage) ++counts[*record.textLanguage];
    }
    auto isFrequentOther = [&](const std::string& code) {
        if (code == *language) return false;
        auto it = counts.find(code);
        return it != counts.end() && it->second >= kMinimumMajority;
    };
    std::vector<UserInputRecord> kept;
    for (const UserInputRecord& record : records) {
        if (!record.textLanguage || !isFrequentOther(*record.textLanguage)) kept.push_back(record);
    }
    if (kept.size() < 2) return records;
    return kept;
}

PreferenceObserver<PILP>& UserInputRecord::previousInputLookup() {
    static const auto observer = PreferenceObserver<PILP>::create(
        MainAppPreferences::sharedInstance(), StoragePreferenceKeys::previousInputLookup, PILP::off);
    return *observer;
}

PreferenceObserver<std::int64_t>& UserInputRecord::previousInputLookbackDays() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(StoragePreferenceKeys::previousInputLookbackDays, 30);
    return *observer;
}

PreferenceObserver<bool>& UserInputRecord::fingerprintMatchingEnabled() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(StoragePreferenceKeys::fingerprintMatchingEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& UserInputRecord::previousInputCollapsedWhitespaceLengthEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(
        StoragePreferenceKeys::previousInputCollapsedWhitespaceLengthEnabled, true);
    return *observer;
}

std::string_view rawValue(PILP policy) {
    for (const auto& [value, raw] : UserDefaultsRawRepresentable<PILP>::rawValues) {
        if (value == policy) return raw;
    }
    return "off";
}

std::optional<PILP> pilpFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : UserDefaultsRawRepresentable<PILP>::rawValues) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

}  // namespace quillet
