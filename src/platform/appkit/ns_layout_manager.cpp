/*
 * Lays attributed text out into lines across a chain of containers, and answers geometry and
 * drawing requests from the result. Edits to the text and changes to the containers invalidate the
 * layout, and the next query that needs it rebuilds the list of lines in one pass. Glyph indexes
 * are the text's UTF-16 unit indexes throughout, so a character position leads straight to its
 * line, edges and attributes. Positions are kept in container coordinates with y growing
 * downwards, and drawing adds the caller's origin.
 */
#include "platform/appkit/ns_layout_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/text/unicode.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {

namespace {

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0'; }

// A zero, negative, non-finite or very large size means that the side has no limit. A container of
// width 0 is therefore not one without room: its text is neither wrapped nor truncated.
bool isFiniteBound(CGFloat v) { return std::isfinite(v) && v > 0 && v < 1e7; }

// The grapheme-cluster boundaries of a text, in UTF-16 units: 0 first, the length last.
std::vector<std::int64_t> clusterBoundaries(std::u16string_view text) {
    // The boundaries are byte offsets into UTF-8, so the bytes of each step are measured again in
    // UTF-16 units and summed. For a one-byte letter followed by a four-byte emoji, offsets 0, 1,
    // 5 become 0, 1, 3.
    const std::string utf8 = unicode::fromUtf16(text);
    std::vector<std::int64_t> result;
    std::int64_t units = 0;
    std::size_t previous = 0;
    for (const std::size_t b : unicode::graphemeBoundaries(utf8)) {
        units += static_cast<std::int64_t>(unicode::utf16Length(std::string_view(utf8).substr(previous, b - previous)));
        previous = b;
        result.push_back(units);
    }
    // Callers rely on the last entry being the text's own length, so it is added when the
    // boundaries are missing or stop elsewhere.
    if (result.empty() || result.back() != static_cast<std::int64_t>(text.size())) {
        result.push_back(static_cast<std::int64_t>(text.size()));
    }
    return result;
}

// An attribute that holds another type counts as absent, so the caller gets a font to measure with
// either way.
NSFont fontOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSFontAttributeName);
    if (it != attributes.end()) {
        if (const auto* font = std::get_if<NSFont>(&it->second)) return *font;
    }
    return NSAttributedString::defaultFont();
}

// Either colour type is accepted under the same attribute; with neither, the text is opaque black.
CGColor colorOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSForegroundColorAttributeName);
    if (it != attributes.end()) {
        if (const auto* color = std::get_if<NSColor>(&it->second)) return color->cgColor();
        if (const auto* color = std::get_if<CGColor>(&it->second)) return *color;
    }
    return CGColor::srgb(0, 0, 0, 1);
}

// A single line through the middle of the lower-case letters, in the strikethrough colour
// (else the text's), for a run whose strikethrough style is set. Lines run down the page.
void strikeThrough(CGContext& context, const NSAttributedString::Attributes& attributes, const NSFont& font,
                   CGFloat left, CGFloat width, CGFloat baseline) {
    const auto style = attributes.find(NSAttributedString::NSStrikethroughStyleAttributeName);
    // The negated comparison also turns away a NaN width.
    if (style == attributes.end() || !(width > 0)) return;
    const auto* value = std::get_if<std::int64_t>(&style->second);
    if (!value || *value == 0) return;
    CGColor color = colorOf(attributes);
    if (const auto it = attributes.find(NSAttributedString::NSStrikethroughColorAttributeName);
        it != attributes.end()) {
        if (const auto* c = std::get_if<NSColor>(&it->second)) color = c->cgColor();
        if (const auto* c = std::get_if<CGColor>(&it->second)) color = *c;
    }
    // A fourteenth of the point size but at least 1: 1 at 14 points, 2 at 28.
    const CGFloat thickness = std::max<CGFloat>(1, font.pointSize() / 14);
    context.setFillColor(color);
    // Subtracting moves up the page. At 14 points with the baseline at 100, the line covers 95.3
    // to 96.3.
    context.fill(CGRect(left, baseline - font.pointSize() * 0.3 - thickness / 2, width, thickness));
}

// A font that the engine cannot measure gets default metrics instead of stopping the layout.
FontMetrics metricsOf(const NSFont& font) {
    return TextEngine::metrics(font.face(), font.pointSize()).value_or(FontMetrics{});
}

}  // namespace

// A container that has not been added to a manager has nothing to invalidate.
void NSTextContainer::invalidate() {
    if (layoutManager_) layoutManager_->invalidateLayout();
}
void NSTextContainer::setSize(CGSize size) {
    size_ = size;
    invalidate();
}
void NSTextContainer::setLineFragmentPadding(CGFloat padding) {
    lineFragmentPadding_ = padding;
    invalidate();
}
void NSTextContainer::setMaximumNumberOfLines(std::int64_t lines) {
    // Negative counts become 0, which the layout reads as no limit.
    maximumNumberOfLines_ = std::max<std::int64_t>(0, lines);
    invalidate();
}
void NSTextContainer::setLineBreakMode(NSLineBreakMode mode) {
    lineBreakMode_ = mode;
    invalidate();
}

// A change to the text has to end in edited(), because the managers keep line ranges and copies of
// attributes that describe the text as it was.
void NSTextStorage::setAttributedString(NSAttributedString string) {
    string_ = std::move(string);
    edited();
}
void NSTextStorage::append(const NSAttributedString& other) {
    string_.append(other);
    edited();
}
void NSTextStorage::addAttribute(const std::string& name, const NSAttributedString::Value& value, NSRange range) {
    string_.addAttribute(name, value, range);
    edited();
}
void NSTextStorage::setAttributes(const NSAttributedString::Attributes& attributes, NSRange range) {
    string_.setAttributes(attributes, range);
    edited();
}
void NSTextStorage::removeAttribute(std::string_view name, NSRange range) {
    string_.removeAttribute(name, range);
    edited();
}
void NSTextStorage::replaceCharacters(NSRange range, const std::string& text) {
    string_.replaceCharacters(range, text);
    edited();
}
void NSTextStorage::replaceCharacters(NSRange range, const NSAttributedString& other) {
    string_.replaceCharacters(range, other);
    edited();
}
// The storage shares ownership of the manager and gives it a pointer back to itself. A null
// manager is ignored.
void NSTextStorage::addLayoutManager(std::shared_ptr<NSLayoutManager> manager) {
    if (!manager) return;
    // Both uses have to come before the push, which moves the pointer away.
    manager->storage_ = this;
    manager->invalidateLayout();
    managers_.push_back(std::move(manager));
}
void NSTextStorage::edited() {
    for (const auto& manager : managers_) manager->invalidateLayout();
}

// Containers are filled in the order they are added, so a new one receives what did not fit in the
// earlier ones. The back pointer is what lets a container's setters invalidate this manager's
// layout.
void NSLayoutManager::addTextContainer(std::shared_ptr<NSTextContainer> container) {
    if (!container) return;
    container->layoutManager_ = this;
    containers_.push_back(std::move(container));
    invalidateLayout();
}

// One glyph for each UTF-16 unit, whatever the font draws: a surrogate pair counts as two. The
// conversions below are therefore plain clamping.
std::int64_t NSLayoutManager::numberOfGlyphs() const { return storage_ ? storage_->length() : 0; }

std::int64_t NSLayoutManager::glyphIndexForCharacter(std::int64_t index) const {
    return std::clamp<std::int64_t>(index, 0, numberOfGlyphs());
}
std::int64_t NSLayoutManager::characterIndexForGlyph(std::int64_t index) const {
    return std::clamp<std::int64_t>(index, 0, numberOfGlyphs());
}
// The two ends are clamped separately, so an overhanging range is cut: {8, 5} in a text of 10
// units gives {8, 2}. A negative length counts as 0.
NSRange NSLayoutManager::glyphRangeForCharacterRange(NSRange range) const {
    const std::int64_t start = glyphIndexForCharacter(range.location);
    return {start, glyphIndexForCharacter(range.location + std::max<std::int64_t>(0, range.length)) - start};
}
NSRange NSLayoutManager::characterRangeForGlyphRange(NSRange range) const { return glyphRangeForCharacterRange(range); }

// The argument is not used: where a container's text starts depends on what the earlier ones took,
// so the pass covers the whole chain.
void NSLayoutManager::ensureLayout(const NSTextContainer&) { layout(); }

// Goes paragraph by paragraph and, within one, line by line: choose the line's end, decide what it
// shows, let the engine set it, work out its height, then find a container with room for it. Text
// left over when the containers are full gets no line, so look-ups for it find nothing.
void NSLayoutManager::layout() {
    if (valid_) return;
    // Set ahead of the early return below, so that a manager without storage or containers also
    // settles on an empty result.
    valid_ = true;
    ++layoutCount_;
    lines_.clear();
    extraLine_ = CGRect::zero();
    extraContainer_ = 0;
    if (!storage_ || containers_.empty()) return;
    const NSAttributedString& string = storage_->attributedString();
    const std::u16string& text = string.utf16();
    const auto total = static_cast<std::int64_t>(text.size());
    const auto unit = [&](std::int64_t k) { return text[static_cast<std::size_t>(k)]; };

    // Per unit: its run's line height and ascent.
    std::vector<FontMetrics> unitMetrics(static_cast<std::size_t>(total));
    // Metrics are looked up once per run and spread over its units, so a line can later pick its
    // tallest unit without caring where runs begin.
    for (const auto& run : string.runs()) {
        const FontMetrics m = metricsOf(fontOf(run.attributes));
        for (std::int64_t i = run.range.location; i < NSMaxRange(run.range) && i < total; ++i) {
            unitMetrics[static_cast<std::size_t>(i)] = m;
        }
    }
    // Meant for the empty line after a final break, which has no units to measure: the last unit's
    // font, or the default font in an empty text.
    const FontMetrics endMetrics =
        metricsOf(total > 0 ? fontOf(string.attributesAt(total - 1)) : NSAttributedString::defaultFont());

    // The container being filled, how far down and how many lines it holds.
    std::size_t current = 0;
    CGFloat y = 0;
    std::int64_t linesHere = 0;
    // Asks about the line's own height without the spacing under it, so the spacing of a
    // container's last line may hang over the bottom. The small tolerance absorbs rounding in the
    // summed heights.
    const auto fits = [&](CGFloat height) {
        const NSTextContainer& c = *containers_[current];
        if (c.maximumNumberOfLines() > 0 && linesHere >= c.maximumNumberOfLines()) return false;
        const CGFloat bound = c.size().height;
        return !isFiniteBound(bound) || y + height <= bound + 1e-6;
    };
    // Moves on for good: space left in the old container stays empty. A false result means that
    // there is no further container, and nothing has changed.
    const auto nextContainer = [&] {
        if (current + 1 >= containers_.size()) return false;
        ++current;
        y = 0;
        linesHere = 0;
        return true;
    };

    bool full = false;
    std::int64_t start = 0;
    while (start < total && !full) {
        // stop is the paragraph's end without its break, and next is where the following paragraph
        // starts. In "ab\r\ncd" the first paragraph has stop 2 and next 4, because CR LF is a
        // single break.
        std::int64_t stop = start;
        while (stop < total && !isLineBreak(unit(stop))) ++stop;
        std::int64_t next = stop < total ? stop + 1 : stop;
        if (stop + 1 < total && unit(stop) == u'\r' && unit(stop + 1) == u'\n') next = stop + 2;
        const std::int64_t n = stop - start;
        const std::u16string_view paragraph(text.data() + start, static_cast<std::size_t>(n));
        // The first unit's style governs the whole paragraph; in an empty paragraph that unit is
        // the break itself. A direction set in the style wins over the one found from the text.
        const NSParagraphStyle style = string.paragraphStyleAt(start);
        const bool rightToLeft = style.baseWritingDirection == NSWritingDirection::natural
                                     ? TextEngine::isRightToLeftParagraph(paragraph)
                                     : style.baseWritingDirection == NSWritingDirection::rightToLeft;
        // Logical advances from the paragraph's start: each unit's width where the engine sets
        // the whole paragraph as one line (a cursor offset of mixed-direction text jumps across
        // the line at each change of direction, so differences of offsets would not do).
        std::vector<CGFloat> pos(static_cast<std::size_t>(n) + 1, 0);
        if (n > 0) {
            std::vector<TextEngine::LineRun> paragraphRuns;
            for (const auto& run : string.runs()) {
                // A run may reach across paragraph borders, so it is cut to the part inside this
                // one. The lengths then add up to n.
                const std::int64_t from = std::max(start, run.range.location);
                const std::int64_t to = std::min(stop, NSMaxRange(run.range));
                if (from >= to) continue;
                const NSFont font = fontOf(run.attributes);
                paragraphRuns.push_back({static_cast<std::size_t>(to - from), font.face(), font.pointSize()});
            }
            const auto whole = TextEngine::layOutLine(paragraph, paragraphRuns, rightToLeft);
            for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
                // Leading and trailing edges swap sides in right-to-left text, hence the absolute
                // value. If the engine cannot set the paragraph, the advances are 0 and it is
                // neither wrapped nor truncated.
                const CGFloat advance = whole ? std::abs(whole->trailing[k] - whole->leading[k]) : 0;
                // A running sum, so the width of units a up to b is pos[b] - pos[a]. Advances of
                // 10, 10 and 5 give 0, 10, 20, 25.
                pos[k + 1] = pos[k] + advance;
            }
        }
        const auto at = [&](std::int64_t k) { return text[static_cast<std::size_t>(start + k)]; };
        const auto P = [&](std::int64_t k) { return pos[static_cast<std::size_t>(k)]; };

        std::int64_t lineStart = 0;
        bool firstLine = true;
        // The body runs at least once, so an empty paragraph still gets a line, which holds its
        // break. Values that depend on the container are worked out on each turn because the turn
        // before may have moved on to another one.
        for (;;) {
            const NSTextContainer& container = *containers_[current];
            const NSLineBreakMode containerMode = container.lineBreakMode();
            // Word wrapping in the container counts as no choice of its own and leaves the
            // decision to the paragraph style; another container mode overrides the style.
            const NSLineBreakMode mode =
                containerMode == NSLineBreakMode::byWordWrapping ? style.lineBreakMode : containerMode;
            const CGFloat width = isFiniteBound(container.size().width) ? container.size().width : 0;
            const CGFloat padding = container.lineFragmentPadding();
            // Negative or non-finite style lengths count as 0, which keeps spacing from moving a
            // line back up over the one before.
            const auto length = [](CGFloat v) { return std::isfinite(v) ? std::max<CGFloat>(0, v) : 0; };
            const CGFloat head = length(firstLine ? style.firstLineHeadIndent : style.headIndent);
            // A positive tail is measured from the leading edge, zero or a negative one from the
            // far edge. With width 200, head 20 and padding 5, a tail of -10 ends the fragment at
            // 190 and leaves 160 for text; a tail of 150 leaves 120.
            const CGFloat tail = std::isfinite(style.tailIndent) ? style.tailIndent : 0;
            const bool wraps =
                width > 0 && (mode == NSLineBreakMode::byWordWrapping || mode == NSLineBreakMode::byCharWrapping);
            // The fragment runs from the head indent to the tail indent, from the leading edge.
            const CGFloat fragmentEnd = tail > 0 ? std::min(width, tail) : width + tail;
            const CGFloat fragmentExtent = std::max<CGFloat>(0, fragmentEnd - head);
            const CGFloat available =
                width > 0 ? std::max<CGFloat>(0, fragmentExtent - 2 * padding) : std::numeric_limits<CGFloat>::max();

            std::int64_t end = n;
            if (wraps) {
                // fit ends as the first unit that no longer fits. If it reaches n, the rest of the
                // paragraph goes on this line and end keeps its value.
                std::int64_t fit = lineStart;
                while (fit < n && P(fit + 1) - P(lineStart) <= available + 1e-6) ++fit;
                if (fit < n) {
                    // Spaces at the edge hang over it instead of starting the next line. In "ab
                    // cd" with room for two letters, the line ends at 4 and the next one begins
                    // with "c".
                    if (isSpace(at(fit))) {
                        end = fit;
                        while (end < n && isSpace(at(end))) ++end;
                    } else {
                        // Here 0 means that no break was found. It cannot be mistaken for a
                        // result, since a break found below lies after lineStart.
                        end = 0;
                        if (mode == NSLineBreakMode::byWordWrapping) {
                            // Goes back from the edge to just behind the nearest space. In "ab
                            // cde" with no room for the "e", k falls from 5 to 3 and "cde" moves
                            // down whole.
                            for (std::int64_t k = fit; k > lineStart; --k) {
                                if (isSpace(at(k - 1))) {
                                    end = k;
                                    break;
                                }
                            }
                        }
                        if (end == 0) {
                            // Reached by character wrapping, or by a word too long for the line.
                            // Taking at least one unit keeps the loop moving when not even one
                            // fits.
                            end = std::max(fit, lineStart + 1);
                            // A surrogate pair stays on one line, even one wider than the line.
                            if (end < n && at(end) >= 0xDC00 && at(end) <= 0xDFFF) {
                                // The break would fall inside the pair. Stepping back gives the
                                // pair to the next line; if that left this line empty, it steps
                                // forward and takes both halves. With lineStart 4, an end of 7
                                // becomes 6, and an end of 5 also becomes 6.
                                end += end > lineStart + 1 ? -1 : 1;
                            }
                        }
                    }
                }
            }

            LineFragment line;
            const std::int64_t first = start + lineStart;
            // The paragraph's last line also takes the break units, so the ranges of the lines
            // follow each other without gaps and a break's index finds a line too.
            const std::int64_t rangeEnd = end == n ? next : start + end;
            line.range = {first, rangeEnd - first};
            line.container = current;
            line.rightToLeft = rightToLeft;

            // What the line shows: its glyphs, or, cut by a truncating mode, part of them and "…".
            std::vector<TextEngine::LineRun> runs;
            // Appends a stretch of the text, split where runs meet. runs and runAttributes have to
            // grow together, because a laid-out piece names its run by index. shownGlyph records
            // which glyph a shown unit came from.
            const auto show = [&](std::int64_t from, std::int64_t to) {
                for (const auto& run : string.runs()) {
                    const std::int64_t a = std::max(from, run.range.location);
                    const std::int64_t b = std::min(to, NSMaxRange(run.range));
                    if (a >= b) continue;
                    const NSFont font = fontOf(run.attributes);
                    runs.push_back({static_cast<std::size_t>(b - a), font.face(), font.pointSize()});
                    line.runAttributes.push_back(run.attributes);
                    line.shown.append(text, static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
                    for (std::int64_t k = a; k < b; ++k) line.shownGlyph.push_back(k);
                }
            };
            std::int64_t carrier = -1;  // the hidden glyph that "…" stands for
            NSRange hidden{first, 0};
            const bool truncates = mode == NSLineBreakMode::byTruncatingHead ||
                                   mode == NSLineBreakMode::byTruncatingTail ||
                                   mode == NSLineBreakMode::byTruncatingMiddle;
            if (truncates && width > 0 && P(end) - P(lineStart) > available + 1e-6) {
                // Cutting at cluster boundaries keeps an accent with its letter and a surrogate
                // pair together. Adding lineStart turns the cuts into paragraph offsets, the same
                // scale as pos.
                std::vector<std::int64_t> cuts = clusterBoundaries(
                    paragraph.substr(static_cast<std::size_t>(lineStart), static_cast<std::size_t>(end - lineStart)));
                for (std::int64_t& cut : cuts) cut += lineStart;
                // One character has two offsets, its edges; a different answer from the engine
                // counts as width 0.
                const auto ellipsisWidth = [&](std::int64_t glyph) {
                    const NSFont font = fontOf(string.attributesAt(glyph));
                    const auto x = TextEngine::offsets(u"\u2026", font.face(), font.pointSize());
                    return x && x->size() == 2 ? std::abs((*x)[1] - (*x)[0]) : 0.0;
                };
                std::int64_t keepTo = lineStart, keepFrom = end;  // paragraph offsets
                // Take ten units 10 wide, 55 available and a "…" of 12, which leaves room for 43.
                // Widths grow with the cuts, so the last assignment is the longest start that
                // fits: four units, with "…" in place of unit 4. With no room beside "…", keepTo
                // stays at lineStart and "…" stands alone.
                if (mode == NSLineBreakMode::byTruncatingTail) {
                    const CGFloat room = available - ellipsisWidth(start + lineStart);
                    for (const std::int64_t cut : cuts) {
                        if (cut < end && P(cut) - P(lineStart) <= room + 1e-6) keepTo = cut;
                    }
                    carrier = start + keepTo;
                } else if (mode == NSLineBreakMode::byTruncatingHead) {
                    // Walking backwards, the last assignment is the earliest cut that fits. With
                    // the numbers above, units 6 to 9 stay, and "…" stands for unit 5, the hidden
                    // one next to them.
                    const CGFloat room = available - ellipsisWidth(start + end - 1);
                    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
                        if (*it > lineStart && P(end) - P(*it) <= room + 1e-6) keepFrom = *it;
                    }
                    carrier = start + keepFrom - 1;
                } else {
                    // The start gets at most half the room and the end gets whatever is left. Of
                    // 43, two units take 20 at the start, the remaining 23 hold two more at the
                    // end, and units 2 to 7 are hidden.
                    const CGFloat room = available - ellipsisWidth(start + lineStart);
                    for (const std::int64_t cut : cuts) {
                        if (cut < end && P(cut) - P(lineStart) <= room / 2 + 1e-6) keepTo = cut;
                    }
                    const CGFloat left = room - (P(keepTo) - P(lineStart));
                    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
                        if (*it > keepTo && P(end) - P(*it) <= left + 1e-6) keepFrom = *it;
                    }
                    carrier = start + keepTo;
                }
                hidden = {start + keepTo, keepFrom - keepTo};
                show(first, start + keepTo);
                // The "…" is a shown unit with a run of its own, in the carrier's font and
                // attributes. Giving it the carrier's index lets range tests treat it as that
                // glyph.
                const NSAttributedString::Attributes& cut = string.attributesAt(carrier);
                const NSFont font = fontOf(cut);
                runs.push_back({1, font.face(), font.pointSize()});
                line.runAttributes.push_back(cut);
                line.shown.push_back(u'\u2026');
                line.shownGlyph.push_back(carrier);
                show(start + keepFrom, start + end);
            } else {
                show(first, start + end);
            }
            if (auto laidOut = TextEngine::layOutLine(line.shown, runs, rightToLeft)) {
                line.shownLayout = std::move(*laidOut);
            } else {
                // Zero edges in the expected sizes keep the indexing below within bounds; leading
                // has one entry more than trailing.
                line.shownLayout.leading.assign(line.shown.size() + 1, 0);
                line.shownLayout.trailing.assign(line.shown.size(), 0);
            }
            const TextEngine::LineLayout& shown = line.shownLayout;

            // Each glyph's edges: shown ones where the engine put them, hidden ones against "…",
            // line breaks at the end.
            const auto count = static_cast<std::size_t>(line.range.length);
            // The extra entry in lead is the position after the last glyph, which xOf reads for
            // the end of the range.
            line.lead.assign(count + 1, 0);
            line.trail.assign(count, 0);
            std::vector<bool> placed(count, false);
            std::int64_t ellipsisAt = -1;
            for (std::size_t j = 0; j < line.shown.size(); ++j) {
                const auto k = static_cast<std::size_t>(line.shownGlyph[j] - first);
                // The text may hold a "…" of its own, so both the glyph and the character are
                // compared. When nothing was cut, carrier is -1 and matches no glyph.
                if (line.shownGlyph[j] == carrier && line.shown[j] == u'\u2026')
                    ellipsisAt = static_cast<std::int64_t>(j);
                line.lead[k] = shown.leading[j];
                line.trail[k] = shown.trailing[j];
                placed[k] = true;
            }
            // Hidden glyphs become zero-width: those before the carrier stand at the leading edge
            // of "…", those after it at the trailing edge. With units 2 to 7 hidden and 2 as the
            // carrier, units 3 to 7 share the trailing edge.
            for (std::int64_t g = hidden.location; g < NSMaxRange(hidden); ++g) {
                if (g == carrier || ellipsisAt < 0) continue;
                const auto k = static_cast<std::size_t>(g - first);
                const auto e = static_cast<std::size_t>(ellipsisAt);
                line.lead[k] = line.trail[k] = g > carrier ? shown.trailing[e] : shown.leading[e];
                placed[k] = true;
            }
            // The end's caret follows the last shown glyph.
            CGFloat endX = 0;
            // Searches back from the end, past the break units, which the engine was not given. In
            // an empty paragraph nothing is placed and the caret stays at 0.
            for (std::size_t k = count; k-- > 0;) {
                if (placed[k]) {
                    endX = line.trail[k];
                    break;
                }
            }
            for (std::size_t k = 0; k < count; ++k) {
                if (!placed[k]) line.lead[k] = line.trail[k] = endX;
            }
            line.lead[count] = endX;

            // Heights: the largest font's line, then the style's multiple and bounds.
            FontMetrics m{};
            bool measured = false;
            // The tallest unit's metrics are taken as a set, not as separate maxima, because the
            // baseline below needs ascent and line height from the same font. Units hidden by
            // truncation count too.
            for (std::int64_t k = lineStart; k < end; ++k) {
                const FontMetrics& u = unitMetrics[static_cast<std::size_t>(start + k)];
                if (!measured || u.lineHeight() > m.lineHeight()) m = u;
                measured = true;
            }
            // An empty paragraph is as tall as the font of its break.
            if (!measured) m = start < total ? unitMetrics[static_cast<std::size_t>(start)] : endMetrics;
            CGFloat height = m.lineHeight();
            // The order matters: multiple, then minimum, then maximum, so a maximum wins over a
            // larger minimum. A line of 14 with a multiple of 1.5 becomes 21, and a maximum of 18
            // brings it down to 18.
            if (style.lineHeightMultiple > 0 && std::isfinite(style.lineHeightMultiple)) {
                height *= style.lineHeightMultiple;
            }
            if (style.minimumLineHeight > 0 && std::isfinite(style.minimumLineHeight)) {
                height = std::max(height, style.minimumLineHeight);
            }
            if (style.maximumLineHeight > 0 && std::isfinite(style.maximumLineHeight)) {
                height = std::min(height, style.maximumLineHeight);
            }
            const bool lastOfParagraph = end == n;
            // Kept apart from the height: it enlarges the fragment's rect and moves the next line
            // down, but stays out of the used rect and the selection boxes.
            const CGFloat spacing = length(style.lineSpacing) + (lastOfParagraph ? length(style.paragraphSpacing) : 0);

            if (!fits(height)) {
                // lineStart and firstLine have not changed yet, so the line is broken afresh to
                // the next container's width.
                if (nextContainer()) continue;  // the same line again, in the next container
                full = true;
                break;
            }

            // The cap keeps hanging spaces, or a unit wider than the line, from widening the used
            // rect beyond the fragment.
            const CGFloat used = std::min(shown.width, available);
            // Without a width, the fragment is as wide as its text with padding on both sides.
            const CGFloat fragmentWidth = width > 0 ? fragmentExtent : used + 2 * padding;
            // In a bounded container a right-to-left fragment is mirrored. With width 200, head 20
            // and tail -10 it runs from 10 to 180, so the head indent is on the right.
            const CGFloat fragmentX = width > 0 && rightToLeft ? width - fragmentEnd : head;
            NSTextAlignment alignment = style.alignment;
            // Justified lines are not stretched; like natural ones they sit at the paragraph's
            // leading side.
            if (alignment == NSTextAlignment::natural || alignment == NSTextAlignment::justified) {
                alignment = rightToLeft ? NSTextAlignment::right : NSTextAlignment::left;
            }
            CGFloat usedX = fragmentX;
            // textLeft uses the text's full width, so an overlong right-aligned line sticks out on
            // the left, while usedX uses the capped one. In a fragment from 0 to 200 with padding
            // 5, right-aligned text 50 wide starts at 145 and its used rect at 140.
            switch (alignment) {
                case NSTextAlignment::right:
                    line.textLeft = fragmentX + fragmentWidth - padding - shown.width;
                    usedX = fragmentX + fragmentWidth - 2 * padding - used;
                    break;
                case NSTextAlignment::center:
                    line.textLeft = fragmentX + padding + (fragmentWidth - 2 * padding - shown.width) / 2;
                    usedX = fragmentX + (fragmentWidth - 2 * padding - used) / 2;
                    break;
                default:
                    line.textLeft = fragmentX + padding;
                    break;
            }
            line.rect = {fragmentX, y, fragmentWidth, height + spacing};
            line.usedRect = {usedX, y, used + 2 * padding, height};
            line.textHeight = height;
            // Added height goes above the text. With an ascent of 11 and a font line of 14, a
            // height of 21 puts the baseline 18 down, and the 3 below it stay as they were.
            line.baseline = m.ascent + (height - m.lineHeight());
            // shown refers into line, so the move has to come after its last use.
            lines_.push_back(std::move(line));
            y += height + spacing;
            ++linesHere;
            lineStart = end;
            firstLine = false;
            if (lineStart >= n) break;
        }
        start = next;
    }
    const bool endsWithBreak = total > 0 && isLineBreak(text.back());
    // An empty text, or one that ends in a break, needs a place for the caret below its last line.
    // No glyph belongs there, so it is kept outside lines_. It is left out when the text itself
    // did not fit.
    if (!full && (total == 0 || endsWithBreak)) {
        const NSParagraphStyle style =
            total > 0 ? string.paragraphStyleAt(total - 1) : NSParagraphStyle::defaultParagraphStyle();
        const CGFloat height = endMetrics.lineHeight();
        if (fits(height) || (nextContainer() && fits(height))) {
            const NSTextContainer& container = *containers_[current];
            const CGFloat width = isFiniteBound(container.size().width) ? container.size().width : 0;
            const CGFloat head =
                std::isfinite(style.firstLineHeadIndent) ? std::max<CGFloat>(0, style.firstLineHeadIndent) : 0;
            // A height above 0 is what tells the queries below that there is an extra line.
            extraLine_ = {head, y, width > 0 ? std::max<CGFloat>(0, width - head) : 2 * container.lineFragmentPadding(),
                          height};
            extraContainer_ = current;
        }
    }
}

// The result points into lines_ and is good until the layout is rebuilt. It is null for an index
// that no line covers, such as the end of the text.
const NSLayoutManager::LineFragment* NSLayoutManager::lineOf(std::int64_t glyphIndex) {
    layout();
    for (const LineFragment& line : lines_) {
        if (NSLocationInRange(glyphIndex, line.range)) return &line;
    }
    return nullptr;
}

// The position just after the line's last glyph is allowed and gives the end of its text; indexes
// further out are clamped to the line.
CGFloat NSLayoutManager::xOf(const LineFragment& line, std::int64_t glyphIndex) const {
    const auto k =
        static_cast<std::size_t>(std::clamp<std::int64_t>(glyphIndex - line.range.location, 0, line.range.length));
    return line.textLeft + line.lead[k];
}

// A container that is not in the chain gets the count, an index that no line carries, so queries
// for it find no lines.
std::size_t NSLayoutManager::indexOf(const NSTextContainer& container) const {
    for (std::size_t i = 0; i < containers_.size(); ++i) {
        if (containers_[i].get() == &container) return i;
    }
    return containers_.size();
}

CGFloat NSLayoutManager::locationXForGlyph(std::int64_t glyphIndex) {
    const LineFragment* line = lineOf(glyphIndex);
    layout();
    // The position after the last laid-out glyph lies in no line's range, so it is read as the end
    // of the last line.
    if (!line && !lines_.empty() && glyphIndex == NSMaxRange(lines_.back().range)) line = &lines_.back();
    return line ? xOf(*line, glyphIndex) : 0;
}

// effectiveRange may be null, and it is left untouched when no line holds the glyph.
CGRect NSLayoutManager::lineFragmentRect(std::int64_t glyphIndex, NSRange* effectiveRange) {
    const LineFragment* line = lineOf(glyphIndex);
    if (!line) return CGRect::zero();
    if (effectiveRange) *effectiveRange = line->range;
    return line->rect;
}

CGRect NSLayoutManager::lineFragmentUsedRect(std::int64_t glyphIndex, NSRange* effectiveRange) {
    const LineFragment* line = lineOf(glyphIndex);
    if (!line) return CGRect::zero();
    if (effectiveRange) *effectiveRange = line->range;
    return line->usedRect;
}

CGRect NSLayoutManager::extraLineFragmentRect() {
    layout();
    return extraLine_;
}

NSTextContainer* NSLayoutManager::extraLineFragmentTextContainer() {
    layout();
    // The height has to be tested first, since extraContainer_ is 0 both when there is no extra
    // line and when the line is in the first container.
    return extraLine_.size.height > 0 ? containers_[extraContainer_].get() : nullptr;
}

NSRange NSLayoutManager::glyphRange(const NSTextContainer& container) {
    layout();
    const std::size_t index = indexOf(container);
    std::int64_t from = -1, to = 0;
    for (const LineFragment& line : lines_) {
        // Keeps track of where the earlier containers stop. If two containers hold a text of 20
        // units, a third one answers {20, 0}.
        if (line.container < index) to = NSMaxRange(line.range);
        if (line.container != index) continue;
        if (from < 0) from = line.range.location;
        to = NSMaxRange(line.range);
    }
    // A container holding nothing stands where the laid-out text ends.
    return from < 0 ? NSRange{to, 0} : NSRange{from, to - from};
}

NSTextContainer* NSLayoutManager::textContainer(std::int64_t glyphIndex, NSRange* effectiveRange) {
    const LineFragment* line = lineOf(glyphIndex);
    if (!line) return nullptr;
    NSTextContainer* container = containers_[line->container].get();
    // The range reported is that of the whole container, not of the glyph's line.
    if (effectiveRange) *effectiveRange = glyphRange(*container);
    return container;
}

CGRect NSLayoutManager::usedRect(const NSTextContainer& container) {
    layout();
    const std::size_t index = indexOf(container);
    // A null rect adds nothing to a union, while a zero rect would draw the origin into it. It is
    // exchanged for zero at the end if nothing was added.
    CGRect result = CGRect::null();
    for (const LineFragment& line : lines_) {
        if (line.container == index) result = result.unionWith(line.usedRect);
    }
    if (extraLine_.size.height > 0 && extraContainer_ == index) {
        // The extra line holds no text, so it counts with its padding alone and not with its full
        // fragment, which may be as wide as the container.
        const CGFloat padding = container.lineFragmentPadding();
        result =
            result.unionWith(CGRect{extraLine_.origin.x, extraLine_.origin.y, 2 * padding, extraLine_.size.height});
    }
    return result.isNull() ? CGRect::zero() : result;
}

void NSLayoutManager::enumerateLineFragments(NSRange glyphRange,
                                             const std::function<void(CGRect, CGRect, NSRange, bool&)>& block) {
    layout();
    bool stop = false;
    for (const LineFragment& line : lines_) {
        // An empty range intersects nothing, so the second test lets it report the line in which
        // it stands.
        if (NSIntersectionRange(line.range, glyphRange).length == 0 &&
            !NSLocationInRange(glyphRange.location, line.range)) {
            continue;
        }
        block(line.rect, line.usedRect, line.range, stop);
        if (stop) return;
    }
}

// Calls the block with one box for each line of the container that the range touches. With a
// selection at NSNotFound the boxes stay tight around the glyphs; otherwise they stretch to the
// fragment's sides where the selection continues from or into a neighbouring line. An empty range
// gives a caret box of width 0.
void NSLayoutManager::enumerateEnclosingRects(NSRange glyphRange, NSRange selectedGlyphRange,
                                              const NSTextContainer& container,
                                              const std::function<void(CGRect, bool&)>& block) {
    layout();
    const std::size_t index = indexOf(container);
    const std::u16string& text = storage_ ? storage_->attributedString().utf16() : std::u16string();
    const bool selected = selectedGlyphRange.location != NSNotFound;
    bool stop = false;
    bool any = false;
    const std::int64_t end = NSMaxRange(glyphRange);
    for (const LineFragment& line : lines_) {
        if (line.container != index) continue;
        const std::int64_t from = std::max(glyphRange.location, line.range.location);
        const std::int64_t to = std::min(end, NSMaxRange(line.range));
        const bool caretHere = glyphRange.length == 0 && NSLocationInRange(glyphRange.location, line.range);
        if (from >= to && !caretHere) continue;
        CGFloat minX = xOf(line, from), maxX = minX;
        // In mixed-direction text the first and last glyphs need not be the outermost, and a
        // leading edge may lie on either side, so both edges of each glyph are compared.
        for (std::int64_t g = from; g < to; ++g) {
            const auto k = static_cast<std::size_t>(g - line.range.location);
            minX = std::min({minX, line.textLeft + line.lead[k], line.textLeft + line.trail[k]});
            maxX = std::max({maxX, line.textLeft + line.lead[k], line.textLeft + line.trail[k]});
        }
        if (from == to) minX = maxX = xOf(line, from);
        if (selected && !caretHere) {
            // The line's text, without its break.
            std::int64_t textEnd = NSMaxRange(line.range);
            while (textEnd > line.range.location && isLineBreak(text[static_cast<std::size_t>(textEnd) - 1])) --textEnd;
            // Selecting the break counts as going on. On a line holding "ab" and its break,
            // textEnd is 2: a selection of three units stretches the box to the fragment's edge,
            // one of two ends at the "b".
            const bool goesOn = to >= textEnd && NSMaxRange(selectedGlyphRange) > textEnd;
            const bool cameIn = from == line.range.location && selectedGlyphRange.location < line.range.location;
            // A right-to-left line ends on the left, so the side that is stretched swaps with the
            // direction.
            if (goesOn) (line.rightToLeft ? minX : maxX) = line.rightToLeft ? line.rect.minX() : line.rect.maxX();
            if (cameIn) (line.rightToLeft ? maxX : minX) = line.rightToLeft ? line.rect.maxX() : line.rect.minX();
        }
        any = true;
        block(CGRect{minX, line.rect.origin.y, maxX - minX, line.textHeight}, stop);
        if (stop) return;
    }
    // What goes on from here is an empty range that no line of this container contains.
    if (any || glyphRange.length != 0) return;
    // A caret after the last line: at the end of the last line, or on the extra line.
    if (extraLine_.size.height > 0 && extraContainer_ == index && glyphRange.location >= numberOfGlyphs()) {
        block(CGRect{extraLine_.origin.x + container.lineFragmentPadding(), extraLine_.origin.y, 0,
                     extraLine_.size.height},
              stop);
        return;
    }
    // Also serves a text cut short by full containers: the position just after its last laid-out
    // glyph still gets a caret box.
    if (!lines_.empty() && lines_.back().container == index && glyphRange.location == NSMaxRange(lines_.back().range)) {
        const LineFragment& line = lines_.back();
        block(CGRect{xOf(line, glyphRange.location), line.rect.origin.y, 0, line.textHeight}, stop);
    }
}

// The union of the range's boxes. When the range has no part in the container the result is the
// null rect, not zero, so callers can tell the two apart.
CGRect NSLayoutManager::boundingRect(NSRange glyphRange, const NSTextContainer& container) {
    layout();
    const std::size_t index = indexOf(container);
    CGRect result = CGRect::null();
    enumerateEnclosingRects(glyphRange, container,
                            [&](CGRect rect, bool&) { result = result.isNull() ? rect : result.unionWith(rect); });
    if (result.isNull() && glyphRange.length == 0) {
        // The caret after the last line: at the end of the last line, or on the extra line.
        if (extraLine_.size.height > 0 && extraContainer_ == index && glyphRange.location >= numberOfGlyphs()) {
            return {extraLine_.origin.x + container.lineFragmentPadding(), extraLine_.origin.y, 0,
                    extraLine_.size.height};
        }
        if (!lines_.empty() && lines_.back().container == index &&
            glyphRange.location == NSMaxRange(lines_.back().range)) {
            const LineFragment& line = lines_.back();
            return {xOf(line, glyphRange.location), line.rect.origin.y, 0, line.textHeight};
        }
    }
    return result;
}

// Draws nothing when there is no current graphics context. The rects are filled as given, so they
// must already include the drawing origin.
void NSLayoutManager::fillBackgroundRectArray(const std::vector<CGRect>& rects, NSRange, const NSColor& color) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    context.setFillColor(color.cgColor());
    for (const CGRect& rect : rects) context.fill(rect);
}

// Works run by run: the part of the run inside the range is turned into boxes from all the
// containers, which are filled in one call. Runs whose background is not an NSColor are passed
// over.
void NSLayoutManager::drawBackground(NSRange glyphRange, CGPoint origin) {
    if (!storage_ || containers_.empty()) return;
    layout();
    for (const auto& run : storage_->attributedString().runs()) {
        const auto it = run.attributes.find(NSAttributedString::NSBackgroundColorAttributeName);
        if (it == run.attributes.end()) continue;
        const auto* color = std::get_if<NSColor>(&it->second);
        if (!color) continue;
        const NSRange range = NSIntersectionRange(run.range, glyphRange);
        if (range.length == 0) continue;
        std::vector<CGRect> rects;
        for (const auto& container : containers_) {
            enumerateEnclosingRects(range, *container, [&](CGRect rect, bool&) {
                rect.origin.x += origin.x;
                rect.origin.y += origin.y;
                rects.push_back(rect);
            });
        }
        if (!rects.empty()) fillBackgroundRectArray(rects, range, *color);
    }
}

// Draws what the lines show and not the text itself, so glyphs hidden by truncation are left out.
// A "…" is drawn when the glyph it stands for is in the range.
void NSLayoutManager::drawGlyphs(NSRange glyphRange, CGPoint origin) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics || !storage_) return;
    layout();
    CGContext& context = graphics->cgContext();
    for (const LineFragment& line : lines_) {
        if (NSIntersectionRange(line.range, glyphRange).length == 0) continue;
        const NSTextContainer& container = *containers_[line.container];
        // Clips only narrow, so the state is saved and restored around each line; otherwise one
        // container's clip would carry over to the next one's lines.
        context.saveGState();
        const CGSize size = container.size();
        if (isFiniteBound(size.width) || isFiniteBound(size.height)) {
            // An unbounded side is held to what a bitmap can hold.
            constexpr CGFloat kUnbounded = 1e7;
            context.clip(CGRect{isFiniteBound(size.width) ? origin.x : origin.x - kUnbounded,
                                isFiniteBound(size.height) ? origin.y : origin.y - kUnbounded,
                                isFiniteBound(size.width) ? size.width : 2 * kUnbounded,
                                isFiniteBound(size.height) ? size.height : 2 * kUnbounded});
        }
        const CGFloat baseline = origin.y + line.rect.origin.y + line.baseline;
        const TextEngine::LineLayout& shown = line.shownLayout;
        const auto inRange = [&](std::size_t j) { return NSLocationInRange(line.shownGlyph[j], glyphRange); };
        for (const TextEngine::LinePiece& piece : shown.pieces) {
            // piece.run indexes the attributes in the order in which the layout added the line's
            // runs.
            const NSAttributedString::Attributes& attributes = line.runAttributes[piece.run];
            const NSFont font = fontOf(attributes);
            // The piece's shown units whose glyphs are asked for, in stretches.
            for (std::size_t j = piece.start; j < piece.start + piece.length;) {
                // Units outside the range split a piece, and the stretches between them are drawn
                // separately. A stretch has at least one unit, so j moves forward on each turn.
                if (!inRange(j)) {
                    ++j;
                    continue;
                }
                std::size_t k = j;
                CGFloat left = std::numeric_limits<CGFloat>::max();
                while (k < piece.start + piece.length && inRange(k)) {
                    // The smallest edge is the stretch's left side in either direction, and that
                    // is the point from which it is drawn.
                    left = std::min({left, shown.leading[k], shown.trailing[k]});
                    ++k;
                }
                const CGFloat advance = context.drawText(
                    std::u16string_view(line.shown.data() + j, k - j), font.face(), font.pointSize(),
                    colorOf(attributes), CGPoint{origin.x + line.textLeft + left, baseline}, piece.rightToLeft);
                // Uses the width that drawing returned, so the line is as long as the glyphs just
                // drawn.
                strikeThrough(context, attributes, font, origin.x + line.textLeft + left, advance, baseline);
                j = k;
            }
        }
        context.restoreGState();
    }
}

}  // namespace quillet
