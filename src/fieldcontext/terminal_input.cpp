#include "fieldcontext/terminal_input.h"

#include <algorithm>
#include <cmath>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/terminal_caret_detection.h"
#include "fieldcontext/terminal_prompts.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/clock.h"
#include "preferences/preference_observer.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet::TS {

namespace {

constexpr std::int64_t kMostTrailingFromText = 8;
constexpr std::size_t kAfterCaretReadLength = 64;
constexpr std::int64_t kCaretGapLimit = 8;
constexpr std::int64_t kITermCaretGapLimit = 256;
constexpr std::string_view kITermBundleIdentifier = "com.googlecode.iterm2";

bool isVisible(char16_t c) { return !(c == u'\0' || c == u'\t' || c == u'\n' || c == u'\r' || c == u' '); }

bool isUsableBox(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

std::optional<CGRect> boundsOf(const AXUIElement& element, std::int64_t location) {
    if (location < 0) return std::nullopt;
    return boundsForRange(element, AXValue(CFRange{location, 1}));
}

// The box R moved right by n whole cells of its own width.
CGRect shifted(const CGRect& r, std::int64_t cells) {
    return CGRect(r.minX() + static_cast<CGFloat>(cells) * r.width(), r.minY(), r.width(), r.height());
}

std::string withSpaces(const std::string& input, std::int64_t n) {
    return input + std::string(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), ' ');
}

ExtractionResult bare(const TerminalPromptParse& parse, std::optional<CGRect> rect) {
    ExtractionResult result;
    result.userInput = parse.userInput;
    result.contextBeforeInput = parse.contextBeforeInput;
    result.cursorRect = rect;
    return result;
}

ExtractionResult withTrailing(const TerminalPromptParse& parse, const CGRect& r, std::int64_t n) {
    ExtractionResult result;
    result.userInput = withSpaces(parse.userInput, n);
    result.contextBeforeInput = parse.contextBeforeInput;
    result.detectedTrailingSpaces = n;
    result.cursorRect = shifted(r, n);
    return result;
}

void store(ExtractionCache* cache, const TerminalPromptParse& parse, const ExtractionResult& result) {
    if (cache == nullptr) return;
    cache->afterPromptRaw = parse.afterPromptRaw;
    cache->result = result;
}

// Blank after the caret: only padding up to the line's end (or the read's end). A failed read
// counts as blank.
bool blankAfterCaret(const AXUIElement& element, std::int64_t caretLocation, std::int64_t characterCount) {
    if (caretLocation < 0 || caretLocation >= characterCount) return true;
    const std::int64_t length =
        std::min<std::int64_t>(characterCount - caretLocation, static_cast<std::int64_t>(kAfterCaretReadLength));
    const auto after = parameterizedStringValue(element, NSAccessibilityStringForRangeParameterizedAttribute,
                                                CFType(AXValue(CFRange{caretLocation, length})));
    if (!after) return true;
    for (const char16_t c : unicode::toUtf16(*after)) {
        if (c == u'\0' || c == u'\t' || c == u' ' || c == u'\u00A0') continue;
        return c == u'\n' || c == u'\r';
    }
    return true;
}

}  // namespace

std::optional<TerminalPromptParse> parseTerminalPrompt(std::u16string_view text) {
    auto fromPrompt = [](PromptParseResult&& p) {
        return TerminalPromptParse{TerminalPromptParse::Kind::promptStyle,
                                   std::move(p.contextBeforeInput),
                                   std::move(p.userInput),
                                   std::move(p.afterPromptRaw),
                                   p.afterPromptStartOffset,
                                   false};
    };
    if (auto bordered = parseBorderedPrompt(text)) return fromPrompt(std::move(*bordered));
    if (terminalMenuParsing().value()) {
        if (auto menu = parseMenuSelection(text)) {
            debugLog([&] { return std::string("menu prompt, below a border: ") + (menu->belowBorder ? "yes" : "no"); });
            return TerminalPromptParse{TerminalPromptParse::Kind::menu, std::move(menu->contextBeforeInput),
                                       std::move(menu->userInput),      std::move(menu->afterPromptRaw),
                                       menu->afterPromptStartOffset,    menu->belowBorder};
        }
    }
    if (auto chevron = parseChevronPrompt(text)) return fromPrompt(std::move(*chevron));
    return std::nullopt;
}

std::optional<ExtractionResult> extractTerminalInput(std::string_view text, const AXUIElement& element,
                                                     std::int64_t caretLocation, std::int64_t characterCount,
                                                     std::string_view bundleIdentifier, ExtractionCache* cache,
                                                     const std::optional<std::string>& predictedInput,
                                                     std::int64_t predictedTrailingSpaces, bool allowCacheReuse) {
    const std::u16string units = unicode::toUtf16(text);
    const auto parsed = parseTerminalPrompt(units);
    if (!parsed) {
        debugLog([&] { return "no terminal prompt in " + std::to_string(units.size()) + " units"; });
        return std::nullopt;
    }
    const TerminalPromptParse& parse = *parsed;
    const std::int64_t lifetimeMs = terminalExtractionCacheLifetimeMs().value();

    // The same raw input shortly after a screenshot: the cached answer holds.
    if (lifetimeMs >= 1 && !predictedInput && allowCacheReuse && cache != nullptr && cache->afterPromptRaw &&
        *cache->afterPromptRaw == parse.afterPromptRaw && cache->result && cache->lastScreenshotTime) {
        const double ageMs = (CACurrentMediaTime() - *cache->lastScreenshotTime) * 1000;
        if (ageMs < static_cast<double>(lifetimeMs)) {
            debugLog([&] { return "terminal extraction from the cache, " + std::to_string(ageMs) + " ms old"; });
            return cache->result;
        }
    }

    const std::int64_t inputStart = caretLocation - (static_cast<std::int64_t>(units.size()) -
                                                     static_cast<std::int64_t>(parse.afterPromptStartOffset));

    if (parse.userInput.empty()) {
        debugLog([] { return std::string("terminal input empty"); });
        std::optional<CGRect> box;
        if (inputStart < characterCount) box = boundsOf(element, inputStart);
        ExtractionResult result = bare(parse, box);
        result.detectedTrailingSpaces = 0;
        store(cache, parse, result);
        return result;
    }

    const std::u16string& raw = parse.afterPromptRaw;
    std::size_t i = raw.size();
    while (i > 0 && !isVisible(raw[i - 1])) --i;
    if (i == 0) return bare(parse, std::nullopt);
    --i;  // the last visible unit

    const std::int64_t lastAbs = inputStart + static_cast<std::int64_t>(i);
    const auto measured = boundsOf(element, lastAbs);
    if (!measured || !isUsableBox(*measured)) return bare(parse, std::nullopt);
    const CGRect r = *measured;

    const bool promptStyle = parse.kind == TerminalPromptParse::Kind::promptStyle;
    if (!promptStyle && parse.belowBorder) debugLog([] { return std::string("menu above a border: caret gap next"); });
    if (!promptStyle && !parse.belowBorder) {
        if (!blankAfterCaret(element, caretLocation, characterCount)) {
            debugLog([] { return std::string("menu input with text after the caret"); });
            ExtractionResult result = bare(parse, r);
            store(cache, parse, result);
            return result;
        }
        const auto n = static_cast<std::int64_t>(raw.size()) - static_cast<std::int64_t>(i + 1);
        if (n <= kMostTrailingFromText) {
            debugLog([&] { return "menu input with " + std::to_string(n) + " trailing units"; });
            ExtractionResult result = withTrailing(parse, r, n);
            store(cache, parse, result);
            return result;
        }
        debugLog([&] { return "menu input with " + std::to_string(n) + " trailing units: too many to trust"; });
    }

    const std::string bundle(bundleIdentifier);
    if (terminalCaretGapCheck().value() && promptStyle &&
        CursorAttributes::terminalBundleIdentifiers().contains(bundle)) {
        if (const auto selected = selectedTextRange(element)) {
            const std::int64_t cw = cellWidth(raw[i]);
            const std::int64_t gap = selected->location - (lastAbs + cw);
            const std::int64_t limit =
                bundleIdentifier == kITermBundleIdentifier ? kITermCaretGapLimit : kCaretGapLimit;
            if (gap <= limit) {
                debugLog([&] { return "terminal caret gap " + std::to_string(gap) + " cells"; });
                ExtractionResult result = gap < 0 ? bare(parse, r) : withTrailing(parse, r, gap);
                screenshotCaretActive().withLock([](bool& active) { active = false; });
                store(cache, parse, result);
                return result;
            }
        }
    }

    std::vector<CGRect> charRects;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(kDetectionCellCount); ++k) {
        charRects.emplace_back(r.maxX() + static_cast<CGFloat>(k) * r.width(), r.minY(), r.width(), r.height());
    }

    const std::uint32_t windowNumber = UIElementUtilities::windowIDOfUIElement(element);
    if (!TextFieldContextCapture::mayCaptureScreenshot(bundleIdentifier) || windowNumber == 0) {
        debugLog([] { return std::string("terminal caret unsettled and no screenshot allowed"); });
        return bare(parse, r);
    }

    if (terminalInputPredictionEnabled().value() && predictedInput && *predictedInput == parse.userInput) {
        const std::int64_t t = predictedTrailingSpaces;
        debugLog([&] { return "terminal screenshot deferred, " + std::to_string(t) + " spaces assumed"; });
        bool trailingChangedFromCache = true;
        if (cache != nullptr && cache->result && cache->result->detectedTrailingSpaces) {
            trailingChangedFromCache = *cache->result->detectedTrailingSpaces != t;
        }
        const ExtractionResult stored = withTrailing(parse, r, t);
        if (cache != nullptr && lifetimeMs >= 1) store(cache, parse, stored);
        ExtractionResult result = stored;
        result.needsScreenshotConfirmation = true;
        result.deferredConfirmation = DeferredConfirmation{
            charRects, windowNumber, parse.userInput, parse.contextBeforeInput, r, t, trailingChangedFromCache};
        return result;
    }

    const CursorDetectionResult detection = detectCursorByScreenshot(charRects, windowNumber);
    ExtractionResult result;
    if (const auto* detected = std::get_if<CursorDetected>(&detection)) {
        result = withTrailing(parse, r, detected->trailingSpaces);
    } else {
        const auto reason = std::get<CursorAmbiguous>(detection).reason;
        result = bare(parse, r);
        if (reason != CursorAmbiguityReason::invalidGeometry) result.cursorRetryPlan = CursorRetryPlan{reason};
    }
    if (cache != nullptr) {
        store(cache, parse, result);
        cache->lastScreenshotTime = CACurrentMediaTime();
    }
    return result;
}

}  // namespace quillet::TS
