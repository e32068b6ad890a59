#include "accessibility/ax_ui_element_extension.h"

#include <cmath>

#include "accessibility/accessibility_constants.h"
#include "accessibility/accessibility_preference_keys.h"
#include "accessibility/app_categories.h"
#include "accessibility/ui_element_utilities.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace C = AccessibilityConstants;

namespace {
using Utilities = UIElementUtilities;

bool hasRole(const AXUIElement& element, std::string_view wanted) {
    const auto r = role(element);
    return r && *r == wanted;
}

// Starting with the element itself, the first one up of the role, within the walk's bound.
std::optional<AXUIElement> firstUpWithRole(const AXUIElement& element, std::string_view wanted) {
    std::optional<AXUIElement> current = element;
    for (int i = 0; current && i < kAncestorWalkLimit; ++i) {
        if (hasRole(*current, wanted)) return current;
        current = Utilities::parentOfUIElement(*current);
    }
    return std::nullopt;
}

std::optional<std::string> urlText(const AXUIElement& element) {
    const auto value = Utilities::valueOfAttribute(NSAccessibilityURLAttribute, element);
    if (!value) return std::nullopt;
    if (const auto* s = value->getIf<std::string>()) return *s;
    if (const auto* u = value->getIf<CFURL>()) return u->absoluteString;
    return std::nullopt;
}

std::optional<std::int64_t> markerIndex(const AXUIElement& element, const AXTextMarker& marker) {
    const auto value = parameterizedValue(element, kAXIndexForTextMarkerParameterizedAttribute, CFType(marker));
    const auto* n = value ? value->getIf<CFNumber>() : nullptr;
    if (!n) return std::nullopt;
    if (const auto* d = std::get_if<double>(&n->value); d && !std::isfinite(*d)) return std::nullopt;
    return n->int64Value();
}

std::optional<CGRect> rectOf(const std::optional<CFType>& value) {
    const auto ax = anyAsAXValue(value);
    if (!ax) return std::nullopt;
    const auto r = AXValueGetValue<CGRect>(*ax);
    if (!r || !std::isfinite(r->origin.x) || !std::isfinite(r->origin.y) || !std::isfinite(r->size.width) ||
        !std::isfinite(r->size.height)) {
        return std::nullopt;
    }
    return r;
}

std::optional<AXUIElement> search(const AXUIElement& element, int depth,
                                  const std::function<bool(const AXUIElement&)>& predicate) {
    if (depth < 0) return std::nullopt;
    if (predicate(element)) return element;
    for (const auto& child : children(element)) {
        if (auto found = search(child, depth - 1, predicate)) return found;
    }
    return std::nullopt;
}

std::string asciiLower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}
}  // namespace

std::optional<AXUIElement> anyAsAXUIElement(const std::optional<CFType>& value) {
    return value ? value->element() : std::nullopt;
}

std::optional<AXValue> anyAsAXValue(const std::optional<CFType>& value) {
    return value ? value->axValue() : std::nullopt;
}

std::optional<AXUIElement> window(const AXUIElement& element) {
    return anyAsAXUIElement(Utilities::valueOfAttribute(NSAccessibilityWindowAttribute, element));
}

std::vector<AXUIElement> children(const AXUIElement& element) {
    std::vector<AXUIElement> out;
    const auto value = Utilities::valueOfAttribute(NSAccessibilityChildrenAttribute, element);
    const auto* array = value ? value->getIf<CFArray>() : nullptr;
    if (!array) return out;
    out.reserve(array->size());
    for (const auto& item : *array) {
        if (const auto* e = item.getIf<AXUIElement>()) out.push_back(*e);
    }
    return out;
}

std::optional<std::string> stringAttribute(const AXUIElement& element, const std::string& attribute) {
    return Utilities::stringValueOfAttribute(attribute, element);
}

std::optional<std::vector<std::string>> stringArrayAttribute(const AXUIElement& element, const std::string& attribute) {
    const auto value = Utilities::valueOfAttribute(attribute, element);
    const auto* array = value ? value->getIf<CFArray>() : nullptr;
    if (!array) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(array->size());
    for (const auto& item : *array) {
        const auto* s = item.getIf<std::string>();
        if (!s) return std::nullopt;
        strings.push_back(*s);
    }
    return strings;
}

std::optional<std::string> role(const AXUIElement& element) {
    return stringAttribute(element, NSAccessibilityRoleAttribute);
}

std::optional<std::string> subrole(const AXUIElement& element) {
    return stringAttribute(element, NSAccessibilitySubroleAttribute);
}

std::optional<std::string> stringValue(const AXUIElement& element) {
    return stringAttribute(element, NSAccessibilityValueAttribute);
}

std::optional<std::int64_t> integerAttribute(const AXUIElement& element, const std::string& attribute) {
    const auto n = Utilities::numberValueOfAttribute(attribute, element);
    if (!n) return std::nullopt;
    if (const auto* d = std::get_if<double>(&n->value)) {
        if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    }
    return n->int64Value();
}

std::optional<std::int64_t> numberOfCharacters(const AXUIElement& element) {
    return integerAttribute(element, NSAccessibilityNumberOfCharactersAttribute);
}

std::optional<std::int64_t> insertionPointLineNumber(const AXUIElement& element) {
    return integerAttribute(element, NSAccessibilityInsertionPointLineNumberAttribute);
}

std::optional<CFRange> selectedTextRange(const AXUIElement& element) {
    const auto ax = anyAsAXValue(Utilities::valueOfAttribute(NSAccessibilitySelectedTextRangeAttribute, element));
    return ax ? rangeValue(*ax) : std::nullopt;
}

std::optional<AXTextMarkerRange> selectedTextMarkerRange(const AXUIElement& element) {
    const auto value = Utilities::valueOfAttribute(kAXSelectedTextMarkerRangeAttribute, element);
    return value ? value->get<AXTextMarkerRange>() : std::nullopt;
}

std::optional<std::uint32_t> windowID(const AXUIElement& element) {
    const std::uint32_t number = Utilities::windowIDOfUIElement(element);
    if (number == 0) return std::nullopt;
    return number;
}

std::optional<CFRange> rangeValue(const AXValue& value) { return AXValueGetValue<CFRange>(value); }

std::optional<CFType> parameterizedValue(const AXUIElement& element, const std::string& attribute,
                                         const CFType& parameter) {
    CFType out;
    if (AXUIElementCopyParameterizedAttributeValue(element, attribute, parameter, out) != kAXErrorSuccess ||
        out.isNull()) {
        return std::nullopt;
    }
    return out;
}

std::optional<CGRect> boundsForRange(const AXUIElement& element, const AXValue& range) {
    return rectOf(parameterizedValue(element, NSAccessibilityBoundsForRangeParameterizedAttribute, CFType(range)));
}

std::optional<CGRect> boundsForTextMarkerRange(const AXUIElement& element, const AXTextMarkerRange& range) {
    return rectOf(parameterizedValue(element, kAXBoundsForTextMarkerRangeParameterizedAttribute, CFType(range)));
}

std::pair<AXTextMarker, AXTextMarker> orderedTextMarkers(const AXUIElement& element, const AXTextMarkerRange& range) {
    AXTextMarker start = AXTextMarkerRangeCopyStartMarker(range);
    AXTextMarker end = AXTextMarkerRangeCopyEndMarker(range);
    const std::int64_t startIndex = markerIndex(element, start).value_or(0);
    const std::int64_t endIndex = markerIndex(element, end).value_or(0);
    if (endIndex < startIndex) return {std::move(end), std::move(start)};
    return {std::move(start), std::move(end)};
}

std::string textMarkerDebugDescription(const AXUIElement& element, const AXTextMarker& marker) {
    std::vector<std::pair<const char*, std::optional<std::string>>> values;
    const auto index = markerIndex(element, marker);
    values.emplace_back("index", index ? std::optional(std::to_string(*index)) : std::nullopt);
    values.emplace_back("debugDescription",
                        parameterizedStringValue(element, kAXTextMarkerDebugDescriptionParameterizedAttribute, marker));
    values.emplace_back(
        "nodeDebugDescription",
        parameterizedStringValue(element, kAXTextMarkerNodeDebugDescriptionParameterizedAttribute, marker));
    std::string out;
    for (const auto& [name, value] : values) {
        if (!value || value->empty()) continue;
        if (!out.empty()) out += ' ';
        out += std::string(name) + "='" + *value + "'";
    }
    return out;
}

std::vector<AXUIElement> ancestors(const AXUIElement& element) {
    std::vector<AXUIElement> out;
    std::optional<AXUIElement> current = element;
    while (current && static_cast<int>(out.size()) < kAncestorWalkLimit) {
        out.push_back(*current);
        current = Utilities::parentOfUIElement(*current);
    }
    return out;
}

std::optional<AXUIElement> enclosingScrollArea(const AXUIElement& element) {
    return firstUpWithRole(element, NSAccessibilityScrollAreaRole);
}

std::optional<AXUIElement> firstDescendant(const AXUIElement& element, int maxDepth,
                                           const std::function<bool(const AXUIElement&)>& predicate) {
    return search(element, maxDepth, predicate);
}

std::optional<AXUIElement> firstDescendantWithCaretIdentifier(const AXUIElement& element, int maxDepth) {
    return firstDescendant(element, maxDepth, hasCaretIdentifier);
}

std::optional<AXUIElement> firstDescendantWithDocumentEditorIdentifier(const AXUIElement& element) {
    return firstDescendant(element, kDocumentEditorSearchDepth, isDocumentEditor);
}

std::optional<AXUIElement> layoutArea(const AXUIElement& element, int maxDepth) {
    return firstDescendant(element, maxDepth,
                           [](const AXUIElement& e) { return hasRole(e, NSAccessibilityLayoutAreaRole); });
}

int layoutAreaSearchDepth() {
    static const int depth = [] {
        const auto stored =
            MainAppPreferences::sharedInstance().storedInt(AccessibilityPreferenceKeys::layoutAreaSearchDepth);
        if (!stored || *stored < INT32_MIN || *stored > INT32_MAX) return kDefaultLayoutAreaSearchDepth;
        return static_cast<int>(*stored);
    }();
    return depth;
}

std::vector<AXUIElement> childrenOfAll(const std::vector<AXUIElement>& elements) {
    std::vector<AXUIElement> out;
    for (const auto& e : elements) {
        auto c = children(e);
        out.insert(out.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
    }
    return out;
}

std::optional<AXUIElement> parentWebArea(const AXUIElement& element) {
    auto parent = Utilities::parentOfUIElement(element);
    if (parent && hasRole(*parent, webAreaRole)) return parent;
    return std::nullopt;
}

std::optional<AXUIElement> listedSubroleGrandparent(const AXUIElement& element) {
    const auto parent = Utilities::parentOfUIElement(element);
    if (!parent) return std::nullopt;
    auto grandparent = Utilities::parentOfUIElement(*parent);
    if (!grandparent) return std::nullopt;
    const auto s = subrole(*grandparent);
    if (s && *s == C::kDocumentEditorSubrole) return grandparent;
    return std::nullopt;
}

bool hasDocsClass(const AXUIElement& element) {
    const auto value = Utilities::valueOfAttribute(domClassListAttribute, element);
    const auto* array = value ? value->getIf<CFArray>() : nullptr;
    if (!array) return false;
    for (const auto& item : *array) {
        const auto* s = item.getIf<std::string>();
        if (s && s->starts_with("docs")) return true;
    }
    return false;
}

bool isDocumentEditor(const AXUIElement& element) {
    const auto id = stringAttribute(element, domIdentifierAttribute);
    return id && *id == C::kDocumentEditorIdentifier;
}

std::optional<AXUIElement> documentEditorChild(const AXUIElement& element) {
    for (const auto& child : children(element)) {
        if (isDocumentEditor(child)) return child;
    }
    return std::nullopt;
}

bool hasCaretIdentifier(const AXUIElement& element) {
    const auto id = stringAttribute(element, domIdentifierAttribute);
    return id && *id == C::kCaretIdentifier;
}

std::optional<AXUIElement> parentWithDocsRole(const AXUIElement& element) {
    auto parent = Utilities::parentOfUIElement(element);
    if (parent && hasRole(*parent, C::kDocsTextTargetParentRole)) return parent;
    return std::nullopt;
}

std::optional<AXUIElement> grandparentWithDocsSubrole(const AXUIElement& element) {
    const auto parent = Utilities::parentOfUIElement(element);
    if (!parent) return std::nullopt;
    auto grandparent = Utilities::parentOfUIElement(*parent);
    if (!grandparent) return std::nullopt;
    const auto s = subrole(*grandparent);
    if (s && *s == C::kDocsTextTargetFrameSubrole) return grandparent;
    return std::nullopt;
}

bool hasDocsClassName(const AXUIElement& element) {
    // Items that are not texts are passed over, not taken as a missing list.
    const auto value = Utilities::valueOfAttribute(domClassListAttribute, element);
    const auto* array = value ? value->getIf<CFArray>() : nullptr;
    if (!array) return false;
    for (const auto& item : *array) {
        const auto* name = item.getIf<std::string>();
        if (name && name->starts_with(C::kDocsClassPrefix)) return true;
    }
    return false;
}

namespace {
bool hasDocsMarker(const AXUIElement& element) {
    const auto marker = stringAttribute(element, C::kDocsMarkerAttribute);
    return marker && *marker == C::kDocsAccessibilitySwitchIdentifier;
}
}  // namespace

std::optional<AXUIElement> childWithDocsMarker(const AXUIElement& element) {
    for (const auto& child : children(element)) {
        if (hasDocsMarker(child)) return child;
    }
    return std::nullopt;
}

std::optional<AXUIElement> docsAccessibilitySwitch(const AXUIElement& element) {
    const auto page = firstUpWithRole(element, webAreaRole);
    if (!page) return std::nullopt;
    const auto url = webAreaURL(*page);
    const auto host = url ? url->host() : std::nullopt;
    if (!host) return std::nullopt;
    std::string h = asciiLower(*host);
    if (h.starts_with("www.")) h.erase(0, 4);
    if (h != C::kDocsHost) return std::nullopt;
    return firstDescendant(*page, C::kDocsAccessibilitySwitchSearchDepth, hasDocsMarker);
}

std::optional<AXUIElement> webArea(const AXUIElement& element) {
    auto result = firstUpWithRole(element, webAreaRole);
    if (!result) return std::nullopt;
    AXUIElement current = *result;
    for (int i = 0; i < kEnclosingWebAreaLimit; ++i) {
        const auto parent = Utilities::parentOfUIElement(current);
        if (!parent) break;
        const auto next = firstUpWithRole(*parent, webAreaRole);
        if (!next) break;
        const auto text = urlText(*next);
        if (text && (text->starts_with("http://") || text->starts_with("https://"))) result = next;
        current = *next;
    }
    return result;
}

std::optional<URL> webAreaURL(const AXUIElement& element) {
    const auto value = Utilities::valueOfAttribute(NSAccessibilityURLAttribute, element);
    if (!value) return std::nullopt;
    if (const auto* u = value->getIf<CFURL>()) return URL::string(u->absoluteString);
    if (const auto* s = value->getIf<std::string>()) return URL::string(*s);
    return std::nullopt;
}

std::optional<AXUIElement> googleDocsEditor(const AXUIElement& element) {
    const auto area = webArea(element);
    if (!area) return std::nullopt;
    const auto url = webAreaURL(*area);
    if (!url) return std::nullopt;
    const auto host = url->host();
    if (!host) return std::nullopt;
    std::string h = asciiLower(*host);
    if (h.starts_with("www.")) h.erase(0, 4);
    if (h != C::kDocsHost) return std::nullopt;
    return firstDescendantWithDocumentEditorIdentifier(*area);
}

std::vector<AXUIElement> webAreas(const AXUIElement& window, std::optional<CGFloat> xOffset,
                                  std::optional<CGFloat> yOffset) {
    std::vector<AXUIElement> scrollAreas;
    for (auto& child : children(window)) {
        if (hasRole(child, NSAccessibilityScrollAreaRole)) scrollAreas.push_back(std::move(child));
    }
    std::vector<AXUIElement> found;
    for (auto& e : childrenOfAll(scrollAreas)) {
        if (hasRole(e, webAreaRole)) found.push_back(std::move(e));
    }
    if (!found.empty()) return found;

    const auto application = Utilities::parentOfUIElement(window);
    if (!application) return {};
    const CGPoint origin = Utilities::originOfUIElement(window);
    const CGSize size = Utilities::sizeOfUIElement(window);
    const CGFloat x = xOffset ? origin.x + *xOffset : origin.x + size.width / 2;
    const CGFloat y = yOffset ? origin.y + *yOffset : origin.y + size.height / 2;
    AXUIElement hit;
    if (AXUIElementCopyElementAtPosition(*application, std::floor(static_cast<float>(x)),
                                         std::floor(static_cast<float>(y)), hit) != kAXErrorSuccess ||
        !hit) {
        return {};
    }
    if (auto area = webArea(hit)) return {*area};
    return {};
}

}  // namespace quillet
