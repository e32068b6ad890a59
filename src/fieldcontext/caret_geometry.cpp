// Caret geometry read from other applications' elements: the visible frame of a field, the
// caret box measured through text markers, and the caret element the online document editor
// draws in its page. Every walk has a fixed bound; every failure gives no rectangle.
#include <cmath>

#include "accessibility/accessibility_constants.h"
#include "accessibility/app_categories.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/log.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/field_context_preference_keys.h"
#include "platform/accessibility/ax_names.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

namespace C = AccessibilityConstants;
using Utilities = UIElementUtilities;

// Bounds the parent reads in visibleFieldFrame, so a very deep or circular parent chain still
// ends.
constexpr int kVisibleFrameClimbs = 6;
constexpr CGFloat kMinimumFieldExtent = 4;
// The overflow has to exceed this, so a field exactly 2 points past its parent's edge keeps its
// own frame.
constexpr CGFloat kSidewaysOverflow = 2;
// A box of exactly this width still passes, because the check uses a strict comparison.
constexpr CGFloat kMaximumCaretBoxWidth = 200;
// A multiple of the reference's height, not a number of points: a reference 20 points high lets
// the centres lie 30 points apart.
constexpr CGFloat kReferenceCentreTolerance = 1.5;
// Markers logged one by one at the start of a walk; the last step is logged as well.
constexpr int kLoggedMarkerSteps = 5;
// The starting element counts as the first, so at most five parents above it are looked at.
constexpr int kFirefoxAncestorsLooked = 6;
constexpr int kFirefoxCaretSearchDepth = 6;

void debugLogExtraction() {
    if (CursorAttributes::extractionDebugLogging().value()) Log::log(LogLevel::info, std::string_view());
}

// An element whose identifier can't be read counts as no match, so a failed read and a foreign
// element end a search alike.
bool hasIdentifier(const AXUIElement& element, std::string_view identifier) {
    const auto id = stringAttribute(element, domIdentifierAttribute);
    return id && *id == identifier;
}

// Compares whole entries of the class list, so a name that is only part of a longer class doesn't
// match. A value that is no array gives false, and entries that are no strings are skipped.
bool hasClass(const AXUIElement& element, std::string_view name) {
    const auto value = Utilities::valueOfAttribute(domClassListAttribute, element);
    const auto* array = value ? value->getIf<CFArray>() : nullptr;
    if (!array) return false;
    for (const auto& item : *array) {
        const auto* s = item.getIf<std::string>();
        if (s && *s == name) return true;
    }
    return false;
}

// Looks at direct children only, in the order children() gives them, and stops at the first match
// so that no further attributes are read.
std::optional<AXUIElement> firstChild(const AXUIElement& element,
                                      const std::function<bool(const AXUIElement&)>& predicate) {
    for (auto& child : children(element)) {
        if (predicate(child)) return std::move(child);
    }
    return std::nullopt;
}

// The bounds of the caret element's own text-marker range.
std::optional<CGRect> caretElementBounds(const AXUIElement& caret) {
    // The caret element is both receiver and parameter: it is asked for the range that covers
    // itself and then measures that same range.
    const auto range =
        parameterizedTextMarkerRange(caret, kAXTextMarkerRangeForUIElementParameterizedAttribute, CFType(caret));
    if (!range) {
        debugLogExtraction();
        return std::nullopt;
    }
    auto bounds = boundsForTextMarkerRange(caret, *range);
    if (!bounds) debugLogExtraction();
    return bounds;
}

// The first child of the element with the caret container class that holds the caret element.
std::optional<CGRect> searchCaretContainer(const AXUIElement& element) {
    for (const auto& container : children(element)) {
        if (!hasClass(container, C::kCaretContainerClass)) continue;
        // A container without a caret element is passed over, but the first one that has it
        // decides: if its bounds fail, later containers aren't tried.
        if (const auto caret = firstChild(container, hasCaretIdentifier)) return caretElementBounds(*caret);
    }
    debugLogExtraction();
    return std::nullopt;
}

// One marker step, back or forward; none when the answer is no marker.
std::optional<AXTextMarker> step(const AXUIElement& element, const AXTextMarker& marker, bool forward) {
    return parameterizedTextMarker(element,
                                   forward ? kAXNextTextMarkerForTextMarkerParameterizedAttribute
                                           : kAXPreviousTextMarkerForTextMarkerParameterizedAttribute,
                                   CFType(marker));
}

// Moves the marker in place. After a failure it stays at the last position reached, so the caller
// must drop it; zero steps succeed and leave it as it was.
bool walk(const AXUIElement& element, AXTextMarker& marker, int steps, bool forward) {
    for (int i = 0; i < steps; ++i) {
        auto next = step(element, marker, forward);
        // With 12 steps this logs the first five and the twelfth, which keeps long walks from
        // flooding the log.
        if (i < kLoggedMarkerSteps || i == steps - 1) CursorAttributes::debugLogCaret([] { return std::string(); });
        if (!next) {
            CursorAttributes::debugLogCaret([] { return std::string(); });
            return false;
        }
        marker = std::move(*next);
    }
    return true;
}

}  // namespace

// The observer is created on first use and shared by all callers, so a value set through the
// returned reference holds for every later check.
PreferenceObserver<bool>& CursorAttributes::caretDebugLogging() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(FieldContextPreferenceKeys::caretDebugLogging, false);
    return *observer;
}

PreferenceObserver<bool>& CursorAttributes::extractionDebugLogging() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(FieldContextPreferenceKeys::extractionDebugLogging, false);
    return *observer;
}

bool CursorAttributes::caretDebugLoggingEnabled() { return caretDebugLogging().value(); }

void CursorAttributes::writeCaretDebugEntry(std::string message) { Log::log(LogLevel::info, message); }

// Climbs from an element that is too small, or wider than its parent, to the first frame that
// fits. A 2-point-wide input in a 300-point view gives the view's frame, if the view fits its own
// parent.
CGRect CursorAttributes::visibleFieldFrame(const AXUIElement& element, std::optional<CGRect> frame) {
    CGRect f = frame.value_or(Utilities::frameOfUIElement(element));
    AXUIElement current = element;
    for (int i = 0; i < kVisibleFrameClimbs; ++i) {
        const auto parent = Utilities::parentOfUIElement(current);
        if (!parent) return f;
        const CGRect g = Utilities::frameOfUIElement(*parent);
        // A parent with an empty frame ends the climb and the last usable frame is kept. The
        // negated comparisons treat NaN sizes as empty too.
        if (!(g.size.width > 0) || !(g.size.height > 0)) return f;
        // Only sideways overflow counts: a frame above or below its parent stays.
        const bool climb = f.size.width < kMinimumFieldExtent || f.size.height < kMinimumFieldExtent ||
                           f.minX() < g.minX() - kSidewaysOverflow || f.maxX() > g.maxX() + kSidewaysOverflow;
        if (!climb) return f;
        // The parent's frame becomes the candidate and is next compared with the grandparent's, so
        // frame and element must advance together.
        f = g;
        current = *parent;
    }
    // Reached when every permitted climb was used up; the frame returned may then still be narrow.
    return f;
}

// Measures between two markers: the range's start moved back, and that marker moved forward again.
// With the caret at offset 5 of "Hello", one back and one forward gives markers 4 and 5, the box
// of "o"; two back and one forward gives 3 and 4.
std::optional<CGRect> CursorAttributes::caretRectFromTextMarkers(const AXUIElement& element, int back, int forward,
                                                                 std::optional<CGRect> reference,
                                                                 std::optional<AXTextMarkerRange> range) {
    const auto fail = [] {
        debugLogCaret([] { return std::string(); });
        return std::optional<CGRect>();
    };
    if (!range) range = selectedTextMarkerRange(element);
    if (!range) return fail();
    AXTextMarker start = AXTextMarkerRangeCopyStartMarker(*range);
    // A failed walk has written its own debug entry, so these exits don't go through fail().
    if (!walk(element, start, back, false)) return std::nullopt;
    AXTextMarker end = start;
    if (!walk(element, end, forward, true)) return std::nullopt;
    const AXTextMarkerRange measured = AXTextMarkerRangeCreate(start, end);
    const auto box = boundsForTextMarkerRange(element, measured);
    // The string is read for the debug entry only.
    debugLogCaret([&] {
        (void)parameterizedStringValue(element, kAXStringForTextMarkerRangeParameterizedAttribute, CFType(measured));
        return std::string();
    });
    if (!box) return fail();
    // A collapsed range has no width and is refused here. The negated comparisons also refuse NaN
    // sizes.
    if (!(box->size.width > 0) || !(box->size.height > 0) || box->size.width > kMaximumCaretBoxWidth) return fail();
    // A reference without height would shrink the tolerance to zero and refuse nearly every box,
    // so it is ignored.
    if (reference && reference->size.height > 0 &&
        std::abs(box->midY() - reference->midY()) > kReferenceCentreTolerance * reference->size.height) {
        return fail();
    }
    return box;
}

std::optional<CGRect> CursorAttributes::webCaretElementRect(const AXUIElement& element,
                                                            std::string_view bundleIdentifier) {
    // This test has to come first, because the Firefox search doesn't depend on the grandparent's
    // subrole that the other paths require.
    if (firefoxFamilyBundleIdentifiers().contains(std::string(bundleIdentifier))) {
        return webCaretElementRectFirefox(element);
    }
    const auto parent = Utilities::parentOfUIElement(element);
    if (!parent) return std::nullopt;
    const auto grandparent = Utilities::parentOfUIElement(*parent);
    if (!grandparent) return std::nullopt;
    const auto s = subrole(*grandparent);
    // The subrole gate ends the search on other pages before any children are listed.
    if (!s || *s != C::kDocumentEditorSubrole) return std::nullopt;
    if (bundleIdentifier.find("Safari") != std::string_view::npos ||
        bundleIdentifier.find("kagi") != std::string_view::npos) {
        // Here the caret containers are direct children of the grandparent, so the chain below
        // isn't walked.
        return searchCaretContainer(*grandparent);
    }
    // One predicate for each level, from the outside inward; the order must follow the nesting of
    // the page.
    const std::function<bool(const AXUIElement&)> chain[] = {
        [](const AXUIElement& e) { return hasIdentifier(e, C::kDocumentPaneIdentifier); },
        [](const AXUIElement& e) { return hasIdentifier(e, C::kDocumentPagesIdentifier); },
        [](const AXUIElement& e) { return hasIdentifier(e, C::kDocumentCanvasIdentifier); },
        [](const AXUIElement& e) { return hasClass(e, C::kDocumentPageClass); },
        [](const AXUIElement& e) { return hasClass(e, C::kDocumentPageContentClass); },
        [](const AXUIElement& e) { return hasClass(e, C::kDocumentOverlayClass); },
    };
    AXUIElement current = *grandparent;
    for (const auto& matches : chain) {
        // Takes the first match at each level and never backtracks: if that branch lacks the next
        // level, the result is empty even when a sibling would have led on.
        auto next = firstChild(current, matches);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return searchCaretContainer(current);
}

// Climbs from the field until an element has the document pane among its children, then descends
// from there. Once a pane is found the climb is over, and a missing level below it gives no
// rectangle.
std::optional<CGRect> CursorAttributes::webCaretElementRectFirefox(const AXUIElement& element) {
    std::optional<AXUIElement> current = element;
    for (int i = 0; current && i < kFirefoxAncestorsLooked; ++i) {
        const auto pane =
            firstChild(*current, [](const AXUIElement& e) { return hasIdentifier(e, C::kDocumentPaneIdentifier); });
        if (pane) {
            const auto pages =
                firstChild(*pane, [](const AXUIElement& e) { return hasIdentifier(e, C::kDocumentPagesIdentifier); });
            if (!pages) return std::nullopt;
            const auto canvas =
                firstChild(*pages, [](const AXUIElement& e) { return hasIdentifier(e, C::kDocumentCanvasIdentifier); });
            if (!canvas) return std::nullopt;
            // A depth-bounded search replaces the class chain, so the levels between canvas and
            // caret need not match by class.
            const auto caret = firstDescendant(*canvas, kFirefoxCaretSearchDepth, hasCaretIdentifier);
            if (!caret) {
                debugLogExtraction();
                return std::nullopt;
            }
            return caretElementBounds(*caret);
        }
        current = Utilities::parentOfUIElement(*current);
    }
    debugLogExtraction();
    return std::nullopt;
}

}  // namespace quillet
