#include "platform/sim/sim_text_layout.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

#include "foundation/text/unicode.h"

namespace quillet::sim {

using namespace unicode;

namespace {
// Cells of one grapheme cluster, by its first scalar.
int cellsOf(std::u32string_view cluster) {
    if (cluster.empty()) return 0;
    const UChar32 c = static_cast<UChar32>(cluster.front());
    if (c == U'\t') return 4;
    if (c == U'\n') return 0;
    const auto category = u_charType(c);
    if (category == U_FORMAT_CHAR || category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) return 0;
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 2 : 1;
}

struct Cluster {
    std::int64_t start;   // UTF-16
    std::int64_t length;  // UTF-16 units
    int cells;
    bool lineFeed;
    bool space;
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
        const bool lineFeed = !scalars.empty() && (scalars.back() == U'\n');
        const bool space = scalars.size() == 1 && scalars.front() == U' ';
        out.push_back(Cluster{offset, units, cellsOf(scalars), lineFeed, space});
        offset += units;
    }
    return out;
}
}  // namespace

SimTextLayout::SimTextLayout(const std::u16string& text, const SimTextLayoutSpec& spec)
    : spec_(spec), textLength_(static_cast<std::int64_t>(text.size())), boxes_(text.size()) {
    const CGFloat cell = 0.6 * spec.fontSize;
    const CGFloat width = spec.frame.size.width - spec.insets.left - spec.insets.right;
    const auto clusters = clustersOf(text);

    // Lines first: wrap after the last space that fits, else before the cluster that does not.
    std::size_t lineFirst = 0;
    CGFloat x = 0;
    std::optional<std::size_t> lastSpace;
    auto endLine = [&](std::size_t end) {
        const std::int64_t start = lineFirst < clusters.size() ? clusters[lineFirst].start : textLength_;
        const std::int64_t stop = end < clusters.size() ? clusters[end].start : textLength_;
        lines_.push_back(Line{start, stop - start});
        lineFirst = end;
        x = 0;
        lastSpace.reset();
    };
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const auto& c = clusters[i];
        const CGFloat advance = c.cells * cell;
        if (!spec.singleLine && x + advance > width + 1e-9 && i > lineFirst && !c.lineFeed && !c.space) {
            const std::size_t breakAt = lastSpace ? *lastSpace + 1 : i;
            endLine(breakAt);
            for (std::size_t j = breakAt; j < i; ++j) x += clusters[j].cells * cell;
        }
        if (c.space) lastSpace = i;
        x += advance;
        if (c.lineFeed && !spec.singleLine) endLine(i + 1);
    }
    endLine(clusters.size());

    // Boxes from the lines.
    for (std::size_t l = 0; l < lines_.size(); ++l) {
        CGFloat left = spec.frame.origin.x + spec.insets.left;
        const CGFloat top = lineTop(static_cast<std::int64_t>(l));
        for (const auto& c : clusters) {
            if (c.start < lines_[l].start || c.start >= lines_[l].start + lines_[l].length) continue;
            const CGRect box(left, top, c.cells * cell, lineHeight());
            for (std::int64_t u = 0; u < c.length; ++u) boxes_[static_cast<std::size_t>(c.start + u)] = box;
            left += c.cells * cell;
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
