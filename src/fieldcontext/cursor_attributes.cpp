#include "fieldcontext/cursor_attributes.h"

#include <array>

#include "foundation/text/line_breaks.h"
#include "foundation/text/text_direction.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using Approach = CursorAttributes::TextExtractionApproach;

constexpr std::array<std::pair<Approach, std::string_view>, 6> kApproachNames{{
    {Approach::hybrid, "hybrid"},
    {Approach::textMarker, "textMarker"},
    {Approach::value, "value"},
    {Approach::stringForRange, "stringForRange"},
    {Approach::terminalLastPage, "terminalLastPage"},
    {Approach::unknown, "unknown"},
}};

}  // namespace

std::string CursorAttributes::lastLine(std::string_view text) {
    const auto index = lastLineBreakIndex(text);
    if (!index) return std::string(text);
    std::size_t after = *index + unicode::decodeScalar(text, *index).length;
    if (text[*index] == '\r' && after < text.size() && text[after] == '\n') ++after;
    return std::string(text.substr(after));
}

std::string_view CursorAttributes::rawValue(TextExtractionApproach approach) {
    for (const auto& [a, name] : kApproachNames) {
        if (a == approach) return name;
    }
    return {};
}

std::optional<CursorAttributes::TextExtractionApproach> CursorAttributes::textExtractionApproach(std::string_view raw) {
    for (const auto& [a, name] : kApproachNames) {
        if (name == raw) return a;
    }
    return std::nullopt;
}

CursorAttributes CursorAttributes::withTextUpToCursor(const CursorAttributes& snapshot, std::string textUpToCursor) {
    // Field by field, so that the old text before the caret is never copied; the terminal
    // bookkeeping and the telemetry keep their cleared defaults.
    CursorAttributes copy;
    copy.textUpToCursorSanitizedLastLine = lastLine(textUpToCursor);
    copy.textUpToCursorSanitizedLastLineUTF8.assign(copy.textUpToCursorSanitizedLastLine.begin(),
                                                    copy.textUpToCursorSanitizedLastLine.end());
    copy.textUpToCursorSanitized = std::move(textUpToCursor);
    copy.textAfterCursorSanitized = snapshot.textAfterCursorSanitized;
    copy.selectedText = snapshot.selectedText;
    copy.cursorRect = snapshot.cursorRect;
    copy.cursorRectIsFlipped = true;
    copy.cursorRectIsFromPreviousCharacter = snapshot.cursorRectIsFromPreviousCharacter;
    copy.isAtEndOfLine = snapshot.isAtEndOfLine;
    copy.completionsSuppressed = snapshot.completionsSuppressed;
    copy.beginningOfParagraphRect = snapshot.beginningOfParagraphRect;
    const TrailingDirection direction = trailingDirection(copy.textUpToCursorSanitizedLastLine);
    copy.isRTL = direction.endsRightToLeft;
    copy.isMixedBiDiLine = direction.mixed;
    copy.typingAttributes = snapshot.typingAttributes;
    copy.environmentContext = snapshot.environmentContext;
    copy.environmentContextDescription = snapshot.environmentContextDescription;
    copy.environmentContextSource = snapshot.environmentContextSource;
    copy.terminalExtractionNeedsConfirmation = false;
    copy.extractionApproach = TextExtractionApproach::unknown;
    return copy;
}

bool CursorAttributes::canOfferCompletion() const {
    if (completionsSuppressed) return false;
    return !selectedText || selectedText->empty();
}

const std::unordered_set<std::string>& CursorAttributes::terminalBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {"com.apple.Terminal", "com.googlecode.iterm2",
                                                                std::string(ghosttyBundleIdentifier),
                                                                std::string(ghosttyBundleIdentifier) + ".debug"};
    return identifiers;
}

const std::unordered_set<std::string>& CursorAttributes::firefoxFamilyBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {"org.mozilla.firefox",
                                                                "org.mozilla.firefoxdeveloperedition",
                                                                "org.mozilla.com.zen.browser", "app.zen-browser.zen"};
    return identifiers;
}

const std::unordered_set<char16_t>& CursorAttributes::invisibleCodeUnits() {
    static const std::unordered_set<char16_t> units = {u'\uE506', u'\uE507', u'\uE508', u'\uE509', u'\uE50A', u'\u200B',
                                                       u'\u200C', u'\u200D', u'\uFEFF', u'\u2060', u'\uFFFC'};
    return units;
}

bool CursorAttributes::isChunkTrimCharacter(char32_t scalar) {
    return scalar == U'\uFFFC' || unicode::isWhitespaceOrNewline(scalar);
}

}  // namespace quillet
