// The caret rules of the two routes. Applications report character boxes badly: a box can
// span a whole wrapped line, lie in the application's own coordinates, be flat or missing.
// Each rule accepts a box only when it is plausible; a missing box leaves the field absent.
#include "fieldcontext/builder_caret_rules.h"

#include <cmath>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/log.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/caret_fonts.h"
#include "fieldcontext/typing_attribute_customizer.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "preferences/preference_observer.h"

namespace quillet::detail {

namespace {

using Utilities = UIElementUtilities;
using TypingAttributes = CursorAttributes::TypingAttributes;

constexpr CGFloat kFieldMargin = 20;
constexpr CGFloat kCollapsedTopTolerance = 2;

// A box meets the field when the field has no extent or the box comes within the margin. The
// frame costs two messages, so it is read at the first box that needs it.
class FieldFrame {
public:
    explicit FieldFrame(const AXUIElement& element) : element_(element) {}
    bool meets(const CGRect& box) {
        if (!frame_) frame_ = CGRect(Utilities::originOfUIElement(element_), Utilities::sizeOfUIElement(element_));
        if (frame_->isEmpty()) return true;
        return box.intersects(frame_->insetBy(-kFieldMargin, -kFieldMargin));
    }

private:
    const AXUIElement& element_;
    std::optional<CGRect> frame_;
};

std::optional<CGRect> boundsOf(const AXUIElement& element, std::int64_t location, std::int64_t length) {
    return boundsForRange(element, AXValue(CFRange{location, length}));
}

bool hasHeight(const std::optional<CGRect>& box) { return box && box->size.height > 0; }

// The first character of the caret's line in the text as read: (UTF-16 offset, units).
std::optional<CFRange> lineStartCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t start = 0;
    if (const auto index = lastLineBreakIndex(text)) {
        start = *index + unicode::decodeScalar(text, *index).length;
        if (text[*index] == '\r' && start < text.size() && text[start] == '\n') ++start;
        if (start >= text.size()) return std::nullopt;
    }
    const auto scalar = unicode::decodeScalar(text, start);
    const auto offset = static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(text, start));
    return CFRange{offset, scalar.value > 0xFFFF ? 2 : 1};
}

std::optional<TypingAttributes> attributesForRange(const AXUIElement& element, std::string_view bundleIdentifier,
                                                   std::int64_t location) {
    const auto text = parameterizedValue<AXAttributedString>(
        element, NSAccessibilityAttributedStringForRangeParameterizedAttribute, CFType(AXValue(CFRange{location, 1})));
    if (!text) return std::nullopt;
    return CursorAttributes::typingAttributesAtCaret(bridgedAttributedString(*text), element, std::nullopt,
                                                     bundleIdentifier);
}

std::optional<AXTextMarker> previousMarker(const AXUIElement& element, const AXTextMarker& marker) {
    return parameterizedTextMarker(element, kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, CFType(marker));
}

}  // namespace

// A timestamped entry without text: when the read happened, never what it read.
void debugLogBuild() {
    if (CursorAttributes::extractionDebugLogging().value()) Log::logTimestamped(LogLevel::info);
}

void applyRangeCaretRules(CursorAttributes& out, const RangeCaretInput& in) {
    const std::optional<std::int64_t>& k = in.caretIndex;
    const bool hasPrevious = k && *k > 0;
    FieldFrame frame(in.element);
    bool wordCorrected = false;

    out.cursorRectIsFromPreviousCharacter = true;
    [&] {
        if (in.isGoogleDocs) {
            if (auto rect = CursorAttributes::webCaretElementRect(in.element, in.bundleIdentifier)) {
                out.cursorRect = rect;
                out.cursorRectIsFromPreviousCharacter = false;
                return;
            }
        }
        if (in.terminalRect) {
            debugLogBuild();
            out.cursorRect = in.terminalRect;
            return;
        }
        if (!hasPrevious) {
            debugLogBuild();
            return;
        }
        std::optional<CGRect> box = boundsOf(in.element, *k - 1, 1);
        if (!hasHeight(box)) {
            debugLogBuild();
            return;
        }
        if (!frame.meets(*box)) {
            box = CursorAttributes::wordCaretLineRect(in.element, in.bundleIdentifier, *box);
            if (!box) return;
            wordCorrected = true;
            debugLogBuild();
        }
        const double maxWidth = CursorAttributesBuilder::maxCaretWidthForRange();
        if (box->size.width <= maxWidth) {
            out.cursorRect = box;
            return;
        }
        // The box of the character before spans more than a caret, as at a wrapped line: the
        // collapsed range at the caret, when it stands on the same line.
        const auto collapsed = boundsOf(in.element, *k, 0);
        if (hasHeight(collapsed) && collapsed->size.width <= maxWidth &&
            std::abs(collapsed->minY() - box->minY()) < kCollapsedTopTolerance) {
            debugLogBuild();
            out.cursorRect = collapsed;
            out.cursorRectIsFromPreviousCharacter = false;
            return;
        }
        out.completionsSuppressed = true;
    }();
    if (out.completionsSuppressed) return;

    if (const auto start = lineStartCharacter(in.textBefore); start && k) {
        const std::int64_t location = start->location + in.lineStartShift;
        if (location < *k) {
            const auto box = boundsOf(in.element, location, start->length);
            if (hasHeight(box) && frame.meets(*box)) out.beginningOfParagraphRect = box;
        }
    }

    std::optional<TypingAttributes> attributes;
    if (hasPrevious) attributes = attributesForRange(in.element, in.bundleIdentifier, *k - 1);
    if (wordCorrected) attributes = CursorAttributes::wordDefaultTypingAttributes(attributes, in.element);
    out.typingAttributes = TypingAttributeCustomizer::apply(attributes, in.bundleIdentifier, in.element);
}

void applyTextMarkerCaretRules(CursorAttributes& out, const TextMarkerCaretInput& in) {
    const auto& container = in.container;
    std::optional<AXTextMarkerRange> previousCharacter;
    if (!in.textBeforeEmpty) {
        if (auto previous = previousMarker(in.field, in.start)) {
            previousCharacter = AXTextMarkerRangeCreate(*previous, in.start);
        }
    }

    out.cursorRectIsFromPreviousCharacter = false;
    const bool suppressed = [&] {
        if (CursorAttributes::firefoxFamilyBundleIdentifiers().contains(std::string(in.bundleIdentifier)) &&
            CursorAttributesBuilder::textMirroringEnabled(in.bundleIdentifier)) {
            return false;
        }
        if (in.isGoogleDocs) {
            if (auto rect = CursorAttributes::webCaretElementRect(in.field, in.bundleIdentifier)) {
                out.cursorRect = rect;
                return false;
            }
        }
        std::optional<CGRect> candidate;
        if (container) {
            candidate = boundsForTextMarkerRange(container->container,
                                                 AXTextMarkerRangeCreate(container->caret, container->caret));
        }
        if (!candidate) {
            candidate = boundsForTextMarkerRange(in.field, in.selection);
            if ((!candidate || candidate->size.height == 0) && previousCharacter) {
                candidate = boundsForTextMarkerRange(in.field, *previousCharacter);
                out.cursorRectIsFromPreviousCharacter = true;
            }
        }
        if (!hasHeight(candidate)) {
            debugLogBuild();
            return false;
        }
        if (candidate->size.width > CursorAttributesBuilder::maxCaretWidthForTextMarkers()) {
            debugLogBuild();
            return true;
        }
        out.cursorRect = candidate;
        return false;
    }();
    if (suppressed) {
        out.completionsSuppressed = true;
        return;
    }

    // The element that answers for the caret: the container when there is one.
    const AXUIElement& answering = container ? container->container : in.field;
    const AXTextMarker& caret = container ? container->caret : in.start;
    std::optional<AXTextMarkerRange> styled = previousCharacter;
    if (container) {
        styled.reset();
        if (!in.textBeforeEmpty) {
            if (auto previous = previousMarker(answering, caret)) styled = AXTextMarkerRangeCreate(*previous, caret);
        }
    }
    std::optional<TypingAttributes> attributes;
    if (styled) {
        const auto text = parameterizedValue<AXAttributedString>(
            answering, kAXAttributedStringForTextMarkerRangeParameterizedAttribute, CFType(*styled));
        if (text) {
            attributes = CursorAttributes::typingAttributesAtCaret(bridgedAttributedString(*text), answering,
                                                                   CFType(*styled), in.bundleIdentifier);
        }
    }
    out.typingAttributes = TypingAttributeCustomizer::apply(attributes, in.bundleIdentifier, answering);

    const auto paragraph = parameterizedTextMarkerRange(
        answering, kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute, CFType(caret));
    if (!paragraph) return;
    const AXTextMarker first = AXTextMarkerRangeCopyStartMarker(*paragraph);
    const auto next =
        parameterizedTextMarker(answering, kAXNextTextMarkerForTextMarkerParameterizedAttribute, CFType(first));
    if (!next) return;
    const auto box = boundsForTextMarkerRange(answering, AXTextMarkerRangeCreate(first, *next));
    if (hasHeight(box)) out.beginningOfParagraphRect = box;
}

}  // namespace quillet::detail
