// Typed reads of accessibility elements and values, bounded walks of the element tree, web
// areas and their addresses, and the text-marker reads of web content. Free functions that
// take the receiver first. A missing, unreadable or mistyped value gives nothing, never an
// error; every walk has a fixed bound, also in a tree with cycles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility/ax_text_marker.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"
#include "platform/geometry.h"
#include "platform/net/url.h"

namespace quillet {

// Upward walks look at no more than this many elements; the web-area check at no more than
// this many enclosing web areas; the document-editor search goes this deep.
inline constexpr int kAncestorWalkLimit = 50;
inline constexpr int kEnclosingWebAreaLimit = 5;
inline constexpr int kDocumentEditorSearchDepth = 4;
inline constexpr int kDefaultLayoutAreaSearchDepth = 20;

// Element casts of untyped attribute values.
std::optional<AXUIElement> anyAsAXUIElement(const std::optional<CFType>& value);
std::optional<AXValue> anyAsAXValue(const std::optional<CFType>& value);

// Attribute readers.
std::optional<AXUIElement> window(const AXUIElement& element);
std::vector<AXUIElement> children(const AXUIElement& element);
std::optional<std::string> stringAttribute(const AXUIElement& element, const std::string& attribute);
// The value when it is an array of strings only (a page's class list).
std::optional<std::vector<std::string>> stringArrayAttribute(const AXUIElement& element, const std::string& attribute);
std::optional<std::string> role(const AXUIElement& element);
std::optional<std::string> subrole(const AXUIElement& element);
std::optional<std::string> stringValue(const AXUIElement& element);
std::optional<std::int64_t> integerAttribute(const AXUIElement& element, const std::string& attribute);
std::optional<std::int64_t> numberOfCharacters(const AXUIElement& element);
std::optional<std::int64_t> insertionPointLineNumber(const AXUIElement& element);
std::optional<CFRange> selectedTextRange(const AXUIElement& element);
std::optional<AXTextMarkerRange> selectedTextMarkerRange(const AXUIElement& element);
std::optional<std::uint32_t> windowID(const AXUIElement& element);
std::optional<CFRange> rangeValue(const AXValue& value);

// Parameterised readers.
std::optional<CFType> parameterizedValue(const AXUIElement& element, const std::string& attribute,
                                         const CFType& parameter);
// The answer when it is of type T (a string, a marker, a marker range, an element, …).
template <class T>
std::optional<T> parameterizedValue(const AXUIElement& element, const std::string& attribute, const CFType& parameter) {
    const auto value = parameterizedValue(element, attribute, parameter);
    return value ? value->template get<T>() : std::nullopt;
}
inline std::optional<std::string> parameterizedStringValue(const AXUIElement& element, const std::string& attribute,
                                                           const CFType& parameter) {
    return parameterizedValue<std::string>(element, attribute, parameter);
}
inline std::optional<AXTextMarkerRange> parameterizedTextMarkerRange(const AXUIElement& element,
                                                                     const std::string& attribute,
                                                                     const CFType& parameter) {
    return parameterizedValue<AXTextMarkerRange>(element, attribute, parameter);
}
inline std::optional<AXTextMarker> parameterizedTextMarker(const AXUIElement& element, const std::string& attribute,
                                                           const CFType& parameter) {
    return parameterizedValue<AXTextMarker>(element, attribute, parameter);
}
inline std::optional<AXUIElement> parameterizedElement(const AXUIElement& element, const std::string& attribute,
                                                       const CFType& parameter) {
    return parameterizedValue<AXUIElement>(element, attribute, parameter);
}
std::optional<CGRect> boundsForRange(const AXUIElement& element, const AXValue& range);
std::optional<CGRect> boundsForTextMarkerRange(const AXUIElement& element, const AXTextMarkerRange& range);
// The range's markers, lower first by their indexes (an unreadable index counts as 0).
std::pair<AXTextMarker, AXTextMarker> orderedTextMarkers(const AXUIElement& element, const AXTextMarkerRange& range);
std::string textMarkerDebugDescription(const AXUIElement& element, const AXTextMarker& marker);

// Tree operations.
std::vector<AXUIElement> ancestors(const AXUIElement& element);
std::optional<AXUIElement> enclosingScrollArea(const AXUIElement& element);
std::optional<AXUIElement> firstDescendant(const AXUIElement& element, int maxDepth,
                                           const std::function<bool(const AXUIElement&)>& predicate);
std::optional<AXUIElement> firstDescendantWithCaretIdentifier(const AXUIElement& element, int maxDepth);
std::optional<AXUIElement> firstDescendantWithDocumentEditorIdentifier(const AXUIElement& element);
std::optional<AXUIElement> layoutArea(const AXUIElement& element, int maxDepth);
// Read once from the main preference store; 20 when it holds no integer.
int layoutAreaSearchDepth();
std::vector<AXUIElement> childrenOfAll(const std::vector<AXUIElement>& elements);
std::optional<AXUIElement> parentWebArea(const AXUIElement& element);
std::optional<AXUIElement> listedSubroleGrandparent(const AXUIElement& element);
bool hasDocsClass(const AXUIElement& element);
bool isDocumentEditor(const AXUIElement& element);
std::optional<AXUIElement> documentEditorChild(const AXUIElement& element);
// Its page id is the online document editor's caret element's.
bool hasCaretIdentifier(const AXUIElement& element);

// The online document editor's accessibility switch, in the two shapes its pages take (the
// values are AccessibilityConstants'). The parent when it has the text target's parent role.
std::optional<AXUIElement> parentWithDocsRole(const AXUIElement& element);
// The parent's parent when it has the text target frame's subrole.
std::optional<AXUIElement> grandparentWithDocsSubrole(const AXUIElement& element);
// One of its classes begins with "docs"; false without a class list.
bool hasDocsClassName(const AXUIElement& element);
// The first direct child whose marker attribute is the switch's.
std::optional<AXUIElement> childWithDocsMarker(const AXUIElement& element);
// On a page of the document host (the nearest web area up, at most 50 elements, and its
// address): the first element down to depth 4 below that web area with the switch's marker.
std::optional<AXUIElement> docsAccessibilitySwitch(const AXUIElement& element);

// Web areas.
// The outermost web area above the element that shows an http or https page, else the innermost.
std::optional<AXUIElement> webArea(const AXUIElement& element);
std::optional<URL> webAreaURL(const AXUIElement& element);
std::optional<AXUIElement> googleDocsEditor(const AXUIElement& element);
std::vector<AXUIElement> webAreas(const AXUIElement& window, std::optional<CGFloat> xOffset = std::nullopt,
                                  std::optional<CGFloat> yOffset = std::nullopt);

}  // namespace quillet
