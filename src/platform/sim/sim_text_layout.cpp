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

SimTextLayout::SimTextLayout(const std::u16string& text, const SimTextLayoutSpec& shape)
    : spec_(shape), textLength_(static_cast<std::int64_t>(text.size())), boxes_(text.size()) {
    const CGFloat width = shape.frame.size.width - shape.insets.left - shape.insets.right;
    auto clusters = clustersOf(text);
    if (!shape.singleLine) markBreakOpportunities(text, clusters);

    // x at the start of every cluster and at the end, on one unbroken line.
    std::vector<CGFloat> x(clusters.size() + 1, 0);
    bool measured = false;
    if (shape.font) {
        const FontFace face = FontRegistry::resolve(shape.font->name).value_or(FontRegistry::systemFont());
        const auto metrics = TextEngine::metrics(face, shape.font->size);
        if (metrics && fontAdvances(text, clusters, face, shape.font->size, x)) {
            lineHeight_ = metrics->lineHeight();
            ascent_ = metrics->ascent;
            measured = true;
        }
    }
    // The Grid, also for a font the engine cannot measure.
    if (!measured) {
        CGFloat size = shape.font ? shape.font->size : shape.fontSize;
        // A scripted size of nothing would make lines of no height, and no count of them fits.
        if (!(size > 0) || !std::isfinite(size)) size = 13;
        const CGFloat cell = 0.6 * size;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const bool secondCell = shape.terminalCells && i > 0 && clusters[i - 1].cells == 2 &&
                                    text[static_cast<std::size_t>(clusters[i].start)] == u'\0';
            x[i + 1] = x[i] + (secondCell ? 0 : clusters[i].cells) * cell;
        }
        lineHeight_ = 1.25 * size;
        ascent_ = 0.8 * size;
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
        if (shape.singleLine) continue;
        if (c.breakBefore && i > lineFirst) lastBreak = i;
        // What moved may still not fit with this cluster: then it breaks again.
        while (!shape.terminalCells && i > lineFirst && !c.hangs && !c.hardBreak &&
               x[i + 1] - x[lineFirst] > width + 1e-9) {
            const std::size_t breakAt = lastBreak > lineFirst ? lastBreak : i;
            startLine(breakAt);
            for (std::size_t j = breakAt + 1; j <= i; ++j) {
                if (clusters[j].breakBefore) lastBreak = j;
            }
        }
        if (c.hardBreak) startLine(i + 1);
    }
    firsts.push_back(lineFirst);

    const auto startOf = [&](std::size_t cluster) {
        return cluster < clusters.size() ? clusters[cluster].start : textLength_;
    };
    for (std::size_t l = 0; l < firsts.size(); ++l) {
        const std::int64_t start = startOf(firsts[l]);
        const std::int64_t stop = l + 1 < firsts.size() ? startOf(firsts[l + 1]) : textLength_;
        lines_.push_back(Line{start, stop - start});
        const std::size_t end = l + 1 < firsts.size() ? firsts[l + 1] : clusters.size();
        const CGFloat top = lineTop(static_cast<std::int64_t>(l));
        const CGFloat left = shape.frame.origin.x + shape.insets.left - x[firsts[l]];
        for (std::size_t i = firsts[l]; i < end; ++i) {
            const CGRect box(left + x[i], top, x[i + 1] - x[i], lineHeight());
            for (std::int64_t u = 0; u < clusters[i].length; ++u) {
                boxes_[static_cast<std::size_t>(clusters[i].start + u)] = box;
            }
        }
    }
}

CGFloat SimTextLayout::lineTop(std::int64_t line) const {
    return spec_.frame.origin.y + spec_.insets.top + static_cast<CGFloat>(line - spec_.firstVisibleLine) * lineHeight();
}

CGRect SimTextLayout::unitBox(std::int64_t offset) const {
    if (offset < 0 || offset >= textLength_) return CGRect();
    return boxes_[static_cast<std::size_t>(offset)];
}

std::int64_t SimTextLayout::lineForIndex(std::int64_t offset) const {
    for (std::size_t l = 0; l < lines_.size(); ++l) {
        if (offset < lines_[l].start + lines_[l].length) return static_cast<std::int64_t>(l);
    }
    return static_cast<std::int64_t>(lines_.size()) - 1;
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
