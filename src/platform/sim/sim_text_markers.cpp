// The simulated applications' text-marker answers, computed from the text models and their
// layouts. A marker names a text element and an offset; within a web area every text element
// answers for the markers of all the others, in page order, as one text.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_text_marker.h"

namespace quillet::sim {

namespace {

// Counts the element itself as the first step, so a web area up to 63 parents above is found. The
// limit also ends the walk should parent links ever form a loop.
constexpr int kMaxParentWalk = 64;
// The web area is depth 0 and elements down to depth 64 are taken; anything deeper is left out
// together with its children, which bounds the recursion.
constexpr int kMaxSpaceDepth = 64;

bool isParagraphBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }

// A position in a marker space: the text element's place in page order and an offset.
struct Position {
    // An index into the space built for one query, not a node number. It means nothing in another
    // query, which is why markers carry the node instead.
    std::size_t element = 0;
    // In UTF-16 units, from 0 up to and including the element's length.
    std::int64_t offset = 0;
};

// The lines of the layout, or the paragraphs between hard breaks (each with its break), of one
// text, found around an offset rather than listed whole: a long text is not walked per query.
class TextUnits {
public:
    TextUnits(const SimTextModel& model, bool lines) : model_(model), lines_(lines) {}

    // The unit holding the offset; at the text's end, the last one.
    CFRange around(std::int64_t offset) const {
        if (lines_) {
            const SimTextLayout& layout = model_.currentLayout();
            if (layout.lines().empty()) return CFRange{0, 0};
            // The lines are indexed by the layout's own answer for the offset, so no search is
            // needed here.
            const auto& l = layout.lines()[static_cast<std::size_t>(layout.lineForIndex(offset))];
            return CFRange{l.start, l.length};
        }
        const auto& text = model_.utf16();
        const auto size = static_cast<std::int64_t>(text.size());
        // Walks back to just after the nearest break, then forward to the next one. In "ab\ncd"
        // offset 2, on the line feed, gives units 0 to 3, and offset 3 gives 3 to 5. In "ab\n"
        // offset 3 gives an empty unit at 3, the paragraph after the last break.
        std::int64_t start = std::clamp<std::int64_t>(offset, 0, size);
        while (start > 0 && !endsParagraph(start - 1)) --start;
        std::int64_t end = std::clamp<std::int64_t>(offset, start, size);
        while (end < size && !endsParagraph(end)) ++end;
        // Takes the break into the unit. At the end of the text there is none to take.
        if (end < size) ++end;
        return CFRange{start, end - start};
    }
    // The unit before one; none for the first.
    std::optional<CFRange> before(const CFRange& unit) const {
        if (unit.location == 0) return std::nullopt;
        // Units touch without gaps, so the offset just before this one's start lies in the unit
        // before it, on its break if it has one.
        return around(unit.location - 1);
    }
    // The last unit that holds text; none in an empty text.
    std::optional<CFRange> lastWithText() const {
        const auto size = static_cast<std::int64_t>(model_.utf16().size());
        // Starts at the end and steps back over empty units: for "ab\n" the empty one at 3 is
        // passed over and units 0 to 3 are returned. An empty text has a single empty unit with
        // none before it, which ends the loop.
        for (std::optional<CFRange> unit = around(size); unit; unit = before(*unit)) {
            if (unit->length > 0) return unit;
        }
        return std::nullopt;
    }

private:
    // A carriage return followed by a line feed does not end the paragraph; the line feed does, so
    // the pair stays in one unit even when the offset falls between them. The index must be below
    // the text's size.
    bool endsParagraph(std::int64_t i) const {
        const auto& text = model_.utf16();
        const char16_t c = text[static_cast<std::size_t>(i)];
        return isParagraphBreak(c) && !(c == u'\r' && static_cast<std::size_t>(i) + 1 < text.size() &&
                                        text[static_cast<std::size_t>(i) + 1] == u'\n');
    }

    // Held by reference, so the model has to outlive this object and stay unchanged while its
    // ranges are in use.
    const SimTextModel& model_;
    bool lines_;
};

}  // namespace

// The lowest byte goes first: node 0x0102 begins with 02, 01 and six zeros. The offset is shifted
// as unsigned, so any value, a negative one too, comes back unchanged from decodeSimTextMarker().
AXTextMarker makeSimTextMarker(std::uint64_t node, std::int64_t offset) {
    Bytes bytes(kSimTextMarkerLength);
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(node >> (8 * i));
        bytes[static_cast<std::size_t>(8 + i)] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(offset) >> (8 * i));
    }
    return AXTextMarker{std::move(bytes)};
}

std::optional<SimMarkerPosition> decodeSimTextMarker(const AXTextMarker& marker) {
    // The length is all that is checked here. Whether the node exists and the offset fits its text
    // is decided in textMarkerAttribute(), which knows the marker space.
    if (marker.bytes.size() != kSimTextMarkerLength) return std::nullopt;
    std::uint64_t node = 0;
    std::uint64_t offset = 0;
    // Runs from the highest byte down, as each round shifts what is already there up by one byte.
    for (int i = 7; i >= 0; --i) {
        node = (node << 8) | marker.bytes[static_cast<std::size_t>(i)];
        offset = (offset << 8) | marker.bytes[static_cast<std::size_t>(8 + i)];
    }
    return SimMarkerPosition{node, static_cast<std::int64_t>(offset)};
}

void SimElement::drawsCaretOf(SimElement& field) {
    std::lock_guard lock(desktop_.mutex_);
    // Keeps the field's node number and not a pointer, so a field that has gone is found missing
    // by liveNode() when the caret is asked for.
    caretOf_ = field.node_;
}

std::optional<CGRect> SimDesktop::drawnCaretRect(const SimElement& element) {
    if (element.caretOf_ == 0) return std::nullopt;
    const SimElement* field = liveNode(element.caretOf_);
    if (!field || !field->text_) return std::nullopt;
    const CFRange selection = field->text_->currentSelection();
    // The caret is taken at the selection's end; with nothing selected that is the insertion
    // point.
    return field->text_->currentLayout().caretRect(selection.location + selection.length);
}

// Each name listed has its branch in textMarkerAttribute(). A name added here alone would be
// refused there, as an illegal argument without a valid marker and as unsupported with one.
bool SimDesktop::isTextMarkerAttribute(const std::string& attribute) {
    static const std::set<std::string> names = {
        kAXTextMarkerRangeForUIElementParameterizedAttribute,
        kAXLengthForTextMarkerRangeParameterizedAttribute,
        kAXStringForTextMarkerRangeParameterizedAttribute,
        kAXAttributedStringForTextMarkerRangeParameterizedAttribute,
        kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute,
        kAXBoundsForTextMarkerRangeParameterizedAttribute,
        kAXPreviousTextMarkerForTextMarkerParameterizedAttribute,
        kAXNextTextMarkerForTextMarkerParameterizedAttribute,
        kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute,
        kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute,
        kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute,
        kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute,
        kAXTextMarkerForPositionParameterizedAttribute,
        kAXUIElementForTextMarkerParameterizedAttribute,
        kAXIndexForTextMarkerParameterizedAttribute,
        kAXTextMarkerForIndexParameterizedAttribute,
    };
    return names.contains(attribute);
}

// Works out the marker space, then answers by attribute. The branches that take an index, an
// element, a range or a point come first, because everything after them requires the parameter to
// be a marker; an attribute with another kind of parameter has to be handled above that check. The
// result is written just on the paths that return success.
AXError SimDesktop::textMarkerAttribute(SimElement& asked, const std::string& attribute, const CFType& parameter,
                                        CFType& out) {
    // The marker space: the text elements of the enclosing web area in page order, else the
    // element alone when it holds text.
    const SimElement* area = nullptr;
    {
        // Starts with the asked element itself, so a web area answers for its own texts. The
        // nearest area wins when one lies inside another.
        const SimElement* current = &asked;
        for (int i = 0; current && i < kMaxParentWalk; ++i) {
            if (current->role_ == kAXWebAreaRole) {
                area = current;
                break;
            }
            current = liveNode(current->parent_);
        }
    }
    std::vector<SimElement*> space;
    // A std::function, since the lambda calls itself. An element is added before its children,
    // which gives page order; the index and range answers below rely on it.
    std::function<void(std::uint64_t, int)> collect = [&](std::uint64_t node, int depth) {
        SimElement* e = liveNode(node);
        if (!e || depth > kMaxSpaceDepth) return;
        // Secure fields stay out of an area's space, so their markers do not resolve and their
        // lengths do not count in any index.
        if (e->text_ && !e->text_->isSecure()) space.push_back(e);
        for (const auto c : e->children_) collect(c, depth + 1);
    };
    if (area) {
        collect(area->node_, 0);
    } else if (asked.text_) {
        // Here a secure field does get in, as the sole element of its space, so the branches that
        // return text have to check for it themselves.
        space.push_back(&asked);
    }
    if (space.empty()) return kAXErrorParameterizedAttributeUnsupported;

    const auto length = [&](std::size_t i) { return static_cast<std::int64_t>(space[i]->text_->utf16().size()); };
    // Where an element's text begins in the joined text, which has no separator between elements:
    // after texts of 3 and 4 units the third begins at 7.
    const auto base = [&](std::size_t i) {
        std::int64_t sum = 0;
        for (std::size_t j = 0; j < i; ++j) sum += length(j);
        return sum;
    };
    const auto indexOf = [&](std::uint64_t node) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < space.size(); ++i) {
            if (space[i]->node_ == node) return i;
        }
        return std::nullopt;
    };
    // Turns a marker from the caller into a position, or none if it has another length, names a
    // node outside the space or points past the text. A marker made before its text got shorter
    // can fail the last test. An offset equal to the length is valid, as the caret can stand
    // there.
    const auto position = [&](const AXTextMarker& marker) -> std::optional<Position> {
        const auto decoded = decodeSimTextMarker(marker);
        if (!decoded) return std::nullopt;
        const auto i = indexOf(decoded->node);
        if (!i || decoded->offset < 0 || decoded->offset > length(*i)) return std::nullopt;
        return Position{*i, decoded->offset};
    };
    const auto marker = [&](const Position& p) { return makeSimTextMarker(space[p.element]->node_, p.offset); };
    // The end of one element and the start of the next give the same number: after a text of 3
    // units, both are 3.
    const auto joined = [&](const Position& p) { return base(p.element) + p.offset; };
    const auto markerParameter = [&]() -> std::optional<Position> {
        const auto* m = parameter.getIf<AXTextMarker>();
        return m ? position(*m) : std::nullopt;
    };
    // The range's two ends, the earlier first.
    const auto rangeParameter = [&]() -> std::optional<std::pair<Position, Position>> {
        const auto* r = parameter.getIf<AXTextMarkerRange>();
        if (!r) return std::nullopt;
        auto a = position(r->start);
        auto b = position(r->end);
        if (!a || !b) return std::nullopt;
        // Ends with equal joined offsets stay in the order given, so the first may lie in a later
        // element than the second. pieces() then runs no round and the range counts as empty.
        if (joined(*b) < joined(*a)) std::swap(a, b);
        return std::pair{*a, *b};
    };
    // Each element's part of a range: (element, its own range).
    const auto pieces = [&](const Position& a, const Position& b) {
        std::vector<std::pair<std::size_t, CFRange>> parts;
        for (std::size_t i = a.element; i <= b.element; ++i) {
            const std::int64_t from = i == a.element ? a.offset : 0;
            const std::int64_t to = i == b.element ? b.offset : length(i);
            if (to > from) parts.emplace_back(i, CFRange{from, to - from});
        }
        return parts;
    };

    if (attribute == kAXTextMarkerForIndexParameterizedAttribute) {
        const auto number = parameter.number();
        // A number held as floating point is refused, even a whole one.
        if (!number || !std::holds_alternative<std::int64_t>(number->value)) return kAXErrorIllegalArgument;
        std::int64_t index = number->int64Value();
        if (index < 0) return kAXErrorIllegalArgument;
        // At an element's end rather than at the next one's start, as the index walks forward.
        for (std::size_t i = 0; i < space.size(); ++i) {
            // With texts of 3 and 4 units, index 3 is the end of the first, 4 is offset 1 in the
            // second, 7 is the end of the second, and 8 runs out of elements and is refused.
            if (index <= length(i)) {
                out = marker({i, index});
                return kAXErrorSuccess;
            }
            index -= length(i);
        }
        return kAXErrorIllegalArgument;
    }
    if (attribute == kAXTextMarkerRangeForUIElementParameterizedAttribute) {
        const auto* target = parameter.getIf<AXUIElement>();
        const SimElement* e = target ? liveNode(target->node()) : nullptr;
        if (!e) return kAXErrorIllegalArgument;
        // An element that draws a field's caret has no text of its own to report, so it answers
        // with an empty range at that field's caret. There is no value when the field is outside
        // this space.
        if (e->caretOf_ != 0) {
            const auto i = indexOf(e->caretOf_);
            if (!i) return kAXErrorNoValue;
            const CFRange selection = space[*i]->text_->currentSelection();
            const Position caret{*i, selection.location + selection.length};
            out = AXTextMarkerRangeCreate(marker(caret), marker(caret));
            return kAXErrorSuccess;
        }
        // The text elements at or below it.
        std::optional<std::size_t> first, last;
        // Climbs from each text element towards the target, so a target that holds text itself
        // matches at the first step. Page order keeps everything under one element together, so
        // the first and last match enclose its whole text.
        for (std::size_t i = 0; i < space.size(); ++i) {
            const SimElement* current = space[i];
            for (int d = 0; current && d < kMaxParentWalk; ++d) {
                if (current == e) {
                    if (!first) first = i;
                    last = i;
                    break;
                }
                current = liveNode(current->parent_);
            }
        }
        if (!first) return kAXErrorNoValue;
        out = AXTextMarkerRangeCreate(marker({*first, 0}), marker({*last, length(*last)}));
        return kAXErrorSuccess;
    }
    if (attribute == kAXAttributedStringForTextMarkerRangeParameterizedAttribute ||
        attribute == kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute) {
        const auto range = rangeParameter();
        if (!range) return kAXErrorIllegalArgument;
        const auto& [a, b] = *range;
        if (attribute == kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute) {
            // The style is the one at the start of the range; the rest of the range does not
            // affect it.
            out = space[a.element]->text_->styleDescription(CFRange{a.offset, 0});
            return kAXErrorSuccess;
        }
        AXAttributedString joinedText;
        for (const auto& [i, r] : pieces(a, b)) {
            // A secure field gives its text to no reader, as its value and ranges do not.
            if (space[i]->text_->isSecure()) return kAXErrorNoValue;
            AXAttributedString part = space[i]->text_->attributedString(r);
            // Runs come with ranges relative to their own element's text. After "abc" a run at 0
            // has to move to 3, so the shift is read before this part's text is appended.
            const auto shift = static_cast<std::int64_t>(joinedText.text.size());
            for (auto& run : part.runs) {
                run.range.location += shift;
                joinedText.runs.push_back(std::move(run));
            }
            joinedText.text += part.text;
        }
        out = std::move(joinedText);
        return kAXErrorSuccess;
    }
    if (attribute == kAXLengthForTextMarkerRangeParameterizedAttribute ||
        attribute == kAXStringForTextMarkerRangeParameterizedAttribute ||
        attribute == kAXBoundsForTextMarkerRangeParameterizedAttribute) {
        const auto range = rangeParameter();
        if (!range) return kAXErrorIllegalArgument;
        const auto& [a, b] = *range;
        if (attribute == kAXLengthForTextMarkerRangeParameterizedAttribute) {
            // Never negative, as the ends are sorted.
            out = joined(b) - joined(a);
        } else if (attribute == kAXStringForTextMarkerRangeParameterizedAttribute) {
            std::u16string text;
            for (const auto& [i, r] : pieces(a, b)) {
                if (space[i]->text_->isSecure()) return kAXErrorNoValue;
                text += space[i]->text_->utf16().substr(static_cast<std::size_t>(r.location),
                                                        static_cast<std::size_t>(r.length));
            }
            out = unicode::fromUtf16(text);
        } else {
            const auto parts = pieces(a, b);
            if (parts.empty()) {
                // An empty range still has a place: the bounds of nothing at its first end, in
                // that end's element.
                out = AXValue(space[a.element]->text_->reportedBounds(CFRange{a.offset, 0}));
                return kAXErrorSuccess;
            }
            // The null rectangle leaves the other side of a union unchanged. Starting from a zero
            // rectangle would stretch the box to the screen's origin.
            CGRect box = CGRect::null();
            for (const auto& [i, r] : parts) box = box.unionWith(space[i]->text_->reportedBounds(r));
            out = AXValue(box);
        }
        return kAXErrorSuccess;
    }
    if (attribute == kAXTextMarkerForPositionParameterizedAttribute) {
        const auto* v = parameter.getIf<AXValue>();
        const auto point = v ? AXValueGetValue<CGPoint>(*v) : std::nullopt;
        if (!point) return kAXErrorIllegalArgument;
        std::optional<std::size_t> hit;
        for (std::size_t i = 0; i < space.size(); ++i) {
            // Goes on after a hit so that the last one stands. Children follow their parents in
            // the space, so where frames overlap an inner element wins over the one around it.
            if (space[i]->frame_ && space[i]->frame_->contains(*point)) hit = i;
        }
        if (!hit) return kAXErrorNoValue;
        out = marker({*hit, space[*hit]->text_->offsetNearest(*point)});
        return kAXErrorSuccess;
    }

    // From here on the parameter must be a marker that resolves in this space, whatever the
    // attribute.
    const auto at = markerParameter();
    if (!at) return kAXErrorIllegalArgument;
    const SimTextModel& model = *space[at->element]->text_;
    const auto& text = model.utf16();
    if (attribute == kAXUIElementForTextMarkerParameterizedAttribute) {
        out = handleFor(space[at->element]->app_.pid_, space[at->element]->node_);
        return kAXErrorSuccess;
    }
    if (attribute == kAXIndexForTextMarkerParameterizedAttribute) {
        // Elements' ends and next starts share an index, so turning it back into a marker may name
        // the element before.
        out = joined(*at);
        return kAXErrorSuccess;
    }
    if (attribute == kAXPreviousTextMarkerForTextMarkerParameterizedAttribute) {
        // One grapheme cluster back, into the element before at an element's start.
        Position p = *at;
        // A loop, since the element before may be empty: with texts of 3, 0 and 4 units, the start
        // of the third goes to the end of the first. The cluster step then still follows, so one
        // call leads to offset 2 there if the last unit is a cluster of its own.
        while (p.offset == 0) {
            if (p.element == 0) return kAXErrorNoValue;
            --p.element;
            p.offset = length(p.element);
        }
        p.offset = SimTextModel::graphemeBoundary(space[p.element]->text_->utf16(), p.offset, false);
        out = marker(p);
        return kAXErrorSuccess;
    }
    if (attribute == kAXNextTextMarkerForTextMarkerParameterizedAttribute) {
        Position p = *at;
        // The mirror of the walk back: from an element's end it enters the next one with text and
        // takes one cluster there, so the answer is after that element's first cluster and not at
        // its start.
        while (p.offset == length(p.element)) {
            if (p.element + 1 >= space.size()) return kAXErrorNoValue;
            ++p.element;
            p.offset = 0;
        }
        p.offset = SimTextModel::graphemeBoundary(space[p.element]->text_->utf16(), p.offset, true);
        out = marker(p);
        return kAXErrorSuccess;
    }

    // Lines of the layout and paragraphs between hard breaks, within one element.
    const bool byLine = attribute == kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute ||
                        attribute == kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute;
    const bool byParagraph = attribute == kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute ||
                             attribute == kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute;
    if (!byLine && !byParagraph) return kAXErrorParameterizedAttributeUnsupported;
    // With both flags false already turned away, byLine being false means paragraphs.
    const auto unitsOf = [&](std::size_t element) { return TextUnits(*space[element]->text_, byLine); };
    const TextUnits units = unitsOf(at->element);
    const CFRange unit = units.around(at->offset);
    if (attribute == kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute ||
        attribute == kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute) {
        // Without the break that ends the unit.
        std::int64_t end = unit.location + unit.length;
        while (end > unit.location && isParagraphBreak(text[static_cast<std::size_t>(end - 1)])) --end;
        // The loop above drops both units of a CR LF pair: "ab\r\n" gives 0 to 2. A paragraph that
        // is just a break gives two equal markers.
        out = AXTextMarkerRangeCreate(marker({at->element, unit.location}), marker({at->element, end}));
        return kAXErrorSuccess;
    }
    // Where the unit before a position starts: the start of its own unit, or of the unit before
    // when it stands at one. At the start of an element that is the last unit with text in an
    // element before it in the page, so that walks go on through a page of many elements.
    Position start{at->element, unit.location};
    // In "ab\ncd", by paragraph, offset 4 goes to 3, the start of its own unit, and offset 3 goes
    // to 0, the start of the one before.
    if (at->offset == unit.location) {
        if (const auto previous = units.before(unit)) {
            start.offset = previous->location;
        } else {
            // The test compares before it decrements, so the body sees the indexes from the
            // element before down to 0 and the unsigned counter is not used after it wraps.
            for (std::size_t e = at->element; e-- > 0;) {
                if (const auto last = unitsOf(e).lastWithText()) {
                    start = Position{e, last->location};
                    break;
                }
            }
        }
    }
    // With no text before the first unit, start is still the position asked about: the call
    // succeeds and returns an equal marker, and a walk backwards ends when the marker stops
    // moving.
    out = marker(start);
    return kAXErrorSuccess;
}

}  // namespace quillet::sim
