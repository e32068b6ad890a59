// Making a record from a captured field, and tidying its texts for storage.
#include <charconv>
#include <vector>

#include "foundation/codecs/hex.h"
#include "foundation/identifiers/uuid.h"
#include "foundation/locked.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/property_list.h"
#include "platform/system/bundle.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace {

Locked<UserInputRecord::TerminalTextCleaner>& terminalTextCleaner() {
    static Locked<UserInputRecord::TerminalTextCleaner> cleaner;
    return cleaner;
}

}  // namespace

UserInputRecord UserInputRecord::makeRecord(const ContextAppProperties& appProperties,
                                            const ContextTextFieldProperties& textFieldProperties,
                                            const std::optional<std::string>& screenshotText, Date capturedAt,
                                            const CaretTexts& caret, std::optional<Bytes> screenshotData,
                                            const std::optional<PropertyList>& buildVersion) {
    UserInputRecord record;
    record.id = UUID::timeOrdered().uuidString();
    record.createdAt = capturedAt;
    record.updatedAt = capturedAt;
    record.quilletVersion = buildNumber(buildVersion);
    record.appBundleIdentifier = appProperties.bundleIdentifier;
    record.domain = appProperties.domain();
    record.typingContext = appProperties.typingContext;
    record.appProperties = appProperties;
    record.textFieldProperties = textFieldProperties;
    record.screenshotText = screenshotText;
    record.textUpToCursor = caret.textUpToCursorSanitized;
    if (caret.selectedText) record.selectedText = normalizedForPrompt(*caret.selectedText);
    record.textAfterCursor = caret.textAfterCursorSanitized;
    record.screenshotData = std::move(screenshotData);
    return record;
}

UserInputRecord::CaretTexts UserInputRecord::caretTexts(const CursorAttributes& caret) {
    return CaretTexts{caret.textUpToCursorSanitized, caret.textAfterCursorSanitized, caret.selectedText};
}

std::optional<PropertyList> UserInputRecord::mainBundleBuildVersion() {
    return Bundle::main().objectForInfoDictionaryKey("CFBundleVersion");
}

std::optional<std::int64_t> UserInputRecord::buildNumber(const std::optional<PropertyList>& buildVersion) {
    if (!buildVersion) return std::nullopt;
    const std::string* text = buildVersion->getIf<std::string>();
    if (text == nullptr || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    // from_chars takes a minus sign but no plus sign.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (digits.front() == '-' && digits.size() == 1) return std::nullopt;
    return value;
}

std::string UserInputRecord::tidyLines(std::string_view text) { return quillet::tidyLines(text); }

void UserInputRecord::installTerminalTextCleaner(TerminalTextCleaner cleaner) {
    terminalTextCleaner().withLock([&](TerminalTextCleaner& installed) { installed = std::move(cleaner); });
}

std::optional<std::string> UserInputRecord::cleanTerminalText(std::string_view bundleIdentifier,
                                                              std::string_view text) {
    // Called outside the lock: the cleaner reads settings that have locks of their own.
    TerminalTextCleaner cleaner = terminalTextCleaner().value();
    if (!cleaner) return std::nullopt;
    return cleaner(bundleIdentifier, text);
}

void UserInputRecord::sanitizedForStorage() {
    auto clean = [&](std::string& text) {
        if (auto cleaned = cleanTerminalText(appBundleIdentifier, text)) {
            text = std::move(*cleaned);
        } else {
            text = tidyLines(text);
        }
    };
    clean(textUpToCursor);
    if (selectedText) clean(*selectedText);
    if (textAfterCursor) clean(*textAfterCursor);
}

bool UserInputRecord::isMostlyLongHexRuns() const {
    constexpr std::size_t kLongRun = 80;
    std::string text = textUpToCursor;
    if (textAfterCursor) text += *textAfterCursor;
    const std::size_t characters = unicode::graphemeCount(text);
    if (characters < kLongRun) return false;
    std::size_t total = 0, run = 0;
    for (unicode::Scalar c : unicode::scalars(text)) {
        if (isHexDigit(c)) {
            ++run;
            continue;
        }
        if (run >= kLongRun) total += run;
        run = 0;
    }
    if (run >= kLongRun) total += run;
    return static_cast<double>(total) / static_cast<double>(characters) > 0.25;
}

}  // namespace quillet
