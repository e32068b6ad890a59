// The two routes that read the text around the selection: the value route cuts a text already
// read, the range route asks the other application for a window on each side. Counts,
// selections and answers come from another application and may disagree; any disagreement
// the rules do not accept gives no result, never a partial text.
#include <limits>
#include <string>

#include "accessibility/ax_ui_element_extension.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "fieldcontext/caret_fonts.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "preferences/preference_observer.h"
#include "prompt/prompt_tuning.h"

namespace quillet {

namespace {

constexpr std::int64_t kUnitsPerToken = 6;
constexpr std::int64_t kTerminalUnitsPerToken = 24;
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::string_view kNotesBundleIdentifier = "com.apple.Notes";

// Both at least 0.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) { return a > kLargest - b ? kLargest : a + b; }

bool isValidSelection(std::int64_t location, std::int64_t length, std::int64_t textLength) {
    if (location < 0 || location == NSNotFound || length < 0 || location > kLargest - length) return false;
    return textLength >= 0 && textLength >= location + length;
}

// The capture line of a selection that does not fit the text: counts only, never text.
void noteInvalidSelection(std::string_view bundleIdentifier, std::int64_t location, std::int64_t length,
                          std::int64_t textLength) {
    DLS& capture = DLS::shared();
    if (!capture.isCapturing()) return;
    capture.append(DLS::kEventLabel, "Text extraction: invalid selection in " + std::string(bundleIdentifier) +
                                         ": location " + std::to_string(location) + ", length " +
                                         std::to_string(length) + ", text length " + std::to_string(textLength));
}

void debugLogExtraction() {
    if (CursorAttributes::extractionDebugLogging().value()) Log::log(LogLevel::info, std::string_view());
}

std::string utf8(std::u16string_view text, std::int64_t start, std::int64_t length) {
    return unicode::fromUtf16(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}

// One range query, measured as an interval; none for an error or an answer that is no string.
std::optional<std::string> stringForRange(const AXUIElement& element, std::int64_t location, std::int64_t length) {
    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    const auto range = AXValueCreate(kAXValueCFRangeType, CFRange{location, length});
    auto answer = parameterizedStringValue(element, NSAccessibilityStringForRangeParameterizedAttribute, *range);
    if (!answer) {
        Signposts::endInterval(interval);
        return std::nullopt;
    }
    Signposts::endIntervalWithNote(interval, length, static_cast<std::int64_t>(unicode::utf16Length(*answer)));
    return answer;
}

// The notes application's text areas give list items as runs with a list level: the window
// before the caret is read again with its runs and rendered with list markers. Any failure
// keeps the plain window.
std::optional<std::string> withListMarkers(const AXUIElement& element, std::string_view bundleIdentifier,
                                           std::int64_t start, std::int64_t length) {
    if (bundleIdentifier != kNotesBundleIdentifier) return std::nullopt;
    const auto r = role(element);
    if (!r || *r != NSAccessibilityTextAreaRole) return std::nullopt;
    const auto range = AXValueCreate(kAXValueCFRangeType, CFRange{start, length});
    const auto attributed = parameterizedValue<AXAttributedString>(
        element, NSAccessibilityAttributedStringForRangeParameterizedAttribute, *range);
    if (!attributed || attributed->text.empty()) return std::nullopt;
    std::string rendered = plainTextWithListMarkers(bridgedAttributedString(*attributed));
    if (rendered.empty()) return std::nullopt;
    return rendered;
}

// Walks a UTF-8 text by UTF-16 units, forward only, and copies the stretches asked for, so
// that a long value is cut without being converted whole. A stretch that begins or ends
// inside a surrogate pair keeps the half it holds, as a cut of the UTF-16 text would.
class UnitWalk {
public:
    explicit UnitWalk(std::string_view text) : text_(text) {}

    std::string slice(std::int64_t from, std::int64_t to) {
        if (to <= from) return std::string();
        seek(from);
        const std::size_t firstByte = byte_;
        const std::int64_t firstUnit = unit_;
        seek(to);
        std::size_t lastByte = byte_;
        if (unit_ < to && byte_ < text_.size()) lastByte += unicode::decodeScalar(text_, byte_).length;
        const std::u16string units = unicode::toUtf16(text_.substr(firstByte, lastByte - firstByte));
        return utf8(units, from - firstUnit, to - from);
    }

private:
    // To the scalar that holds unit `offset`, or the end.
    void seek(std::int64_t offset) {
        while (byte_ < text_.size()) {
            const auto scalar = unicode::decodeScalar(text_, byte_);
            const std::int64_t units = scalar.value > 0xFFFF ? 2 : 1;
            if (unit_ + units > offset) return;
            unit_ += units;
            byte_ += scalar.length;
        }
    }

    std::string_view text_;
    std::size_t byte_ = 0;
    std::int64_t unit_ = 0;
};

// The value route's common steps: the Notes rule on the window before, the flags and the
// selection. The text before as read is also the result's full text: nothing beyond the
// window is copied.
void finishValueResult(CursorAttributes::TextExtractionResult& result, const AXUIElement& element,
                       std::string_view bundleIdentifier, std::int64_t start, std::int64_t location,
                       std::int64_t length, bool truncatedBefore, bool truncatedAfter) {
    result.textUpToCursorFull = result.textUpToCursor;
    if (!result.textUpToCursor.empty()) {
        if (auto marked = withListMarkers(element, bundleIdentifier, start, location - start)) {
            result.textUpToCursor = std::move(*marked);
        }
    }
    result.textUpToCursorWasTruncated = truncatedBefore;
    result.textAfterCursorWasTruncated = truncatedAfter;
    result.selectedNSRange = NSRange{location, length};
}

// Which part of a value of `textLength` units the value route keeps around the selection: a
// window before it and one after it. None for a selection outside the value.
struct ValueWindow {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t afterLength = 0;
    bool truncatedBefore = false;
    bool truncatedAfter = false;
};

std::optional<ValueWindow> valueWindow(std::int64_t location, std::int64_t length, std::int64_t textLength,
                                       std::string_view bundleIdentifier) {
    if (!isValidSelection(location, length, textLength)) {
        noteInvalidSelection(bundleIdentifier, location, length, textLength);
        return std::nullopt;
    }
    const std::int64_t window = CursorAttributes::extractionWindowLength(bundleIdentifier);
    ValueWindow kept;
    kept.truncatedBefore = window < location;
    kept.start = kept.truncatedBefore ? location - window : 0;
    kept.end = location + length;
    const std::int64_t remaining = textLength - kept.end;
    kept.afterLength = std::min(remaining, window);
    kept.truncatedAfter = window < remaining;
    return kept;
}
}  // namespace

std::int64_t CursorAttributes::extractionWindowLength(const PromptContextTokenSettings& settings, bool terminal) {
    const auto atLeastZero = [](std::int64_t v) { return v < 0 ? 0 : v; };
    const std::int64_t tokens = saturatingAdd(
        saturatingAdd(atLeastZero(settings.maxScreenshotTokens), atLeastZero(settings.beforeCursorTokenAllowance)),
        atLeastZero(settings.afterCursorTokenAllowance));
    const std::int64_t factor = terminal ? kTerminalUnitsPerToken : kUnitsPerToken;
    return tokens > kLargest / factor ? kLargest : tokens * factor;
}

std::int64_t CursorAttributes::extractionWindowLength(std::string_view bundleIdentifier) {
    return extractionWindowLength(promptContextTokenSettings(),
                                  terminalBundleIdentifiers().contains(std::string(bundleIdentifier)));
}

std::optional<CursorAttributes::TextExtractionResult> CursorAttributes::extractFromValue(
    const AXUIElement& element, std::string_view value, std::int64_t location, std::int64_t length,
    std::string_view bundleIdentifier) {
    // Only the parts kept are converted: the walk to them counts units without copying.
    const auto kept =
        valueWindow(location, length, static_cast<std::int64_t>(unicode::utf16Length(value)), bundleIdentifier);
    if (!kept) return std::nullopt;
    UnitWalk walk(value);
    TextExtractionResult result;
    result.textUpToCursor = walk.slice(kept->start, location);
    if (length > 0) result.selectedText = walk.slice(location, kept->end);
    result.textAfterCursor = walk.slice(kept->end, kept->end + kept->afterLength);
    finishValueResult(result, element, bundleIdentifier, kept->start, location, length, kept->truncatedBefore,
                      kept->truncatedAfter);
    return result;
}

std::optional<CursorAttributes::TextExtractionResult> CursorAttributes::extractFromValue(
    const AXUIElement& element, std::u16string_view value, std::int64_t location, std::int64_t length,
    std::string_view bundleIdentifier) {
    const auto kept = valueWindow(location, length, static_cast<std::int64_t>(value.size()), bundleIdentifier);
    if (!kept) return std::nullopt;
    TextExtractionResult result;
    result.textUpToCursor = utf8(value, kept->start, location - kept->start);
    if (length > 0) result.selectedText = utf8(value, location, length);
    result.textAfterCursor = utf8(value, kept->end, kept->afterLength);
    finishValueResult(result, element, bundleIdentifier, kept->start, location, length, kept->truncatedBefore,
                      kept->truncatedAfter);
    return result;
}

std::optional<CursorAttributes::TextExtractionResult> CursorAttributes::extractByStringForRange(
    const AXUIElement& element, std::int64_t location, std::int64_t length, std::int64_t characterCount,
    std::string_view bundleIdentifier, bool caretAtEndCorrection) {
    if (!isValidSelection(location, length, characterCount)) {
        noteInvalidSelection(bundleIdentifier, location, length, characterCount);
        return std::nullopt;
    }
    const std::int64_t window = extractionWindowLength(bundleIdentifier);
    TextExtractionResult result;
    if (length > 0) result.selectedText = stringAttribute(element, NSAccessibilitySelectedTextAttribute);
    result.selectedNSRange = NSRange{location, length};

    const std::int64_t start = window < location ? location - window : 0;
    const std::int64_t before = location - start;
    if (before > 0) {
        auto text = stringForRange(element, start, before);
        if (!text) return std::nullopt;
        const auto returned = static_cast<std::int64_t>(unicode::utf16Length(*text));
        if (returned != before) {
            if (!(caretAtEndCorrection && location == characterCount && returned < before)) {
                debugLogExtraction();
                return std::nullopt;
            }
            debugLogExtraction();
            result.selectedNSRange = NSRange{start + returned, 0};
        }
        result.textUpToCursor = std::move(*text);
        if (auto marked = withListMarkers(element, bundleIdentifier, start, before)) {
            result.textUpToCursor = std::move(*marked);
        }
    }

    const std::int64_t end = location + length;
    const std::int64_t remaining = characterCount - end;
    result.textAfterCursorWasTruncated = window < remaining;
    const std::int64_t asked = std::min(remaining, window);
    if (asked > 0) {
        auto text = stringForRange(element, end, asked);
        if (!text) return std::nullopt;
        const auto returned = static_cast<std::int64_t>(unicode::utf16Length(*text));
        if (returned != asked) {
            if (!(returned < asked && remaining <= window)) {
                debugLogExtraction();
                return std::nullopt;
            }
            result.textAfterCursorWasTruncated = false;
        }
        result.textAfterCursor = std::move(*text);
    }
    result.textUpToCursorFull = result.textUpToCursor;
    result.textUpToCursorWasTruncated = window < location;
    return result;
}

}  // namespace quillet
