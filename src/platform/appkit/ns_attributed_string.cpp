/*
 * Keeps attributed text as a std::string, a UTF-16 copy of it and a sorted list of attribute runs
 * whose ranges count UTF-16 units. Lookups find a run by binary search, which needs the runs to
 * cover the text in order without gaps. Attribute edits clamp their range, split runs at its two
 * ends, change the runs between and merge equal neighbours again. Drawing at a point and size()
 * break the text at hard line breaks and lay out each line with the text engine. Drawing in a
 * rectangle and boundingRect() go through a temporary text storage and layout manager instead.
 */
#include "platform/appkit/ns_attributed_string.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "foundation/text/unicode.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {

NSAttributedString::NSAttributedString(std::string string, Attributes attributes) { append(string, attributes); }

NSAttributedString NSAttributedString::fromUtf16(std::u16string text, Attributes attributes) {
    NSAttributedString s;
    s.string_ = unicode::fromUtf16(text);
    // Moved only after the conversion above has read it; the run below then takes its length from
    // the stored text.
    s.utf16_ = std::move(text);
    // Empty text gets no run, so the list never starts with one of zero length.
    if (!s.utf16_.empty()) s.runs_.push_back({{0, s.length()}, std::move(attributes)});
    return s;
}

// Finds the first run that starts after the index and steps back one. With runs starting at 0, 4
// and 9, index 4 stops at the run at 9 and yields the one at 4. An index outside the text,
// including one equal to its length, gives null.
const NSAttributedString::Run* NSAttributedString::runAt(std::int64_t index) const {
    if (index < 0 || index >= length()) return nullptr;
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                                     [](std::int64_t i, const Run& run) { return i < run.range.location; });
    if (it == runs_.begin()) return nullptr;
    return &*(it - 1);
}

NSAttributedString::Attributes NSAttributedString::attributesAt(std::int64_t location) const {
    const Run* run = runAt(location);
    return run ? run->attributes : Attributes{};
}

// Outside the text the result is empty and effectiveRange is left as the caller set it, so it must
// not be read without checking the index first.
NSAttributedString::Attributes NSAttributedString::attributes(std::int64_t index, NSRange* effectiveRange) const {
    const Run* run = runAt(index);
    if (!run) return {};
    if (effectiveRange) *effectiveRange = run->range;
    return run->attributes;
}

// The range reported is that of the whole run, even when the run lacks the attribute. It can be
// shorter than the stretch over which this one attribute stays the same, because a change in
// another attribute also starts a new run. The pointer returned leads into the run's own
// attributes, so an edit of the string can invalidate it.
const NSAttributedString::Value* NSAttributedString::attribute(std::string_view name, std::int64_t index,
                                                               NSRange* effectiveRange) const {
    const Run* run = runAt(index);
    if (!run) return nullptr;
    if (effectiveRange) *effectiveRange = run->range;
    const auto it = run->attributes.find(name);
    return it == run->attributes.end() ? nullptr : &it->second;
}

// Widens the range over neighbouring runs that hold this attribute alike, then cuts it to inRange.
// With a font over 0 to 6 and a colour over 2 to 4 there are three runs, yet asking for the font
// at 3 within {1, 4} reports {1, 4}.
const NSAttributedString::Value* NSAttributedString::attribute(std::string_view name, std::int64_t index,
                                                               NSRange* longestEffectiveRange, NSRange inRange) const {
    const NSRange within = clamp(inRange);
    if (index < within.location || index >= within.location + within.length) return nullptr;
    const Run* run = runAt(index);
    if (!run) return nullptr;
    const auto valueOf = [&](const Run& r) {
        const auto it = r.attributes.find(name);
        return it == r.attributes.end() ? nullptr : &it->second;
    };
    const Value* value = valueOf(*run);
    if (longestEffectiveRange) {
        // Two runs that both lack the attribute count as alike, so a stretch without it is widened
        // too.
        const auto same = [&](const Run& r) {
            const Value* other = valueOf(r);
            return (!value && !other) || (value && other && *value == *other);
        };
        const auto at = static_cast<std::size_t>(run - runs_.data());
        std::size_t first = at, last = at;
        // A run is taken in only if it reaches into the allowed range, which ends the walk early
        // on long texts.
        while (first > 0 && runs_[first - 1].range.location + runs_[first - 1].range.length > within.location &&
               same(runs_[first - 1])) {
            --first;
        }
        while (last + 1 < runs_.size() && runs_[last + 1].range.location < within.location + within.length &&
               same(runs_[last + 1])) {
            ++last;
        }
        const std::int64_t start = std::max(runs_[first].range.location, within.location);
        const std::int64_t end =
            std::min(runs_[last].range.location + runs_[last].range.length, within.location + within.length);
        *longestEffectiveRange = NSRange{start, end - start};
    }
    return value;
}

// Fits a range to the text, and the edits and substrings rely on the result being valid. In a text
// of 10 units {8, 5} becomes {8, 2}, and a start past the end gives {10, 0}. A negative length
// gives an empty range.
NSRange NSAttributedString::clamp(NSRange range) const {
    const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, length());
    // Compares the length with what is left before adding, so a huge length meaning "to the end"
    // cannot overflow the sum.
    const std::int64_t end = range.length > length() - start ? length() : std::max(start, start + range.length);
    return {start, end - start};
}

std::u16string NSAttributedString::substringWithRange(NSRange range) const {
    const NSRange r = clamp(range);
    return utf16_.substr(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length));
}

NSAttributedString NSAttributedString::attributedSubstring(NSRange range) const {
    const NSRange r = clamp(range);
    NSAttributedString result;
    result.utf16_ = utf16_.substr(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length));
    result.string_ = unicode::fromUtf16(result.utf16_);
    for (const Run& run : runs_) {
        // A run outside the range gives a zero length and is skipped; the others are cut to it and
        // moved so that the substring starts at 0. Neighbours that differed before still differ,
        // so no merging is needed.
        const NSRange part = NSIntersectionRange(run.range, r);
        if (part.length == 0) continue;
        result.runs_.push_back({{part.location - r.location, part.length}, run.attributes});
    }
    return result;
}

NSParagraphStyle NSAttributedString::paragraphStyleAt(std::int64_t index) const {
    if (const Value* value = attribute(NSParagraphStyleAttributeName, index)) {
        // A value of another type under this name is treated like a missing one and gives the
        // default style.
        if (const auto* style = std::get_if<NSParagraphStyle>(value)) return *style;
    }
    return NSParagraphStyle::defaultParagraphStyle();
}

// Calls the block once for each longest stretch with the same value, passing null where the
// attribute is absent. The block ends the walk by setting its last argument, which is looked at
// before the next stretch begins.
void NSAttributedString::enumerateAttribute(std::string_view name, NSRange range,
                                            const std::function<void(const Value*, NSRange, bool&)>& block) const {
    const NSRange r = clamp(range);
    const std::int64_t end = NSMaxRange(r);
    std::int64_t at = r.location;
    bool stop = false;
    while (at < end && !stop) {
        NSRange run{};
        const Value* value = attribute(name, at, &run);
        // Always lies beyond at, because the run found contains at; this is what makes the loop
        // advance.
        std::int64_t stretchEnd = std::min(end, NSMaxRange(run));
        // Neighbouring runs that differ elsewhere may hold this attribute alike.
        while (stretchEnd < end) {
            NSRange next{};
            const Value* following = attribute(name, stretchEnd, &next);
            const bool same = (!value && !following) || (value && following && *value == *following);
            if (!same) break;
            stretchEnd = std::min(end, NSMaxRange(next));
        }
        block(value, NSRange{at, stretchEnd - at}, stop);
        at = stretchEnd;
    }
}

NSFont NSAttributedString::defaultFont() { return NSFont::systemFont(12); }

namespace {

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }

// A missing font, or a value that is not an NSFont, falls back to the default, so measuring and
// drawing agree on the font for every run.
NSFont fontOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSFontAttributeName);
    if (it != attributes.end()) {
        if (const auto* font = std::get_if<NSFont>(&it->second)) return *font;
    }
    return NSAttributedString::defaultFont();
}

// Accepts either colour type under the same name, and gives opaque black when neither is there.
CGColor colorOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSForegroundColorAttributeName);
    if (it != attributes.end()) {
        if (const auto* color = std::get_if<NSColor>(&it->second)) {
            return CGColor::srgb(color->redComponent(), color->greenComponent(), color->blueComponent(),
                                 color->alphaComponent());
        }
        if (const auto* color = std::get_if<CGColor>(&it->second)) return *color;
    }
    return CGColor::srgb(0, 0, 0, 1);
}

// No value means nothing is filled, which differs from filling with a transparent colour only in
// the drawing calls made.
std::optional<CGColor> backgroundOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSBackgroundColorAttributeName);
    if (it == attributes.end()) return std::nullopt;
    if (const auto* color = std::get_if<NSColor>(&it->second)) return color->cgColor();
    if (const auto* color = std::get_if<CGColor>(&it->second)) return *color;
    return std::nullopt;
}

// One line's part in one run.
struct Piece {
    // Views the string's own UTF-16 text, and the attributes point into its runs, so a piece is
    // valid only while that string stays unchanged.
    std::u16string_view text;
    const NSAttributedString::Attributes* attributes;
};

struct Line {
    std::vector<Piece> pieces;
    // Each piece's background colour, when it has one.
    std::vector<std::optional<CGColor>> backgrounds;
    // Height and ascent are each the largest found, and may come from different fonts. They stay 0
    // when no font of the line yields metrics.
    CGFloat height = 0;
    CGFloat ascent = 0;
};

// The lines between hard breaks ("\r\n" is one; a trailing break starts no line), each with the
// largest line height and ascent of its fonts.
std::vector<Line> linesOf(const std::u16string& text, const std::vector<NSAttributedString::Run>& runs,
                          const NSAttributedString& string) {
    std::vector<Line> lines;
    std::int64_t start = 0;
    const auto end = static_cast<std::int64_t>(text.size());
    const auto measure = [](Line& line, const NSFont& font) {
        if (const auto metrics = TextEngine::metrics(font.face(), font.pointSize())) {
            line.height = std::max(line.height, metrics->lineHeight());
            line.ascent = std::max(line.ascent, metrics->ascent);
        }
    };
    while (start < end) {
        std::int64_t stop = start;
        while (stop < end && !isLineBreak(text[static_cast<std::size_t>(stop)])) ++stop;
        Line line;
        // An empty line has no pieces to measure, so it takes its height from the font of the
        // break character that ends it.
        if (stop == start) measure(line, fontOf(string.attributesAt(start)));
        for (const auto& run : runs) {
            const std::int64_t from = std::max(start, run.range.location);
            const std::int64_t to = std::min(stop, NSMaxRange(run.range));
            if (from >= to) continue;
            line.pieces.push_back(
                {std::u16string_view(text.data() + from, static_cast<std::size_t>(to - from)), &run.attributes});
            // Pushed together with the piece, including when it is empty, so one index serves both
            // lists in draw.
            line.backgrounds.push_back(backgroundOf(run.attributes));
            measure(line, fontOf(run.attributes));
        }
        lines.push_back(std::move(line));
        // Steps over the second half of a "\r\n". In "a\r\n\nb" the first line stops at 1 and the
        // next starts at 3, where the lone "\n" makes an empty line; "b" is the third.
        if (stop + 1 < end && text[static_cast<std::size_t>(stop)] == u'\r' &&
            text[static_cast<std::size_t>(stop) + 1] == u'\n') {
            ++stop;
        }
        start = stop + 1;
    }
    return lines;
}

}  // namespace

namespace {

// A line's pieces in visual order, as the text engine sets a line of several runs in the
// direction of its first strong letter; none when nothing of it can be measured.
std::optional<TextEngine::LineLayout> visualLine(const Line& line, std::u16string& text) {
    // The buffer is the caller's because the pieces returned give positions in it; draw cuts its
    // text from there. Each call overwrites it, so a layout must be used up before the next line
    // is laid out.
    text.clear();
    std::vector<TextEngine::LineRun> runs;
    for (const Piece& piece : line.pieces) {
        const NSFont font = fontOf(*piece.attributes);
        // One run per piece in the same order, so that a laid-out piece's run number is also an
        // index into line.pieces and line.backgrounds.
        runs.push_back({piece.text.size(), font.face(), font.pointSize()});
        text += piece.text;
    }
    return TextEngine::layOutLine(text, runs, TextEngine::isRightToLeftParagraph(text));
}

}  // namespace

// The widest line by the sum of the line heights. A line that cannot be laid out adds no width but
// still adds its height, as it does in draw.
CGSize NSAttributedString::size() const {
    CGFloat width = 0, height = 0;
    std::u16string text;
    for (const Line& line : linesOf(utf16_, runs_, *this)) {
        if (const auto laidOut = visualLine(line, text)) width = std::max(width, laidOut->width);
        height += line.height;
    }
    return CGSize{width, height};
}

void NSAttributedString::draw(CGPoint point) const {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const std::vector<Line> lines = linesOf(utf16_, runs_, *this);
    CGFloat total = 0;
    for (const Line& line : lines) total += line.height;
    // Down from the box's top edge, whichever way y runs.
    const bool flipped = graphics->isFlipped();
    // In an unflipped context y grows upwards, so the top edge is the point plus the full height.
    // Two lines of height 15 drawn at y 100 start at 130 and then 115, ending at 100.
    CGFloat top = flipped ? point.y : point.y + total;
    std::u16string text;
    for (const Line& line : lines) {
        const CGFloat baseline = flipped ? top + line.ascent : top - line.ascent;
        if (const auto laidOut = visualLine(line, text)) {
            // The backgrounds of the whole line go first; filling piece by piece could paint over
            // glyphs that reach into the next piece.
            for (const TextEngine::LinePiece& piece : laidOut->pieces) {
                if (const auto& background = line.backgrounds[piece.run]) {
                    context.setFillColor(*background);
                    context.fill(
                        CGRect{point.x + piece.x, flipped ? top : top - line.height, piece.width, line.height});
                }
            }
            for (const TextEngine::LinePiece& piece : laidOut->pieces) {
                const NSAttributedString::Attributes& attributes = *line.pieces[piece.run].attributes;
                const NSFont font = fontOf(attributes);
                context.drawText(std::u16string_view(text).substr(piece.start, piece.length), font.face(),
                                 font.pointSize(), colorOf(attributes), CGPoint{point.x + piece.x, baseline},
                                 piece.rightToLeft);
            }
        }
        top = flipped ? top + line.height : top - line.height;
    }
}

namespace {

// The text system for one drawing or measuring call: a copy of the string in a storage, a manager
// and one container of the given size. It is built anew on each call and holds nothing between
// calls.
struct Layout {
    NSTextStorage storage;
    std::shared_ptr<NSLayoutManager> manager = std::make_shared<NSLayoutManager>();
    std::shared_ptr<NSTextContainer> container;

    Layout(const NSAttributedString& string, CGSize size) : container(std::make_shared<NSTextContainer>(size)) {
        // Padding would indent the text from the rectangle's edges and take width from each line.
        container->setLineFragmentPadding(0);
        storage.setAttributedString(string);
        storage.addLayoutManager(manager);
        manager->addTextContainer(container);
    }
};

}  // namespace

void NSAttributedString::draw(CGRect rect) const {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics || utf16_.empty()) return;
    // Writing the size test as a negated comparison also turns away NaN, although the finite
    // checks already do.
    if (!std::isfinite(rect.minX()) || !std::isfinite(rect.minY()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0)) {
        return;
    }
    Layout layout(*this, CGSize{rect.width(), rect.height()});
    CGContext& context = graphics->cgContext();
    // The flip below changes the context's transform, so the state is saved here and restored
    // after the last glyphs.
    context.saveGState();
    CGPoint origin{rect.minX(), rect.minY()};
    if (!graphics->isFlipped()) {
        // The layout runs down from the top edge.
        context.translateBy(rect.minX(), rect.maxY());
        // After this, layout y 0 falls on the rectangle's top edge and y equal to its height on
        // the bottom edge. The origin becomes zero because the translation already contains the
        // rectangle's position.
        context.scaleBy(1, -1);
        origin = CGPoint{0, 0};
    }
    const NSRange glyphs = layout.manager->glyphRange(*layout.container);
    // Must come before the glyphs, which it would otherwise cover.
    layout.manager->drawBackground(glyphs, origin);
    layout.manager->drawGlyphs(glyphs, origin);
    context.restoreGState();
}

CGRect NSAttributedString::boundingRect(CGSize size) const {
    // Infinite, NaN, zero and negative extents all reach the container as 0.
    const auto bound = [](CGFloat v) { return std::isfinite(v) && v > 0 ? v : 0; };
    Layout layout(*this, CGSize{bound(size.width), bound(size.height)});
    if (utf16_.empty()) return CGRect::zero();
    return layout.manager->usedRect(*layout.container);
}

void NSAttributedString::append(const std::string& text, const Attributes& attributes) {
    const std::u16string added = unicode::toUtf16(text);
    if (added.empty()) return;
    const std::int64_t start = length();
    string_ += text;
    utf16_ += added;
    // Equal attributes lengthen the last run instead of starting another, which keeps neighbouring
    // runs different without a full merge.
    if (!runs_.empty() && runs_.back().attributes == attributes) {
        runs_.back().range.length += static_cast<std::int64_t>(added.size());
    } else {
        runs_.push_back({{start, static_cast<std::int64_t>(added.size())}, attributes});
    }
}

void NSAttributedString::append(const NSAttributedString& other) {
    // Taken before the text grows: the other string's runs count from its own start and have to
    // move by the old length.
    const std::int64_t shift = length();
    string_ += other.string_;
    utf16_ += other.utf16_;
    for (Run run : other.runs_) {
        run.range.location += shift;
        runs_.push_back(std::move(run));
    }
    coalesce();
}

// Makes run boundaries at both ends of the range and returns the indexes of the first run inside
// it and the first one after it. One run over 0 to 10 split for {3, 4} becomes 0 to 3, 3 to 7 and
// 7 to 10, with the result {1, 2}. The caller is expected to pass a clamped range and to coalesce
// afterwards.
std::pair<std::size_t, std::size_t> NSAttributedString::split(NSRange range) {
    const auto splitAt = [&](std::int64_t offset) {
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            const NSRange r = runs_[i].range;
            if (offset == r.location) return i;
            if (offset < NSMaxRange(r)) {
                Run tail{{offset, NSMaxRange(r) - offset}, runs_[i].attributes};
                runs_[i].range.length = offset - r.location;
                runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
                return i + 1;
            }
        }
        return runs_.size();
    };
    // The lower end goes first: the second split can only insert after this index, so it stays
    // right.
    const std::size_t first = splitAt(range.location);
    const std::size_t last = splitAt(NSMaxRange(range));
    return {first, last};
}

// Drops empty runs and joins neighbours with equal attributes. Joining only adds up lengths, so
// the runs must already be in order and touch each other.
void NSAttributedString::coalesce() {
    std::vector<Run> merged;
    for (Run& run : runs_) {
        if (run.range.length <= 0) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().range.length += run.range.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

void NSAttributedString::addAttribute(const std::string& name, const Value& value, NSRange range) {
    const NSRange r = clamp(range);
    if (r.length == 0) return;
    const auto [first, last] = split(r);
    // Replaces this name's value in each run of the range and leaves the other attributes alone,
    // unlike setAttributes, which replaces the whole set.
    for (std::size_t i = first; i < last; ++i) runs_[i].attributes.insert_or_assign(name, value);
    coalesce();
}

void NSAttributedString::setAttributes(const Attributes& attributes, NSRange range) {
    const NSRange r = clamp(range);
    if (r.length == 0) return;
    const auto [first, last] = split(r);
    for (std::size_t i = first; i < last; ++i) runs_[i].attributes = attributes;
    coalesce();
}

// Converts the whole text again, because UTF-16 offsets do not give positions in string_.
void NSAttributedString::rebuildString() { string_ = unicode::fromUtf16(utf16_); }

namespace {

// The second unit of a surrogate pair: U+1F600 is stored as D83D DE00, and DE00 is the one matched
// here.
bool isTrailSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Plain text takes on the attributes of the first character replaced. An insertion takes those of
// the character before it, or at the very start those of the first character, which are empty in
// an empty text.
void NSAttributedString::replaceCharacters(NSRange range, const std::string& text) {
    NSRange r = clamp(range);
    Attributes attributes;
    if (r.length > 0) {
        attributes = attributesAt(r.location);
    } else if (r.location > 0) {
        attributes = attributesAt(r.location - 1);
    } else {
        attributes = attributesAt(0);
    }
    replaceCharacters(r, NSAttributedString(text, attributes));
}

void NSAttributedString::replaceCharacters(NSRange range, const NSAttributedString& other) {
    NSRange r = clamp(range);
    // Never leave half a surrogate pair behind.
    const auto unit = [&](std::int64_t i) { return utf16_[static_cast<std::size_t>(i)]; };
    // The range starts inside a pair. With "a" followed by U+1F600, {2, 1} becomes {1, 2}, while
    // an insertion at 2 moves to {1, 0}.
    if (r.location > 0 && r.location < length() && isTrailSurrogate(unit(r.location))) {
        // An insertion goes before the pair; a replacement takes the whole pair.
        --r.location;
        if (r.length > 0) ++r.length;
    }
    // The range ends inside a pair, so it grows by one: {1, 1} in the same text becomes {1, 2}.
    if (NSMaxRange(r) > 0 && NSMaxRange(r) < length() && isTrailSurrogate(unit(NSMaxRange(r))) &&
        !isTrailSurrogate(unit(NSMaxRange(r) - 1))) {
        ++r.length;
    }
    const std::int64_t added = other.length();
    // How far the text behind the range moves; negative when the replacement is shorter.
    const std::int64_t shift = added - r.length;
    // Built apart in three passes, before, inserted and after, so the runs come out in order.
    // Putting 5 units in place of {2, 3} in a single run of 10 gives {0, 2}, {2, 5} and {7, 5}.
    std::vector<Run> runs;
    for (const Run& run : runs_) {
        // The part before the range and the part after it, moved by the change in length.
        if (run.range.location < r.location) {
            runs.push_back({{run.range.location, std::min(NSMaxRange(run.range), r.location) - run.range.location},
                            run.attributes});
        }
    }
    for (const Run& run : other.runs_)
        runs.push_back({{run.range.location + r.location, run.range.length}, run.attributes});
    for (const Run& run : runs_) {
        if (NSMaxRange(run.range) > NSMaxRange(r)) {
            const std::int64_t from = std::max(run.range.location, NSMaxRange(r));
            runs.push_back({{from + shift, NSMaxRange(run.range) - from}, run.attributes});
        }
    }
    // The runs above were computed from the old positions, so the text changes only now; string_
    // is then rebuilt from it.
    utf16_.replace(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length), other.utf16_);
    rebuildString();
    runs_ = std::move(runs);
    coalesce();
}

void NSAttributedString::removeAttribute(std::string_view name, NSRange range) {
    const NSRange r = clamp(range);
    if (r.length == 0) return;
    const auto [first, last] = split(r);
    for (std::size_t i = first; i < last; ++i) {
        if (const auto it = runs_[i].attributes.find(name); it != runs_[i].attributes.end()) {
            runs_[i].attributes.erase(it);
        }
    }
    // Runs that differed only in the removed attribute are equal now and become one.
    coalesce();
}

}  // namespace quillet
