#include "history/text_field_snapshot.h"

#include "diagnostics/logging/log.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "history/secret_sanitizer.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/image_io.h"
#include "preferences/preference_observer.h"
#include "storage/heic_encoding.h"
#include "storage/sqlite/database_queue.h"
#include "storage/sqlite/record.h"

namespace quillet {

namespace {

constexpr double kHEICCompressionQuality = 0.8;

std::optional<Bytes> encodedAsPNG(const CGImage& image) {
    auto data = std::make_shared<Bytes>();
    auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
    if (!destination) return std::nullopt;
    CGImageDestinationAddImage(destination, image);
    if (!CGImageDestinationFinalize(destination)) return std::nullopt;
    return std::move(*data);
}

std::optional<Bytes> encodedWindowImage(const PromptCoordinator::Context& context) {
    if (!context.screenshotImage) return std::nullopt;
    return TextFieldSnapshot::encodeWindowImage(*context.screenshotImage);
}

}  // namespace

// ---- Making ------------------------------------------------------------------------------------

TextFieldSnapshot::TextFieldSnapshot(UserInputRecord record, TextFieldAccessibilityInfo info, bool accepted,
                                     Date persistedAt, bool dirty)
    : userInputRecord(std::move(record)),
      accessibilityInfo(std::move(info)),
      hasAcceptedCompletion(accepted),
      lastPersistedAt(persistedAt),
      needsPersistence(dirty) {}

std::shared_ptr<TextFieldSnapshot> TextFieldSnapshot::make(const PromptCoordinator::Context& context,
                                                           const CursorAttributes& caret,
                                                           TextFieldAccessibilityInfo info) {
    return make(context, UserInputRecord::caretTexts(caret), std::move(info));
}

std::shared_ptr<TextFieldSnapshot> TextFieldSnapshot::make(const PromptCoordinator::Context& context,
                                                           const UserInputRecord::CaretTexts& caret,
                                                           TextFieldAccessibilityInfo info) {
    UserInputRecord record = UserInputRecord::makeRecord(context, caret, encodedWindowImage(context),
                                                         UserInputRecord::mainBundleBuildVersion());
    return std::make_shared<TextFieldSnapshot>(std::move(record), std::move(info), false, Date::now(), false);
}

std::shared_ptr<TextFieldSnapshot> TextFieldSnapshot::restored(UserInputRecord record) {
    const Date updatedAt = record.updatedAt;
    return std::make_shared<TextFieldSnapshot>(std::move(record), TextFieldAccessibilityInfo{}, true, updatedAt, false);
}

std::optional<Bytes> TextFieldSnapshot::encodeWindowImage(const CGImage& image) {
    if (HistorySettings::screenshotFormat().value() == ScreenshotFormat::png) return encodedAsPNG(image);
    return encodeImageAsHEIC(image, kHEICCompressionQuality);
}

// ---- Derived values ----------------------------------------------------------------------------

std::string TextFieldSnapshot::fullText() const {
    const UserInputRecord& r = userInputRecord;
    std::string text = r.textUpToCursor;
    if (r.selectedText) text += *r.selectedText;
    if (r.textAfterCursor) text += *r.textAfterCursor;
    return text;
}

std::size_t TextFieldSnapshot::totalCharacterCount() const {
    const UserInputRecord& r = userInputRecord;
    return unicode::graphemeCount(r.textUpToCursor) + (r.selectedText ? unicode::graphemeCount(*r.selectedText) : 0) +
           (r.textAfterCursor ? unicode::graphemeCount(*r.textAfterCursor) : 0);
}

std::size_t TextFieldSnapshot::storedTextLength(const UserInputRecord& record) {
    return unicode::graphemeCount(record.textUpToCursor) +
           (record.textAfterCursor ? unicode::graphemeCount(*record.textAfterCursor) : 0);
}

const SFP& TextFieldSnapshot::textProfile() {
    if (!cachedTextProfile) cachedTextProfile.emplace(fullText());
    return *cachedTextProfile;
}

TextFieldSnapshot::MatchingProperties TextFieldSnapshot::matchingProperties() const {
    return {userInputRecord.appBundleIdentifier, accessibilityInfo, userInputRecord.textFieldProperties.identifier,
            userInputRecord.appProperties.windowTitle};
}

// ---- Changes -----------------------------------------------------------------------------------

void TextFieldSnapshot::updateText(const CursorAttributes& caret) { updateText(UserInputRecord::caretTexts(caret)); }

void TextFieldSnapshot::updateText(const UserInputRecord::CaretTexts& caret) {
    UserInputRecord& r = userInputRecord;
    r.textUpToCursor = caret.textUpToCursorSanitized;
    r.selectedText = caret.selectedText ? std::optional(normalizedForPrompt(*caret.selectedText)) : std::nullopt;
    r.textAfterCursor = caret.textAfterCursorSanitized;
    r.updatedAt = Date::now();
    cachedTextProfile.reset();
    ++r.rev;
    needsPersistence = true;
}

void TextFieldSnapshot::updateContext(const PromptCoordinator::Context& context) {
    UserInputRecord& r = userInputRecord;
    r.appProperties = context.appProperties;
    r.textFieldProperties = context.textFieldProperties;
    r.screenshotText = context.screenshotText;
    if (context.screenshotImage) r.screenshotData = encodeWindowImage(*context.screenshotImage);
    r.updatedAt = Date::now();
    ++r.rev;
    needsPersistence = true;
}

// ---- Storing -----------------------------------------------------------------------------------

bool TextFieldSnapshot::shouldPersist(bool allowUnaccepted) const {
    if (userInputRecord.textUpToCursor.empty()) return false;
    if (static_cast<std::int64_t>(storedTextLength()) < minimumStoredCharacters()) return false;
    return hasAcceptedCompletion || allowUnaccepted;
}

bool TextFieldSnapshot::isContainerCapture() const {
    if (!containerDetectionEnabled().value()) return false;
    const UserInputRecord& r = userInputRecord;
    if (r.isMostlyLongHexRuns()) return true;
    const std::string stored = r.textUpToCursor + r.textAfterCursor.value_or(std::string());
    const int signals = (UserInputRecord::containsTokenLikeWord(stored) ? 1 : 0) + (r.matchesFieldContext() ? 1 : 0) +
                        (accessibilityInfo.fillsWindow() ? 1 : 0);
    return signals >= 2;
}

void TextFieldSnapshot::markHandled() {
    lastPersistedAt = Date::now();
    needsPersistence = false;
}

std::optional<UserInputRecord> TextFieldSnapshot::prepareRecordForPersistence(bool force) {
    const std::int64_t minimum = minimumStoredCharacters();
    if (!needsPersistence || userInputRecord.textUpToCursor.empty()) return std::nullopt;
    if (static_cast<std::int64_t>(storedTextLength()) < minimum || !(hasAcceptedCompletion || force)) {
        return std::nullopt;
    }
    if (!SecretSanitizer::sanitizeSecrets(userInputRecord)) {
        markHandled();
        return std::nullopt;
    }
    cachedTextProfile.reset();
    if (isContainerCapture()) {
        if (verboseLogging().value()) {
            Log::log(LogLevel::info, [&] {
                return "Dropping container capture for " + userInputRecord.appBundleIdentifier + " (" +
                       std::to_string(unicode::graphemeCount(userInputRecord.textUpToCursor)) + " chars)";
            });
        }
        markHandled();
        return std::nullopt;
    }
    UserInputRecord record = userInputRecord;
    record.sanitizedForStorage();
    if (!record.textLanguage) {
        record.textLanguage =
            UserInputRecord::detectTextLanguage(record.textUpToCursor + record.textAfterCursor.value_or(std::string()));
    }
    markHandled();
    if (static_cast<std::int64_t>(storedTextLength(record)) < minimum) return std::nullopt;
    return record;
}

void TextFieldSnapshot::persist(const UserInputRecord& record, DatabaseQueue& databaseQueue) {
    try {
        databaseQueue.write([&](Database& db) { saveRecord(db, record); });
        if (verboseLogging().value()) Log::log(LogLevel::info, std::string_view());
    } catch (const std::exception& error) {
        Log::log(LogLevel::error,
                 [&] { return std::string("Text field snapshot: Failed to persist: ") + error.what(); });
    }
}

// ---- Settings ----------------------------------------------------------------------------------

std::int64_t TextFieldSnapshot::minimumStoredCharacters() {
    static const std::int64_t minimum =
        MainAppPreferences::sharedInstance().storedInt(HistoryPreferenceKeys::minimumStoredCharacters).value_or(33);
    return minimum;
}

PreferenceObserver<bool>& TextFieldSnapshot::containerDetectionEnabled() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(HistoryPreferenceKeys::containerDetectionEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& TextFieldSnapshot::verboseLogging() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(HistoryPreferenceKeys::snapshotVerboseLogging, false);
    return *observer;
}

// ---- Field facts -------------------------------------------------------------------------------

bool TextFieldAccessibilityInfo::fillsWindow() const {
    if (!windowFrame) return false;
    const CGSize window = windowFrame->size;
    const CGSize field = textFieldFrame.size;
    if (!(window.width > 1 && window.height > 1 && field.width > 1 && field.height > 1)) return false;
    return field.width >= 0.9 * window.width && field.height >= 0.85 * window.height;
}

}  // namespace quillet
