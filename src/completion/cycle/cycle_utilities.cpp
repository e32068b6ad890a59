// The small predicates and settings the update cycle, the accept handlers and the monitor share.
#include <string>
#include <string_view>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "overlays/overlay_preference_keys.h"
#include "preferences/preference_observer.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

namespace {

using Keys = CompletionManagerPreferenceKeys;

PreferenceObserver<bool>& textMirrorEnabledSetting() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and every caller shares one observer.
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(OverlayPreferenceKeys::textMirrorEnabled, true);
    return *observer;
}

// Gives one byte form to equivalent spellings: e followed by U+0301 becomes the single scalar
// U+00E9.
std::string nfc(std::string_view text) { return unicode::normalized(text, unicode::NormalizationForm::nfc); }

// Texts compare as characters do: under canonical equivalence.
bool sameText(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

// Whether text begins with the characters of prefix (canonical equivalence, whole characters).
bool beginsWithCharacters(std::string_view text, std::string_view prefix) {
    // Matching bytes are not enough. If text is a man and a woman emoji joined by U+200D and
    // prefix is the man alone, the 4 bytes of prefix match, but the first character of text is 11
    // bytes long, so the answer is false. An empty prefix matches any text.
    const std::string whole = nfc(text);
    const std::string head = nfc(prefix);
    // The prefix must also end where a character of text ends.
    return whole.starts_with(head) && unicode::graphemePrefixLength(whole, unicode::graphemeCount(head)) == head.size();
}

// The text up to its first line break (LF, VT, FF, CR, NEL, LS or PS).
std::string_view firstLine(std::string_view text) {
    // Steps by whole scalars, since some breaks take more than one byte in UTF-8. The result is a
    // view into text and leaves the break out: "one\r\ntwo" gives "one", and text that opens with
    // a break gives an empty view.
    for (std::size_t offset = 0; offset < text.size();) {
        const unicode::DecodedScalar decoded = unicode::decodeScalar(text, offset);
        const unicode::Scalar c = decoded.value;
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return text.substr(0, offset);
        offset += decoded.length;
    }
    return text;
}

}  // namespace

const std::unordered_set<std::string>& CompletionManager::iWorkBundleIdentifiers() {
    return CursorAttributes::iWorkBundleIdentifiers();
}

PreferenceObserver<bool>& CompletionManager::cjkWordSegmentationEnabledSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::cjkWordSegmentationEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& CompletionManager::scriptRunSegmentationEnabledSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::scriptRunSegmentationEnabled, false);
    return *observer;
}

// The CJK setting is the master switch: when it is off the span is empty and the script-run
// setting has no effect. When it is on, the second setting picks one of the two sets, never both.
std::span<const WSS> CompletionManager::enabledWordSegmentationSchemes() {
    if (!cjkWordSegmentationEnabledSetting().value()) return {};
    return scriptRunSegmentationEnabledSetting().value() ? WSS::runSegmenters() : WSS::characterSegmenters();
}

bool CompletionManager::isActivelyTypingMidLine(bool wasTypingMidLine, bool isAtEndOfLine, bool midLineAllowed,
                                                const std::optional<std::string>& previousLastLine,
                                                const std::string& currentLastLine,
                                                const std::optional<std::string>& previousTextAfterCursor,
                                                const std::string& currentTextAfterCursor) {
    // Reaching the end of the line clears the state. Until then, typing once recognised stays
    // recognised, even if midLineAllowed has since become false.
    if (isAtEndOfLine) return false;
    if (wasTypingMidLine) return true;
    // Typing starts when the line before the caret grew and the text after it did not change:
    // "Hel" to "Hell" with "o world" after both times. Moving the caret right through "Hello" also
    // turns "Hel" into "Hell", but the text after shrinks from "lo" to "o", so it does not count.
    // The strict count comparison is needed because a line also begins with itself. A missing
    // earlier value gives false.
    return midLineAllowed && previousLastLine && beginsWithCharacters(currentLastLine, *previousLastLine) &&
           unicode::graphemeCount(currentLastLine) > unicode::graphemeCount(*previousLastLine) &&
           previousTextAfterCursor && sameText(*previousTextAfterCursor, currentTextAfterCursor);
}

bool CompletionManager::caretMovedBackWithinLine(bool wasAtEndOfLine,
                                                 const std::optional<std::string>& previousLastLine,
                                                 const std::string& currentLastLine,
                                                 const std::string& currentTextAfterCursor) {
    if (!wasAtEndOfLine || !previousLastLine) return false;
    const std::string_view lineAfterCaret = firstLine(currentTextAfterCursor);
    // With nothing after the caret on its line, the line was shortened or left alone rather than
    // stepped back into; deleting " world" from "Hello world" ends here.
    if (lineAfterCaret.empty()) return false;
    // An unchanged line before the caret with text now following it counts as a move too.
    if (sameText(*previousLastLine, currentLastLine)) return true;
    if (!beginsWithCharacters(*previousLastLine, currentLastLine)) return false;
    // The text the caret passed over must now stand after it: "Hello world" before and "Hello" now
    // leaves " world", which has to equal the rest of the line. The byte offset is measured in the
    // normalised copy and must be applied to that same copy, as the original may use other byte
    // lengths. The copy is a named local because the view taken below points into it.
    const std::string previous = nfc(*previousLastLine);
    const std::size_t kept = unicode::graphemePrefixLength(previous, unicode::graphemeCount(currentLastLine));
    return sameText(std::string_view(previous).substr(kept), lineAfterCaret);
}

PreferenceObserver<bool>& CompletionManager::latencyLogEnabledSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::latencyLogEnabled, false);
    return *observer;
}

void CompletionManager::latencyLogStartIfEnabled(std::string_view /*message*/) {
    // The line's format carries neither the time, the cycle number nor the caller's message.
    if (latencyLogEnabledSetting().value()) Log::log(LogLevel::info, std::string_view());
}

std::string CompletionManager::describeCount(std::int64_t /*count*/) { return {}; }

bool CompletionManager::isTextMirroringEnabled(const PromptCoordinator::Context& context,
                                               const std::optional<CursorAttributes>& cursorAttributes) {
    // The global setting comes first, so an application's override cannot turn mirroring on while
    // it is off.
    if (!textMirrorEnabledSetting().value()) return false;
    // Mirroring applies only when the caret's attributes were read but hold no rectangle; with no
    // attributes at all the answer is also false.
    if (!cursorAttributes || cursorAttributes->cursorRect) return false;
    const std::string bundleIdentifier =
        AppOverridesManager::canonicalBundleIdentifier(context.appProperties.bundleIdentifier);
    // Overrides are looked up under the canonical identifier, and an application without a
    // resolved value gets no mirroring.
    return AppOverridesManager::shared()
        .resolvedValue(&AppOverrides::textMirroringEnabled, bundleIdentifier, std::nullopt)
        .value_or(false);
}

}  // namespace quillet
