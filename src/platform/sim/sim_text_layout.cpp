#include "platform/sim/sim_text_layout.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/text/unicode.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet::sim {

using namespace unicode;

namespace {
// A mandatory break follows these (line-break classes BK, CR, LF, NL).
bool isHardBreak(UChar32 c) {
    const auto lb = u_getIntPropertyValue(c, UCHAR_LINE_BREAK);
    return lb == U_LB_MANDATORY_BREAK || lb == U_LB_CARRIAGE_RETURN || lb == U_LB_LINE_FEED || lb == U_LB_NEXT_LINE;
}

// Cells of one grapheme cluster, by its first scalar.
int cellsOf(std::u32string_view cluster) {
    if (cluster.empty()) return 0;
    const UChar32 c = static_cast<UChar32>(cluster.front());
    if (c == U'\t') return 4;
    if (isHardBreak(c)) return 0;
    const auto category = u_charType(c);
    if (category == U_FORMAT_CHAR || category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) return 0;
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 2 : 1;
}

struct Cluster {
    std::int64_t start;   // UTF-16
    std::int64_t length;  // UTF-16 units
    int cells;
    bool hardBreak;            // a line ends after it
    bool hangs;                // spaces may stand past the line's end
    bool breakBefore = false;  // a line may start here
};

std::vector<Cluster> clustersOf(const std::u16string& text) {
    const std::string utf8 = fromUtf16(text);
    const auto bounds = graphemeBoundaries(utf8);
    std::vector<Cluster> out;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view piece(utf8.data() + bounds[i], bounds[i + 1] - bounds[i]);
        const auto scalars = toScalars(piece);
        const auto units = static_cast<std::int64_t>(utf16Length(piece));
        const bool hard = !scalars.empty() && isHardBreak(static_cast<UChar32>(scalars.back()));
        const bool hangs = !scalars.empty() &&
                           u_getIntPropertyValue(static_cast<UChar32>(scalars.front()), UCHAR_LINE_BREAK) == U_LB_SPACE;
        out.push_back(Cluster{offset, units, cellsOf(scalars), hard, hangs});
        offset += units;
    }
    return out;
}

icu::BreakIterator* lineBreaker() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// Marks the clusters a line may start at, by the Unicode line-break rules. The text is the
// UTF-16 the clusters were cut from (grapheme clusters in the UTF-8 copy keep their UTF-16
// offsets, lone surrogates counting one unit each).
void markBreakOpportunities(const std::u16string& text, std::vector<Cluster>& clusters) {
    icu::BreakIterator* breaker = lineBreaker();
    if (!breaker || clusters.empty()) return;
    // The UTF-8 copy turned lone surrogates into U+FFFD, one unit as well: the offsets agree.
    const std::u16string repaired = toUtf16(fromUtf16(text));
    breaker->setText(icu::UnicodeString(false, repaired.data(), static_cast<int32_t>(repaired.size())));
    std::size_t c = 0;
    for (int32_t b = breaker->following(0); b != icu::BreakIterator::DONE; b = breaker->next()) {
        while (c < clusters.size() && clusters[c].start < b) ++c;
        if (c < clusters.size() && clusters[c].start == b) clusters[c].breakBefore = true;
    }
}

// x at the start of every cluster and at the end, on one unbroken line, in the font: each
// stretch between mandatory breaks measured whole (so that kerning and shaping count), the
// breaks themselves taking no room. False when the engine cannot measure.
bool fontAdvances(const std::u16string& text, const std::vector<Cluster>& clusters, const FontFace& face, CGFloat size,
                  std::vector<CGFloat>& x) {
    std::size_t first = 0;
    while (first < clusters.size()) {
        std::size_t end = first;
        while (end < clusters.size() && !clusters[end].hardBreak) ++end;
        if (end == first) {  // a mandatory break right after another
            x[end + 1] = x[end];
            first = end + 1;
            continue;
        }
        const std::int64_t from = clusters[first].start;
        const std::int64_t to = end < clusters.size() ? clusters[end].start : static_cast<std::int64_t>(text.size());
        const auto offsets = TextEngine::offsets(
            std::u16string_view(text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)), face,
            size);
        if (!offsets) return false;
        for (std::size_t i = first; i < end; ++i) {
            const auto stop = static_cast<std::size_t>((i + 1 < clusters.size() ? clusters[i + 1].start : to) - from);
            x[i + 1] = x[first] + std::max((*offsets)[stop], x[i] - x[first]);
        }
        if (end < clusters.size()) x[end + 1] = x[end];
        first = end + 1;
    }
    return true;
}
}  // namespace

namespace {

// Where each paragraph ends: after every mandatory break (a CR LF pair is one), and at the
// end of the text, so that a text ending in a break has an empty last paragraph. These units
// are grapheme clusters of their own, so no cluster spans two paragraphs. A single-line
// field is one paragraph.
std::vector<std::int64_t> paragraphEnds(std::u16string_view text, bool singleLine) {
    std::vector<std::int64_t> ends;
    if (!singleLine) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!isHardBreak(text[i])) continue;
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            ends.push_back(static_cast<std::int64_t>(i + 1));
        }
    }
    ends.push_back(static_cast<std::int64_t>(text.size()));
    return ends;
}

std::optional<FontFace> measuredFace(const SimTextLayoutSpec& layout) {
    if (!layout.font) return std::nullopt;
    return FontRegistry::resolve(layout.font->name).value_or(FontRegistry::systemFont());
}

}  // namespace

// One paragraph laid out from its own start: offsets relative to it, x along one unbroken
// line from its first cluster.
struct SimTextLayout::Paragraph {
    std::int64_t length = 0;
    std::vector<std::uint32_t> clusterStarts;  // UTF-16 offset of each grapheme cluster
    std::vector<CGFloat> x;                    // at each cluster's start, and after the last
    std::vector<std::int64_t> lineStarts;      // UTF-16 offset of each line; the first is 0
    std::vector<CGFloat> lineX;                // x at each line's first cluster
};

SimTextLayout::SimTextLayout(const std::u16string& text, const SimTextLayoutSpec& shape)
    : spec_(shape), textLength_(static_cast<std::int64_t>(text.size())) {
    if (const auto face = measuredFace(shape)) {
        if (const auto metrics = TextEngine::metrics(*face, shape.font->size)) {
            measured_ = true;
            lineHeight_ = metrics->lineHeight();
            ascent_ = metrics->ascent;
        }
    }
    // The Grid, also for a font the engine cannot measure.
    if (!measured_ || !layOutAll(text)) {
        measured_ = false;
        CGFloat size = shape.font ? shape.font->size : shape.fontSize;
        // A scripted size of nothing would make lines of no height, and no count of them fits.
        if (!(size > 0) || !std::isfinite(size)) size = 13;
        cell_ = 0.6 * size;
        lineHeight_ = 1.25 * size;
        ascent_ = 0.8 * size;
        layOutAll(text);
    }
    index();
}

bool SimTextLayout::layOutAll(const std::u16string& text) {
    paragraphs_.clear();
    std::int64_t start = 0;
    for (const std::int64_t end : paragraphEnds(text, spec_.singleLine)) {
        auto paragraph = layOutParagraph(
            std::u16string_view(text).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        if (!paragraph) return false;
        paragraphs_.push_back(std::move(paragraph));
        start = end;
    }
    return true;
}

std::shared_ptr<const SimTextLayout::Paragraph> SimTextLayout::layOutParagraph(std::u16string_view view) {
    const std::u16string text(view);
    unitsLaidOut_ += static_cast<std::int64_t>(text.size());
    const CGFloat width = spec_.frame.size.width - spec_.insets.left - spec_.insets.right;
    auto clusters = clustersOf(text);
    if (!spec_.singleLine) markBreakOpportunities(text, clusters);

    // x at the start of every cluster and at the end, on one unbroken line.
    std::vector<CGFloat> x(clusters.size() + 1, 0);
    if (measured_) {
        if (!fontAdvances(text, clusters, *measuredFace(spec_), spec_.font->size, x)) return nullptr;
    } else {
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const bool secondCell = spec_.terminalCells && i > 0 && clusters[i - 1].cells == 2 &&
                                    text[static_cast<std::size_t>(clusters[i].start)] == u'\0';
            x[i + 1] = x[i] + (secondCell ? 0 : clusters[i].cells) * cell_;
        }
    }

    // Greedy: a line takes clusters while they fit; one that does not moves, with what follows
    // the last break opportunity, to the next line. Without an opportunity the line breaks
    // before it; a line always takes at least one cluster.
    std::vector<std::size_t> firsts;  // the first cluster of each line
    std::size_t lineFirst = 0;
    std::size_t lastBreak = 0;  // none: an opportunity always lies after the line's first cluster
    auto startLine = [&](std::size_t first) {
        firsts.push_back(lineFirst);
        lineFirst = first;
        lastBreak = 0;
    };
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const auto& c = clusters[i];
        if (spec_.singleLine) continue;
        if (c.breakBefore && i > lineFirst) lastBreak = i;
        // What moved may still not fit with this cluster: then it breaks again.
        while (!spec_.terminalCells && i > lineFirst && !c.hangs && !c.hardBreak &&
               x[i + 1] - x[lineFirst] > width + 1e-9) {
            const std::size_t breakAt = lastBreak > lineFirst ? lastBreak : i;
            startLine(breakAt);
            for (std::size_t j = breakAt + 1; j <= i; ++j) {
                if (clusters[j].breakBefore) lastBreak = j;
            }
        }
        if (c.hardBreak) startLine(i + 1);
    }
    // The line after a paragraph's closing break is the next paragraph's first.
    if (!(lineFirst == clusters.size() && !firsts.empty())) firsts.push_back(lineFirst);

    auto out = std::make_shared<Paragraph>();
    out->length = static_cast<std::int64_t>(text.size());
    out->clusterStarts.reserve(clusters.size());
    for (const auto& c : clusters) out->clusterStarts.push_back(static_cast<std::uint32_t>(c.start));
    for (const std::size_t first : firsts) {
        out->lineStarts.push_back(first < clusters.size() ? clusters[first].start : out->length);
        out->lineX.push_back(x[first]);
    }
    out->x = std::move(x);
    return out;
}

// Appends a paragraph's lines, counted from the text's start.
void SimTextLayout::appendLines(const Paragraph& paragraph, std::int64_t start, std::vector<Line>& lines) {
    for (std::size_t l = 0; l < paragraph.lineStarts.size(); ++l) {
        const std::int64_t stop = l + 1 < paragraph.lineStarts.size() ? paragraph.lineStarts[l + 1] : paragraph.length;
        lines.push_back(Line{start + paragraph.lineStarts[l], stop - paragraph.lineStarts[l]});
    }
}

void SimTextLayout::index() {
    paragraphStarts_.resize(paragraphs_.size());
    paragraphFirstLines_.resize(paragraphs_.size());
    lines_.clear();
    std::int64_t start = 0;
    for (std::size_t p = 0; p < paragraphs_.size(); ++p) {
        paragraphStarts_[p] = start;
        paragraphFirstLines_[p] = static_cast<std::int64_t>(lines_.size());
        appendLines(*paragraphs_[p], start, lines_);
        start += paragraphs_[p]->length;
    }
}

void SimTextLayout::edit(const std::u16string& text, std::int64_t location, std::int64_t removed,
                         std::int64_t inserted) {
    const std::int64_t oldLength = textLength_;
    location = std::clamp<std::int64_t>(location, 0, oldLength);
    removed = std::clamp<std::int64_t>(removed, 0, oldLength - location);
    // The paragraphs from the one before the edit's start (a break may join a CR before it)
    // to the one after its end (or a CR inserted at its end may join that one's LF).
    const std::size_t first = paragraphAt(std::max<std::int64_t>(location - 1, 0));
    const std::size_t last = paragraphAt(location + removed);
    const std::int64_t from = paragraphStarts_[first];
    const std::int64_t to = paragraphStarts_[last] + paragraphs_[last]->length + inserted - removed;
    textLength_ = static_cast<std::int64_t>(text.size());

    std::vector<std::shared_ptr<const Paragraph>> redone;
    const std::u16string_view part =
        std::u16string_view(text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    std::int64_t start = 0;
    std::vector<std::int64_t> ends = paragraphEnds(part, spec_.singleLine);
    // The part ends where a paragraph did; its final end is no empty paragraph of its own
    // unless the text ends there.
    if (ends.size() > 1 && ends.back() == ends[ends.size() - 2] && to < textLength_) ends.pop_back();
    for (const std::int64_t end : ends) {
        auto paragraph =
            layOutParagraph(part.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        if (!paragraph) {
            // A paragraph the Font metric cannot measure puts the whole layout in the Grid.
            const std::int64_t laidOut = unitsLaidOut_;
            *this = SimTextLayout(text, spec_);
            unitsLaidOut_ += laidOut;
            return;
        }
        redone.push_back(std::move(paragraph));
        start = end;
    }
    // The paragraphs, their starts, first lines and lines are spliced; those after the edit
    // move by what it added, without being looked at again.
    const auto firstLine = static_cast<std::size_t>(paragraphFirstLines_[first]);
    const std::size_t lastLine =
        last + 1 < paragraphs_.size() ? static_cast<std::size_t>(paragraphFirstLines_[last + 1]) : lines_.size();
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> firstLines;
    std::vector<Line> lines;
    std::int64_t at = from;
    for (const auto& paragraph : redone) {
        starts.push_back(at);
        firstLines.push_back(static_cast<std::int64_t>(firstLine + lines.size()));
        appendLines(*paragraph, at, lines);
        at += paragraph->length;
    }
    const auto splice = [](auto& into, std::size_t begin, std::size_t end, auto& with) {
        into.erase(into.begin() + static_cast<std::ptrdiff_t>(begin), into.begin() + static_cast<std::ptrdiff_t>(end));
        into.insert(into.begin() + static_cast<std::ptrdiff_t>(begin), with.begin(), with.end());
    };
    const std::int64_t shift = inserted - removed;
    const auto lineShift = static_cast<std::int64_t>(lines.size()) - static_cast<std::int64_t>(lastLine - firstLine);
    const std::size_t redoneCount = redone.size();
    splice(paragraphs_, first, last + 1, redone);
    splice(paragraphStarts_, first, last + 1, starts);
    splice(paragraphFirstLines_, first, last + 1, firstLines);
    splice(lines_, firstLine, lastLine, lines);
    for (std::size_t p = first + redoneCount; p < paragraphs_.size(); ++p) {
        paragraphStarts_[p] += shift;
        paragraphFirstLines_[p] += lineShift;
    }
    for (std::size_t l = firstLine + lines.size(); l < lines_.size(); ++l) lines_[l].start += shift;
}

std::size_t SimTextLayout::paragraphAt(std::int64_t offset) const {
    const auto it = std::upper_bound(paragraphStarts_.begin(), paragraphStarts_.end(), offset);
    return it == paragraphStarts_.begin() ? 0 : static_cast<std::size_t>(it - paragraphStarts_.begin()) - 1;
}

CGFloat SimTextLayout::lineTop(std::int64_t line) const {
    return spec_.frame.origin.y + spec_.insets.top + static_cast<CGFloat>(line - spec_.firstVisibleLine) * lineHeight();
}

CGRect SimTextLayout::unitBox(std::int64_t offset) const {
    if (offset < 0 || offset >= textLength_) return CGRect();
    const std::size_t p = paragraphAt(offset);
    const Paragraph& paragraph = *paragraphs_[p];
    const auto relative = static_cast<std::uint32_t>(offset - paragraphStarts_[p]);
    const auto cluster = static_cast<std::size_t>(
        std::upper_bound(paragraph.clusterStarts.begin(), paragraph.clusterStarts.end(), relative) -
        paragraph.clusterStarts.begin() - 1);
    const auto line =
        static_cast<std::size_t>(std::upper_bound(paragraph.lineStarts.begin(), paragraph.lineStarts.end(),
                                                  static_cast<std::int64_t>(paragraph.clusterStarts[cluster])) -
                                 paragraph.lineStarts.begin() - 1);
    const CGFloat left = spec_.frame.origin.x + spec_.insets.left - paragraph.lineX[line];
    return CGRect(left + paragraph.x[cluster], lineTop(paragraphFirstLines_[p] + static_cast<std::int64_t>(line)),
                  paragraph.x[cluster + 1] - paragraph.x[cluster], lineHeight());
}

std::int64_t SimTextLayout::lineForIndex(std::int64_t offset) const {
    const auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                     [](std::int64_t o, const Line& l) { return o < l.start + l.length; });
    if (it == lines_.end()) return static_cast<std::int64_t>(lines_.size()) - 1;
    return static_cast<std::int64_t>(it - lines_.begin());
}

CGRect SimTextLayout::caretRect(std::int64_t offset) const {
    offset = std::clamp<std::int64_t>(offset, 0, textLength_);
    const std::int64_t line = lineForIndex(offset);
    const auto& l = lines_[static_cast<std::size_t>(line)];
    CGFloat x = spec_.frame.origin.x + spec_.insets.left;
    if (offset > l.start) {
        const CGRect before = unitBox(offset - 1);
        x = before.maxX();
    }
    return CGRect(x, lineTop(line), 0, lineHeight());
}

CGRect SimTextLayout::boundsForRange(std::int64_t location, std::int64_t length) const {
    if (length <= 0) return caretRect(location);
    CGRect out = CGRect::null();
    const std::int64_t end = std::min(location + length, textLength_);
    for (std::int64_t i = std::max<std::int64_t>(location, 0); i < end; ++i) out = out.unionWith(unitBox(i));
    return out.isNull() ? caretRect(location) : out;
}

CFRange SimTextLayout::visibleRange() const {
    const CGFloat height = spec_.frame.size.height - spec_.insets.top - spec_.insets.bottom;
    const auto count = std::max<std::int64_t>(1, static_cast<std::int64_t>(height / lineHeight() + 1e-9));
    const std::int64_t first =
        std::clamp<std::int64_t>(spec_.firstVisibleLine, 0, static_cast<std::int64_t>(lines_.size()) - 1);
    const std::int64_t last = std::min<std::int64_t>(first + count, static_cast<std::int64_t>(lines_.size())) - 1;
    const auto& a = lines_[static_cast<std::size_t>(first)];
    const auto& b = lines_[static_cast<std::size_t>(last)];
    return CFRange{a.start, b.start + b.length - a.start};
}

}  // namespace quillet::sim
