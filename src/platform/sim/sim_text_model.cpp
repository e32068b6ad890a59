/*
 * Keeps the text, selection, styles and box overrides of a simulated text element and answers
 * accessibility queries from them. Offsets and lengths count UTF-16 units, and strings are
 * converted from and to UTF-8 at the edges. The editing methods, select() and write() go through
 * replace(), which clamps ranges, updates the cached layout and returns the notification names
 * that notify() then posts. The editing methods hold the desktop's mutex from the change through
 * the posting, while replace(), notify(), write(), the attribute queries and offsetNearest() take
 * no lock themselves. Measured boxes come from layout(), which is rebuilt when one of its compared
 * inputs changes.
 */
#include "platform/sim/sim_text_model.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_text_marker.h"

namespace quillet::sim {

using namespace unicode;

namespace {
// Forces a range into a text of the given length instead of refusing it. With length 10, {8, 5}
// becomes {8, 2} and {12, 3} becomes {10, 0}. A negative location moves to 0 and keeps its length,
// so {-2, 5} becomes {0, 5}; a negative length becomes 0.
CFRange clampRange(CFRange r, std::int64_t length) {
    const std::int64_t location = std::clamp<std::int64_t>(r.location, 0, length);
    return CFRange{location, std::clamp<std::int64_t>(r.length, 0, length - location)};
}

}  // namespace

namespace {
// Units after which a grapheme cluster always ends (controls of the mandatory line breaks).
bool endsCluster(const std::u16string& text, std::size_t i) {
    const char16_t c = text[i];
    const bool hard = c == u'\n' || c == u'\r' || c == u'\u000B' || c == u'\u000C' || c == u'\u0085' ||
                      c == u'\u2028' || c == u'\u2029';
    // CR followed by LF is one cluster, so the CR does not end it and the LF does. A CR at the end
    // of the text, or before anything else, ends its own.
    return hard && !(c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
}
}  // namespace

// Finds the nearest cluster boundary after the offset, or before it when going backward. In
// "ab\U0001F44D\U0001F3FDc\nde" the emoji fills units 2 to 5, so forward from 2 gives 6 and
// backward from 6 gives 2; from 4, inside it, the answers are the same 6 and 2. Backward from 0
// stays at 0. Takes no lock and reads just its arguments.
std::int64_t SimTextModel::graphemeBoundary(const std::u16string& text, std::int64_t offset, bool forward) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (forward && offset >= size) return size;
    // Only the stretch between the mandatory breaks around the offset is segmented: a cluster
    // never spans one, and the rules look no further back than one.
    std::int64_t start = std::clamp<std::int64_t>(offset - 1, 0, size);
    while (start > 0 && !endsCluster(text, static_cast<std::size_t>(start - 1))) --start;
    // The stretch reaches one unit to either side of the offset before it grows to the breaks.
    // Without the unit before, a backward step from just after a break would not see the cluster
    // that the break ends.
    std::int64_t end = std::clamp<std::int64_t>(offset + 1, 0, size);
    while (end < size && !endsCluster(text, static_cast<std::size_t>(end - 1))) ++end;
    const std::string utf8 = fromUtf16(
        std::u16string_view(text).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    std::int64_t previous = start;
    // The UTF-16 offset is carried from one boundary to the next, so that the walk stays linear.
    std::size_t byte = 0;
    std::int64_t u = start;
    for (const auto b : graphemeBoundaries(utf8)) {
        // The boundaries are byte positions in UTF-8 and must be turned back into UTF-16 units.
        // The emoji with its skin tone moves byte by 8 but u by 4.
        u += static_cast<std::int64_t>(utf16Length(std::string_view(utf8).substr(byte, b - byte)));
        byte = b;
        if (forward && u > offset) return u;
        // The first boundary at or past the offset ends the search, and the one before it is the
        // answer. Using > here instead would return the offset itself when it already lies on a
        // boundary.
        if (!forward && u >= offset) return previous;
        previous = u;
    }
    return forward ? size : previous;
}

// Locks and then calls the static overload. Code that already holds the mutex must call the static
// one, which takes the text as an argument.
std::int64_t SimTextModel::graphemeBoundary(std::int64_t offset, bool forward) const {
    std::lock_guard lock(owner_.desktop_.mutex_);
    return graphemeBoundary(text_, offset, forward);
}

namespace {
// Gives the delete methods, which already hold the mutex, a short way to the overload that does
// not lock.
std::int64_t clusterBoundary(const std::u16string& text, std::int64_t offset, bool forward) {
    return SimTextModel::graphemeBoundary(text, offset, forward);
}
}  // namespace

void SimTextModel::replaceBounds(CFRange range, CGRect box) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    // Dropping an earlier entry for the same range keeps one box per range, so the newest call
    // wins even though reportedBounds() takes the first match.
    std::erase_if(replacedBounds_, [&](const auto& entry) { return entry.first == range; });
    replacedBounds_.emplace_back(range, box);
}

// Styles are appended and never merged; where ranges overlap, the later call wins because
// styleAt() searches from the back. replace() does not shift these ranges when the text changes,
// so set them for the text they describe.
void SimTextModel::setStyle(CFRange range, SimTextStyle style) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    styles_.emplace_back(range, std::move(style));
}

// With {0, 10} set first and {2, 4} second, offset 3 takes the second style and offset 6 the
// first, since a range excludes its end. Uncovered offsets get Helvetica at the model's own font
// size. Comparing the distance with the length avoids adding location and length, which could
// overflow.
SimTextStyle SimTextModel::styleAt(std::int64_t offset) const {
    for (auto it = styles_.rbegin(); it != styles_.rend(); ++it) {
        if (offset >= it->first.location && offset - it->first.location < it->first.length) return it->second;
    }
    return SimTextStyle{"Helvetica", "Helvetica", fontSize_};
}

// The range must already lie within the text; parameterizedAttribute() checks it first.
// Neighbouring units with equal styles are gathered into one run.
AXAttributedString SimTextModel::attributedString(CFRange range) const {
    AXAttributedString out;
    out.text = text_.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    // Empty until the first unit, so that unit opens a run and the back() below has a run to
    // extend.
    std::optional<SimTextStyle> current;
    for (std::int64_t i = 0; i < range.length; ++i) {
        SimTextStyle style = styleAt(range.location + i);
        if (current && style == *current) {
            ++out.runs.back().range.length;
            continue;
        }
        CFDictionary attributes;
        if (style.fontName || style.familyName || style.fontSize) {
            CFDictionary font;
            if (style.fontName) {
                font[kAXFontNameKey] = *style.fontName;
                font[kAXVisibleNameKey] = *style.fontName;
            }
            if (style.familyName) font[kAXFontFamilyKey] = *style.familyName;
            if (style.fontSize) font[kAXFontSizeKey] = *style.fontSize;
            attributes[kAXFontTextAttribute] = std::move(font);
        }
        if (style.color) attributes[kAXForegroundColorTextAttribute] = *style.color;
        if (style.listLevel) attributes[kAXListItemLevelTextAttribute] = *style.listLevel;
        // Run positions count from the start of the returned string, not of the whole text. For
        // range {4, 6} with a style change at 6, the runs are {0, 2} and {2, 4}.
        out.runs.push_back({CFRange{i, 1}, std::move(attributes)});
        current = std::move(style);
    }
    return out;
}

// The first unit of the range decides; a change of weight further on does not show.
std::string SimTextModel::styleDescription(CFRange range) const {
    return "font_weight=" + std::to_string(styleAt(range.location).weight);
}

void SimTextModel::offsetBounds(CGSize offset) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    // Replaces the earlier offset rather than adding to it, so a zero size takes the shift away
    // again.
    boundsOffset_ = offset;
}

// A replaced box is returned as it was given, and it must match both location and length: a box
// for {6, 1} does not affect {6, 2}. Otherwise the measured or generated box is shifted first and
// converted to the reported coordinates after that.
CGRect SimTextModel::reportedBounds(CFRange range) const {
    for (const auto& [r, box] : replacedBounds_) {
        if (r == range) return box;
    }
    CGRect box =
        quirks_.generatedLength ? generatedBounds(range) : layout().boundsForRange(range.location, range.length);
    box = box.offsetBy(boundsOffset_.width, boundsOffset_.height);
    if (const auto& c = quirks_.reportedCoordinates) {
        // The shift above is scaled too: 10 across at a scaleX of 2 moves the result by 20. With
        // scale 2 and offset 5, a left edge at 10 is reported at 25 and a width of 6 as 12. The
        // absolute value keeps sizes positive under a negative scale.
        box = CGRect(box.minX() * c->scaleX + c->offsetX, box.minY() * c->scaleY + c->offsetY,
                     box.width() * std::abs(c->scaleX), box.height() * std::abs(c->scaleY));
    }
    return box;
}

// The caret starts at the end of the text. Its place is read from the member text_, because the
// parameter has been moved from by then, so text_ must stay declared before selection_ in the
// class.
SimTextModel::SimTextModel(SimElement& owner, std::u16string text, std::optional<std::string> placeholder,
                           CGFloat fontSize, NSEdgeInsets insets, bool singleLine, bool secure)
    : owner_(owner),
      text_(std::move(text)),
      selection_{static_cast<std::int64_t>(text_.size()), 0},
      placeholder_(std::move(placeholder)),
      fontSize_(fontSize),
      insets_(insets),
      singleLine_(singleLine),
      secure_(secure) {}

// The returned reference points into the cache, so it must not be kept across a change of text,
// frame, font or scrolling.
const SimTextLayout& SimTextModel::layout() const {
    // Laid out again only when the text, the frame, the scrolling or the font changed: every
    // box query of a long text would otherwise lay all of it out.
    const CGRect frame = owner_.frame_.value_or(CGRect());
    const std::optional<std::string> fontName = font_ ? std::optional<std::string>(font_->name) : std::nullopt;
    const CGFloat fontSize = font_ ? font_->size : fontSize_;
    // The generation number stands in for comparing the text itself, which is why a change to
    // text_ must also raise textGeneration_; otherwise the old layout would be taken as current.
    const bool current = layoutCache_ && layoutCache_->generation == textGeneration_ && layoutCache_->frame == frame &&
                         layoutCache_->firstVisibleLine == firstVisibleLine_ && layoutCache_->fontName == fontName &&
                         layoutCache_->fontSize == fontSize && layoutCache_->terminalCells == terminalCells_;
    if (!current) {
        layoutCache_ = LayoutCache{textGeneration_,
                                   frame,
                                   firstVisibleLine_,
                                   fontName,
                                   fontSize,
                                   terminalCells_,
                                   SimTextLayout(text_, SimTextLayoutSpec{.frame = frame,
                                                                          .insets = insets_,
                                                                          .fontSize = fontSize_,
                                                                          .font = font_,
                                                                          .singleLine = singleLine_,
                                                                          .firstVisibleLine = firstVisibleLine_,
                                                                          .terminalCells = terminalCells_})};
    }
    return layoutCache_->layout;
}

std::string SimTextModel::text() const {
    std::lock_guard lock(owner_.desktop_.mutex_);
    return fromUtf16(text_);
}

CFRange SimTextModel::selection() const {
    std::lock_guard lock(owner_.desktop_.mutex_);
    return selection_;
}

CGRect SimTextModel::caretRect() const {
    std::lock_guard lock(owner_.desktop_.mutex_);
    // The caret is at the end of the selection, so {2, 5} measures at 7. The rectangle comes
    // straight from the layout, without the replaced boxes, shift or reported coordinates that
    // reportedBounds() applies.
    return layout().caretRect(selection_.location + selection_.length);
}

CGRect SimTextModel::characterBox(std::int64_t index) const {
    std::lock_guard lock(owner_.desktop_.mutex_);
    return layout().unitBox(index);
}

// Swaps a range for new text, sets the selection and returns the names of the notifications this
// calls for, in posting order. It posts nothing itself; callers pass the result to notify(). Both
// ranges are clamped, so out-of-range input is not an error.
std::vector<std::string> SimTextModel::replace(CFRange range, const std::u16string& with, CFRange selectionAfter) {
    std::vector<std::string> names;
    // This call also makes sure that the cache exists and matches the old text. The incremental
    // edit below dereferences the cache and starts from that state, so the call must come before
    // text_ changes.
    const std::size_t linesBefore = layout().lines().size();
    range = clampRange(range, static_cast<std::int64_t>(text_.size()));
    const auto at = static_cast<std::size_t>(range.location);
    const auto removed = static_cast<std::size_t>(range.length);
    // Putting the same text back is no change: the generation stays, and a value notification is
    // not sent. select() relies on this by replacing nothing with nothing.
    const bool changed = text_.compare(at, removed, with) != 0;
    if (changed) {
        text_.replace(at, removed, with);
        ++textGeneration_;
        // The layout just made follows the edit: only the paragraphs it touches are laid out again.
        layoutCache_->layout.edit(text_, range.location, range.length, static_cast<std::int64_t>(with.size()));
        // Marks the edited layout as current. Without this the next layout() call would see an old
        // generation and lay out the whole text again.
        layoutCache_->generation = textGeneration_;
    }
    const CFRange oldSelection = selection_;
    // Clamped after the edit, because the new selection may lie past the old end: typing one unit
    // at the end of ten puts the caret at 11.
    selection_ = clampRange(selectionAfter, unitCount());
    if (changed) names.push_back(NSAccessibilityValueChangedNotification);
    // A changed text reports the selection as well, even if its numbers stay the same, as after
    // deleteForward().
    if (!(selection_ == oldSelection) || changed) names.push_back(NSAccessibilitySelectedTextChangedNotification);
    if (layout().lines().size() != linesBefore) names.push_back(NSAccessibilityLayoutChangedNotification);
    return names;
}

void SimTextModel::notify(std::vector<std::string> names) {
    // postLocked() is used because the callers here that lock still hold the desktop's mutex.
    // Nodes and names go out in the order replace() listed them.
    for (const auto& name : names) owner_.desktop_.postLocked(owner_.app_.pid(), owner_.node_, name);
}

void SimTextModel::setText(const std::string& text) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    const std::u16string u = toUtf16(text);
    notify(replace(CFRange{0, static_cast<std::int64_t>(text_.size())}, u,
                   CFRange{static_cast<std::int64_t>(u.size()), 0}));
}

// Takes UTF-16 units directly, with no conversion. Without a selection the caret goes to the end;
// a given one is clamped to the new text.
void SimTextModel::setUtf16Text(const std::u16string& text, std::optional<CFRange> selection) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    notify(replace(CFRange{0, static_cast<std::int64_t>(text_.size())}, text,
                   selection.value_or(CFRange{static_cast<std::int64_t>(text.size()), 0})));
}

// Goes through replace() with an empty edit at 0, so just the selection can change. In a ten-unit
// text {8, 5} selects {8, 2}, and choosing the current selection again posts nothing.
void SimTextModel::select(CFRange range) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    notify(replace(CFRange{0, 0}, u"", range));
}

void SimTextModel::insert(const std::string& text) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    const std::u16string u = toUtf16(text);
    // The selection is overwritten and the caret lands after the new text: inserting "x" over {2,
    // 5} leaves the caret at 3.
    notify(replace(selection_, u, CFRange{selection_.location + static_cast<std::int64_t>(u.size()), 0}));
}

void SimTextModel::deleteBackward() {
    std::lock_guard lock(owner_.desktop_.mutex_);
    if (selection_.length > 0) {
        notify(replace(selection_, u"", CFRange{selection_.location, 0}));
        return;
    }
    if (selection_.location == 0) return;
    // Removes a whole cluster, so no half of a surrogate pair stays behind. With the caret at 6
    // after an emoji that fills 2 to 5, {2, 4} is deleted and the caret goes to 2. At offset 0 the
    // method has already returned without a notification.
    const std::int64_t start = clusterBoundary(text_, selection_.location, false);
    notify(replace(CFRange{start, selection_.location - start}, u"", CFRange{start, 0}));
}

void SimTextModel::deleteForward() {
    std::lock_guard lock(owner_.desktop_.mutex_);
    if (selection_.length > 0) {
        notify(replace(selection_, u"", CFRange{selection_.location, 0}));
        return;
    }
    if (selection_.location >= static_cast<std::int64_t>(text_.size())) return;
    const std::int64_t end = clusterBoundary(text_, selection_.location, true);
    // The caret does not move when text after it goes, so the empty selection is passed back as it
    // is.
    notify(replace(CFRange{selection_.location, end - selection_.location}, u"", selection_));
}

void SimTextModel::scrollToLine(std::int64_t line) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    // A negative line becomes 0; there is no upper limit here. The new value takes effect at the
    // next layout() call, which compares it with the cached one.
    firstVisibleLine_ = std::max<std::int64_t>(0, line);
}

// Decides which attributes exist for this element. The order counts: a secure field has no value
// attribute, and a quirk can hide a name before the later checks would allow it. The shared range
// exists just when a quirk supplies one, and the placeholder when one was given.
bool SimTextModel::hasAttribute(const std::string& name) const {
    static const std::set<std::string> names = {NSAccessibilityValueAttribute,
                                                NSAccessibilityNumberOfCharactersAttribute,
                                                NSAccessibilitySelectedTextRangeAttribute,
                                                NSAccessibilitySelectedTextAttribute,
                                                NSAccessibilityInsertionPointLineNumberAttribute,
                                                NSAccessibilityVisibleCharacterRangeAttribute,
                                                NSAccessibilityPlaceholderValueAttribute,
                                                kAXSelectedTextMarkerRangeAttribute};
    if (secure_ && name == NSAccessibilityValueAttribute) return false;
    if (quirkHides(name)) return false;
    if (name == NSAccessibilitySharedCharacterRangeAttribute) return quirks_.sharedCharacterRange.has_value();
    if (name == NSAccessibilityPlaceholderValueAttribute) return placeholder_.has_value();
    return names.contains(name);
}

AXError SimTextModel::attribute(const std::string& name, CFType& out) const {
    if (!hasAttribute(name)) return kAXErrorAttributeUnsupported;
    // A quirk's answer comes before the regular one, including its error code, but it cannot bring
    // back a name that hasAttribute() refused.
    if (const auto answered = quirkAttribute(name, out)) return *answered;
    const auto length = static_cast<std::int64_t>(text_.size());
    if (name == NSAccessibilityValueAttribute) {
        out = fromUtf16(text_);
    } else if (name == NSAccessibilityNumberOfCharactersAttribute) {
        out = length;
    } else if (name == NSAccessibilitySelectedTextRangeAttribute) {
        out = AXValue(selection_);
    } else if (name == NSAccessibilitySelectedTextAttribute) {
        // A secure field still lists the selected text as an attribute but gives no value for it.
        if (secure_) return kAXErrorNoValue;
        out = fromUtf16(
            text_.substr(static_cast<std::size_t>(selection_.location), static_cast<std::size_t>(selection_.length)));
    } else if (name == NSAccessibilityInsertionPointLineNumberAttribute) {
        out = layout().lineForIndex(selection_.location + selection_.length);
    } else if (name == NSAccessibilityVisibleCharacterRangeAttribute) {
        out = AXValue(layout().visibleRange());
    } else if (name == NSAccessibilityPlaceholderValueAttribute) {
        // Holds a value at this point, because hasAttribute() refuses the name when there is no
        // placeholder.
        out = *placeholder_;
    } else if (name == kAXSelectedTextMarkerRangeAttribute) {
        // Marker ranges carry two ends, so the length is turned into an end offset. An empty
        // selection gives two markers at the same offset.
        out = AXTextMarkerRangeCreate(makeSimTextMarker(owner_.node_, selection_.location),
                                      makeSimTextMarker(owner_.node_, selection_.location + selection_.length));
    }
    return kAXErrorSuccess;
}

AXError SimTextModel::parameterizedAttribute(const std::string& name, const CFType& parameter, CFType& out) const {
    if (const auto answered = quirkParameterizedAttribute(name, parameter, out)) return *answered;
    const auto length = static_cast<std::int64_t>(text_.size());
    // Refuses a range that does not fit instead of clamping it as writes do. In a ten-unit text
    // {8, 2} and the empty {10, 0} pass, while {8, 3} gives an illegal argument.
    const auto rangeParameter = [&]() -> std::optional<CFRange> {
        const auto v = parameter.axValue();
        if (!v) return std::nullopt;
        const auto r = AXValueGetValue<CFRange>(*v);
        if (!r || r->location < 0 || r->length < 0 || r->location + r->length > length) return std::nullopt;
        return r;
    };
    // Accepts integers alone, so 2.5 is refused rather than rounded. The limits differ per
    // attribute and are checked by the caller.
    const auto indexParameter = [&]() -> std::optional<std::int64_t> {
        const auto n = parameter.number();
        if (!n || !std::holds_alternative<std::int64_t>(n->value)) return std::nullopt;
        return n->int64Value();
    };
    if (name == NSAccessibilityStringForRangeParameterizedAttribute) {
        // Checked before the parameter, so a secure field gives no value even when the range is
        // malformed.
        if (secure_) return kAXErrorNoValue;
        const auto r = rangeParameter();
        if (!r) return kAXErrorIllegalArgument;
        out = fromUtf16(text_.substr(static_cast<std::size_t>(r->location), static_cast<std::size_t>(r->length)));
        return kAXErrorSuccess;
    }
    if (name == NSAccessibilityAttributedStringForRangeParameterizedAttribute) {
        if (secure_) return kAXErrorNoValue;
        const auto r = rangeParameter();
        if (!r) return kAXErrorIllegalArgument;
        out = attributedString(*r);
        return kAXErrorSuccess;
    }
    if (name == NSAccessibilityBoundsForRangeParameterizedAttribute) {
        const auto r = rangeParameter();
        if (!r) return kAXErrorIllegalArgument;
        out = AXValue(reportedBounds(*r));
        return kAXErrorSuccess;
    }
    if (name == NSAccessibilityRangeForLineParameterizedAttribute) {
        const auto line = indexParameter();
        const auto& lay = layout();
        if (!line || *line < 0 || *line >= static_cast<std::int64_t>(lay.lines().size())) {
            return kAXErrorIllegalArgument;
        }
        const auto& l = lay.lines()[static_cast<std::size_t>(*line)];
        out = AXValue(CFRange{l.start, l.length});
        return kAXErrorSuccess;
    }
    if (name == NSAccessibilityLineForIndexParameterizedAttribute) {
        const auto index = indexParameter();
        // The index may equal the length, because the caret can stand after the last unit. A line
        // number, by contrast, must be below the count of lines.
        if (!index || *index < 0 || *index > length) return kAXErrorIllegalArgument;
        out = layout().lineForIndex(*index);
        return kAXErrorSuccess;
    }
    return kAXErrorParameterizedAttributeUnsupported;
}

// The return value tells whether the name is one this method handles, and result tells how the
// write went. A value of the wrong type therefore returns true with an illegal argument, and false
// leaves result untouched.
bool SimTextModel::write(const std::string& name, const CFType& value, AXError& result) {
    const auto length = static_cast<std::int64_t>(text_.size());
    if (name == NSAccessibilityValueAttribute) {
        const auto s = value.string();
        if (!s) {
            result = kAXErrorIllegalArgument;
            return true;
        }
        const std::u16string u = toUtf16(*s);
        notify(replace(CFRange{0, length}, u, CFRange{static_cast<std::int64_t>(u.size()), 0}));
        result = kAXErrorSuccess;
        return true;
    }
    if (name == NSAccessibilitySelectedTextRangeAttribute) {
        const auto v = value.axValue();
        const auto r = v ? AXValueGetValue<CFRange>(*v) : std::nullopt;
        if (!r) {
            result = kAXErrorIllegalArgument;
            return true;
        }
        // An out-of-range selection is clamped by replace() and still counts as a success.
        notify(replace(CFRange{0, 0}, u"", *r));
        result = kAXErrorSuccess;
        return true;
    }
    if (name == NSAccessibilitySelectedTextAttribute) {
        const auto s = value.string();
        if (!s) {
            result = kAXErrorIllegalArgument;
            return true;
        }
        const std::u16string u = toUtf16(*s);
        // Same effect as insert(), without locking here.
        notify(replace(selection_, u, CFRange{selection_.location + static_cast<std::int64_t>(u.size()), 0}));
        result = kAXErrorSuccess;
        return true;
    }
    return false;
}

}  // namespace quillet::sim

namespace quillet::sim {

// Maps a point to the caret offset nearest to it, stepping by cluster so that the answer does not
// fall inside an emoji. Takes no lock.
std::int64_t SimTextModel::offsetNearest(CGPoint point) const {
    const SimTextLayout& current = layout();
    const auto& lines = current.lines();
    if (lines.empty()) return 0;
    // The line under the point, then the caret position on it nearest the point.
    std::size_t line = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (point.y >= current.caretRect(lines[l].start).minY()) line = l;
    }
    const auto isBreak = [](char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; };
    std::int64_t end = lines[line].start + lines[line].length;
    // A line's length can include its break. Leaving the break out keeps a point far to the right
    // on this line: for units 0 to 7 ending in LF the last candidate is 7, not 8, which starts the
    // next line.
    if (end > lines[line].start && isBreak(text_[static_cast<std::size_t>(end - 1)])) --end;
    // The line start is the first candidate, so an empty line answers with its own start.
    std::int64_t best = lines[line].start;
    CGFloat bestDistance = std::abs(current.caretRect(best).minX() - point.x);
    for (std::int64_t o = lines[line].start; o < end;) {
        o = graphemeBoundary(text_, o, true);
        const CGFloat distance = std::abs(current.caretRect(o).minX() - point.x);
        // A tie keeps the earlier offset. With carets at x 120, 126 and 132 for offsets 8, 9 and
        // 10, x 125 gives 9, and x 123, equally far from the first two, gives 8.
        if (distance < bestDistance) {
            best = o;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace quillet::sim
