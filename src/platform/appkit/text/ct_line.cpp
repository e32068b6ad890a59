/*
 * Lays an attributed string out once, in the constructor, and answers every caret and width
 * question from the stored result. TextEngine gives each UTF-16 unit a leading and a trailing edge
 * and each piece a direction; offsetsForStringIndex picks between the edges of the two units that
 * meet at an offset. The free functions wrap a shared, constant line and turn a null one into
 * zeros.
 */
#include "platform/appkit/text/ct_line.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/text/text_engine.h"

namespace quillet {

namespace {

// A value of another type under the font key is passed over like a missing one, since get_if
// returns null instead of throwing.
NSFont fontOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSFontAttributeName);
    if (it != attributes.end()) {
        if (const auto* font = std::get_if<NSFont>(&it->second)) return *font;
    }
    return NSAttributedString::defaultFont();
}

// Unit 0 is asked for its style only when it exists; empty text and the natural direction are both
// left to the text engine.
bool paragraphIsRightToLeft(const NSAttributedString& string) {
    if (string.length() > 0) {
        switch (string.paragraphStyleAt(0).baseWritingDirection) {
            case NSWritingDirection::leftToRight:
                return false;
            case NSWritingDirection::rightToLeft:
                return true;
            case NSWritingDirection::natural:
                break;
        }
    }
    return TextEngine::isRightToLeftParagraph(string.utf16());
}

}  // namespace

CTLine::CTLine(const NSAttributedString& string) {
    const std::u16string& text = string.utf16();
    paragraphRightToLeft_ = paragraphIsRightToLeft(string);
    // Sized before the early return because length() is this vector's size. Units that no piece
    // covers keep the paragraph's direction.
    rightToLeft_.assign(text.size(), paragraphRightToLeft_);
    leadingEdge_.assign(text.size(), 0);
    trailingEdge_.assign(text.size(), 0);
    if (text.empty()) return;

    std::vector<TextEngine::LineRun> runs;
    for (const NSAttributedString::Run& run : string.runs()) {
        const NSFont font = fontOf(run.attributes);
        runs.push_back({static_cast<std::size_t>(run.range.length), font.face(), font.pointSize()});
        ascent_ = std::max(ascent_, font.ascender());
        descent_ = std::max(descent_, -font.descender());
        leading_ = std::max(leading_, font.leading());
    }
    const auto layout = TextEngine::layOutLine(text, runs, paragraphRightToLeft_);
    // Without a layout the width and all edges stay 0, while the font metrics gathered above
    // remain.
    if (!layout) return;
    width_ = layout->width;
    for (const TextEngine::LinePiece& piece : layout->pieces) {
        for (std::size_t k = piece.start; k < piece.start + piece.length && k < text.size(); ++k) {
            rightToLeft_[k] = piece.rightToLeft;
        }
    }
    // Reads exactly one edge per unit, so the layout must hold at least text.size() entries in
    // both vectors.
    std::copy_n(layout->leading.begin(), text.size(), leadingEdge_.begin());
    std::copy_n(layout->trailing.begin(), text.size(), trailingEdge_.begin());
}

CTLine::Offsets CTLine::offsetsForStringIndex(CFIndex index) const {
    const CFIndex n = length();
    const CFIndex i = std::clamp<CFIndex>(index, 0, n);
    const auto at = [](CFIndex k) { return static_cast<std::size_t>(k); };
    // The line's two ends count as units in the paragraph's direction: its start edge before
    // the text, its end edge after it.
    const bool before = i == 0 ? paragraphRightToLeft_ : rightToLeft_[at(i - 1)];
    const CGFloat beforeEdge = i == 0 ? (paragraphRightToLeft_ ? width_ : 0) : trailingEdge_[at(i - 1)];
    const bool after = i == n ? paragraphRightToLeft_ : rightToLeft_[at(i)];
    const CGFloat afterEdge = i == n ? (paragraphRightToLeft_ ? 0 : width_) : leadingEdge_[at(i)];
    // The unit before wins only when it alone runs the paragraph's way. For "ab" and two Hebrew
    // letters in a left-to-right paragraph, offset 2 gives b's trailing edge as primary and the
    // line's right end, where the Hebrew starts, as secondary. In all other cases the unit after
    // is primary.
    if (after != paragraphRightToLeft_ && before == paragraphRightToLeft_) return {beforeEdge, afterEdge};
    return {afterEdge, beforeEdge};
}

CTLineRef CTLineCreateWithAttributedString(const NSAttributedString& string) {
    return std::make_shared<const CTLine>(string);
}

double CTLineGetTypographicBounds(const CTLineRef& line, CGFloat* ascent, CGFloat* descent, CGFloat* leading) {
    if (ascent) *ascent = line ? line->ascent() : 0;
    if (descent) *descent = line ? line->descent() : 0;
    if (leading) *leading = line ? line->leading() : 0;
    return line ? line->width() : 0;
}

CGFloat CTLineGetOffsetForStringIndex(const CTLineRef& line, CFIndex charIndex, CGFloat* secondaryOffset) {
    const CTLine::Offsets offsets = line ? line->offsetsForStringIndex(charIndex) : CTLine::Offsets{};
    if (secondaryOffset) *secondaryOffset = offsets.secondary;
    return offsets.primary;
}

}  // namespace quillet
