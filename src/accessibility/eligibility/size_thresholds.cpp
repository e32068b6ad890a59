// Whether a field may get completions by itself: the monitor's size thresholds, which read the
// field context, the terminal settings, the emoji triggers and the overrides.
#include <algorithm>
#include <optional>
#include <string>

#include "accessibility/app_categories.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/field_rule_settings.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/log.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/terminal_prompts.h"
#include "fieldcontext/terminal_support.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_running_application.h"
#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

using Utilities = UIElementUtilities;

constexpr std::size_t kChoiceSearchUnits = 5000;

// The end of the text that holds its last `units` UTF-16 units (a little more when a
// surrogate pair straddles the cut), so that a long scrollback is not converted whole.
std::string_view lastUtf16Units(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t start = text.size();
    while (start > 0 && counted < units) {
        --start;
        const auto byte = static_cast<unsigned char>(text[start]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        counted += byte >= 0xF0 ? 2 : 1;
    }
    return text.substr(start);
}

std::optional<std::string> bundleIdentifierOf(const AXUIElement& element) {
    const auto application = NSRunningApplication::runningApplication(Utilities::processIdentifierOfUIElement(element));
    return application ? application->bundleIdentifier() : std::nullopt;
}

// The host, as percent-encoded, of the outermost web area's page; asked only of page content.
std::optional<std::string> pageHost(const AXUIElement& element) {
    if (!stringArrayAttribute(element, domClassListAttribute)) return std::nullopt;
    const auto area = webArea(element);
    if (!area) return std::nullopt;
    const auto url = webAreaURL(*area);
    return url ? url->percentEncodedHost() : std::nullopt;
}

bool ignoresSizeThresholds(const std::string& bundleIdentifier, const AppOverridesStore& overridesStore) {
    const auto userEntries = overridesStore.cache();
    static const AppOverridesByKey none;
    const AppOverrides resolved = AppOverridesManager::resolveOverrides(
        AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier), std::nullopt,
        userEntries ? *userEntries : none, AppOverridesManager::inCodeOverrides());
    return resolved.ignoreSizeThresholds == true;
}

}  // namespace

bool CompletionAccessibilityMonitor::passesSizeThresholds(const AXUIElement& element) {
    return passesSizeThresholds(element, AppOverridesStore::shared());
}

bool CompletionAccessibilityMonitor::passesSizeThresholds(const AXUIElement& element,
                                                          const AppOverridesStore& overridesStore) {
    // A hidden-input editor's text and size are its caret container's.
    std::optional<std::string> text;
    std::optional<CGSize> size;
    if (const auto caret = CursorAttributes::textMarkerCaretLocation(element)) {
        text = parameterizedStringValue(caret->container, kAXStringForTextMarkerRangeParameterizedAttribute,
                                        CFType(caret->range));
        if (text) size = Utilities::sizeOfUIElement(caret->container);
    }
    if (!text) text = fieldTextForThresholds(element);
    if (!text) return false;

    const auto bundleIdentifier = bundleIdentifierOf(element);
    const auto host = pageHost(element);
    if (isRecognizedEditorField(element, bundleIdentifier, host)) return true;

    if (bundleIdentifier && CursorAttributes::terminalBundleIdentifiers().contains(*bundleIdentifier)) {
        switch (TS::terminalCompletionMode().value()) {
            case TS::TerminalCompletionMode::never:
                return false;
            case TS::TerminalCompletionMode::always:
                break;
            case TS::TerminalCompletionMode::detectPrompt:
                if (TS::textAfterAgentPrompt(*text)) return true;
                if (!TS::numberedChoiceCompletionsEnabled().value()) return false;
                return hasNumberedChoiceLine(unicode::toUtf16(lastUtf16Units(*text, kChoiceSearchUnits)));
        }
    }

    if (EmojiCompletionSupport::fieldTextHasEmojiTrigger(EmojiCompletionSupport::currentLine(*text))) return true;

    const SizeThresholds& thresholds = SizeThresholds::current();
    const std::int64_t count =
        boundedCharacterCount(std::max(thresholds.minimumCharacters, thresholds.longTextCharacters), *text);
    if (count < thresholds.minimumCharacters) return false;
    if (text->find(' ') == std::string::npos) return false;
    if (count >= thresholds.longTextCharacters) return true;

    if (!bundleIdentifier || !ignoresSizeThresholds(*bundleIdentifier, overridesStore)) {
        const CGSize s = size ? *size : Utilities::sizeOfUIElement(element);
        if (s.height < thresholds.minimumHeight && s.width < thresholds.minimumLowFieldWidth) return false;
        if (s.width * s.height < thresholds.minimumArea) return false;
    }

    if (sizeThresholdsDebugLoggingSetting().value()) {
        Log::log(LogLevel::debug, "A field passes the size thresholds");
    }
    return true;
}

}  // namespace quillet
