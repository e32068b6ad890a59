// The monitor's questions about a field that need nothing but the element and the category
// tables: signatures, the editor and mail-client rules and their walks, the field's own text.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/app_categories.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/field_rule_settings.h"
#include "accessibility/ui_element_utilities.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_running_application.h"

namespace quillet {

namespace {

using Utilities = UIElementUtilities;
using Monitor = CompletionAccessibilityMonitor;

std::optional<std::vector<std::string>> domClassList(const AXUIElement& element) {
    return stringArrayAttribute(element, domClassListAttribute);
}

bool hasClassIn(const AXUIElement& element, const StringSet& classes) {
    const auto list = domClassList(element);
    return list && std::any_of(list->begin(), list->end(), [&](const std::string& c) { return classes.contains(c); });
}

std::optional<std::string> domIdentifier(const AXUIElement& element) {
    return Utilities::stringValueOfAttribute(domIdentifierAttribute, element);
}

bool hasIdentifierIn(const AXUIElement& element, const StringSet& identifiers) {
    const auto id = domIdentifier(element);
    return id && identifiers.contains(*id);
}

// The first of the element and its ancestors, kAncestorWalkLimit in all, that satisfies the
// test. The parent of the last element looked at is never read.
template <class Test>
std::optional<AXUIElement> firstInLineage(const AXUIElement& element, Test&& test) {
    std::optional<AXUIElement> current = element;
    for (int looked = 1; current; ++looked) {
        if (test(*current)) return current;
        if (looked == kAncestorWalkLimit) break;
        current = Utilities::parentOfUIElement(*current);
    }
    return std::nullopt;
}

template <class Test>
bool anyInLineage(const AXUIElement& element, Test&& test) {
    return firstInLineage(element, std::forward<Test>(test)).has_value();
}

bool isCodeEditor(std::string_view bundleIdentifier) {
    return codeEditorFamilyBundleIdentifiers().contains(bundleIdentifier);
}

constexpr char16_t kChoiceGlyph = u'\u276F';
constexpr std::size_t kChoiceSearchUnits = 5000;

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The occurrence of the glyph at `glyph` begins a choice line.
bool opensChoiceLine(std::u16string_view text, std::size_t glyph) {
    const std::size_t lineFeed = glyph == 0 ? std::u16string_view::npos : text.rfind(u'\n', glyph - 1);
    const std::size_t lineStart = lineFeed == std::u16string_view::npos ? 0 : lineFeed + 1;
    for (std::size_t i = lineStart; i < glyph; ++i) {
        if (text[i] != u' ' && text[i] != u'\t') return false;
    }
    std::size_t i = glyph + 1;
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : char16_t{0}; };
    if (at(i) != u' ' && at(i) != u'\u00A0') return false;
    ++i;
    if (!isDigit(at(i))) return false;
    ++i;
    if (isDigit(at(i))) ++i;
    return at(i) == u'.' && at(i + 1) == u' ';
}

}  // namespace

const StringSet& CompletionAccessibilityMonitor::ignoredStateClasses() {
    static const StringSet classes{"focused", "selected", "active", "element-focused", "visible"};
    return classes;
}

std::optional<StickyFieldSignature> CompletionAccessibilityMonitor::fieldSignature(const AXUIElement& element,
                                                                                   std::string_view bundleIdentifier) {
    StringSet classes;
    for (auto& c : domClassList(element).value_or(std::vector<std::string>{})) {
        if (!ignoredStateClasses().contains(c)) classes.insert(std::move(c));
    }
    std::string discriminator;
    if (!classes.empty()) {
        discriminator = "cls:";
        for (const auto& c : classes) {
            if (discriminator.size() > 4) discriminator += ' ';
            discriminator += c;
        }
    } else {
        // A page id that is present but empty does not fall back to the accessibility identifier.
        auto id = domIdentifier(element);
        if (!id) id = Utilities::stringValueOfAttribute(NSAccessibilityIdentifierAttribute, element);
        if (id && !id->empty()) discriminator = "id:" + *id;
    }
    if (discriminator.empty()) return std::nullopt;
    return StickyFieldSignature{std::string(bundleIdentifier), Utilities::roleOfUIElement(element),
                                std::move(discriminator)};
}

bool CompletionAccessibilityMonitor::isRecognizedEditorField(const AXUIElement& element,
                                                             std::optional<std::string_view> bundleIdentifier,
                                                             std::optional<std::string_view> host) {
    if (bundleIdentifier) {
        const std::string_view b = *bundleIdentifier;
        if (agentFieldParentWalk(element, b)) return true;
        if (editorIdentifierAncestorWalk(element, b)) return true;
        if (classRestrictionViolated(element, b) == false) return true;
        if (textAreaEditorRuleSetting().value() && textAreaEditorRule(element, b)) return true;
        if (mailClientBundleIdentifiers().contains(b) &&
            roleRestrictionViolated(element, b, roleRestrictedApplications()) == false) {
            return true;
        }
    }
    if (host) {
        if (const StringSet* roles = lookup(roleRestrictedDomains(), *host)) {
            const auto r = Utilities::roleOfUIElement(element);
            return r && roles->contains(*r);
        }
    }
    return false;
}

bool CompletionAccessibilityMonitor::agentFieldParentWalk(const AXUIElement& element,
                                                          std::string_view bundleIdentifier) {
    if (!isCodeEditor(bundleIdentifier)) return false;
    const auto area = firstInLineage(element, [](const AXUIElement& e) {
        const auto r = Utilities::roleOfUIElement(e);
        return r && *r == webAreaRole;
    });
    if (!area) return false;
    const auto parent = Utilities::parentOfUIElement(*area);
    if (!parent) return false;
    const auto description = Utilities::stringValueOfAttribute(NSAccessibilityDescriptionAttribute, *parent);
    return description && (*description == "Codex" || *description == "Claude Code");
}

bool CompletionAccessibilityMonitor::editorIdentifierAncestorWalk(const AXUIElement& element,
                                                                  std::string_view bundleIdentifier) {
    if (!isCodeEditor(bundleIdentifier)) return false;
    return anyInLineage(element, [](const AXUIElement& e) { return hasIdentifierIn(e, editorFieldIdentifiers()); });
}

std::optional<bool> CompletionAccessibilityMonitor::classRestrictionViolated(const AXUIElement& element,
                                                                             std::string_view bundleIdentifier) {
    const StringSet* allowedClasses = lookup(classRestrictedApplications(), bundleIdentifier);
    if (!allowedClasses) return std::nullopt;
    if (!hasClassIn(element, *allowedClasses)) return true;
    const StringSet* allowedIdentifiers = lookup(ancestorIdentifierRestrictedApplications(), bundleIdentifier);
    if (!allowedIdentifiers) return false;
    return !anyInLineage(element, [&](const AXUIElement& e) { return hasIdentifierIn(e, *allowedIdentifiers); });
}

std::optional<bool> CompletionAccessibilityMonitor::roleRestrictionViolated(const AXUIElement& element,
                                                                            std::string_view bundleIdentifier,
                                                                            const StringSetMap& table) {
    const StringSet* allowedRoles = lookup(table, bundleIdentifier);
    if (!allowedRoles) return std::nullopt;
    const auto r = Utilities::roleOfUIElement(element);
    return !(r && allowedRoles->contains(*r));
}

bool CompletionAccessibilityMonitor::textAreaEditorRule(const AXUIElement& element, std::string_view bundleIdentifier) {
    if (!isCodeEditor(bundleIdentifier)) return false;
    const auto r = Utilities::roleOfUIElement(element);
    if (!r || *r != NSAccessibilityTextAreaRole) return false;
    if (hasClassIn(element, editorTextAreaClasses())) return true;
    return anyInLineage(element, [](const AXUIElement& e) {
        const auto id = domIdentifier(e);
        return id && *id == editorTextAreaContainerIdentifier;
    });
}

bool CompletionAccessibilityMonitor::editorClassAncestorWalk(const AXUIElement& element,
                                                             std::optional<std::string_view> bundleIdentifier) {
    if (!bundleIdentifier || !isCodeEditor(*bundleIdentifier)) return false;
    return anyInLineage(element, [](const AXUIElement& e) { return hasClassIn(e, editorRegionClasses()); });
}

std::optional<std::string> CompletionAccessibilityMonitor::fieldTextForThresholds(const AXUIElement& element) {
    if (auto value = Utilities::stringValueOfAttribute(NSAccessibilityValueAttribute, element);
        value && !value->empty()) {
        return value;
    }
    const auto covering =
        parameterizedTextMarkerRange(element, kAXTextMarkerRangeForUIElementParameterizedAttribute, CFType(element));
    if (!covering) return std::nullopt;
    const AXTextMarkerRange fresh =
        AXTextMarkerRangeCreate(AXTextMarkerRangeCopyStartMarker(*covering), AXTextMarkerRangeCopyEndMarker(*covering));
    auto text = parameterizedStringValue(element, kAXStringForTextMarkerRangeParameterizedAttribute, CFType(fresh));
    if (text && !text->empty()) return text;
    return std::nullopt;
}

bool CompletionAccessibilityMonitor::hasNumberedChoiceLine(std::u16string_view text) {
    if (text.size() > kChoiceSearchUnits) text = text.substr(text.size() - kChoiceSearchUnits);
    std::size_t searchEnd = text.size();
    while (searchEnd > 0) {
        const std::size_t glyph = text.rfind(kChoiceGlyph, searchEnd - 1);
        if (glyph == std::u16string_view::npos) return false;
        if (opensChoiceLine(text, glyph)) return true;
        searchEnd = glyph;
    }
    return false;
}

bool isMailOnMacOS14(std::int32_t processIdentifier) {
    if (!isMacOS14()) return false;
    const auto application = NSRunningApplication::runningApplication(processIdentifier);
    return application && application->bundleIdentifier() == "com.apple.mail";
}

}  // namespace quillet
