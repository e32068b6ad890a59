// CoreText lines: an attributed text set as one unbroken line by the one text engine, in the
// paragraph's direction (the paragraph style's writing direction at the start, else the first
// strong letter's), with its runs in visual order. Immutable; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/geometry.h"

namespace quillet {

using CFIndex = std::int64_t;

class CTLine {
public:
    explicit CTLine(const NSAttributedString& string);

    // UTF-16 units of the text.
    CFIndex length() const { return static_cast<CFIndex>(rightToLeft_.size()); }
    bool isRightToLeftParagraph() const { return paragraphRightToLeft_; }
    // The advance of the whole line, trailing spaces included.
    CGFloat width() const { return width_; }
    // The largest of the runs' fonts; descent positive, below the baseline.
    CGFloat ascent() const { return ascent_; }
    CGFloat descent() const { return descent_; }
    CGFloat leading() const { return leading_; }

    // The caret's x at a UTF-16 offset (clamped to 0 ... length). Where the offset stands
    // between runs of different directions the caret has two places: the primary one follows
    // the unit whose direction is the paragraph's (the unit after the offset first), the
    // secondary one the other unit. Both are the same inside a run.
    struct Offsets {
        CGFloat primary = 0;
        CGFloat secondary = 0;
    };
    Offsets offsetsForStringIndex(CFIndex index) const;

private:
    bool paragraphRightToLeft_ = false;
    std::vector<bool> rightToLeft_;  // per unit, its run's direction
    std::vector<CGFloat> leadingEdge_;
    std::vector<CGFloat> trailingEdge_;
    CGFloat width_ = 0;
    CGFloat ascent_ = 0;
    CGFloat descent_ = 0;
    CGFloat leading_ = 0;
};

using CTLineRef = std::shared_ptr<const CTLine>;

// Never null. Runs without a font take the attributed string's default font.
CTLineRef CTLineCreateWithAttributedString(const NSAttributedString& string);
// The line's width; each non-null pointer gets that measure. A null line measures 0.
double CTLineGetTypographicBounds(const CTLineRef& line, CGFloat* ascent, CGFloat* descent, CGFloat* leading);
// The primary offset; the secondary one through the pointer when it is not null.
CGFloat CTLineGetOffsetForStringIndex(const CTLineRef& line, CFIndex charIndex, CGFloat* secondaryOffset);

}  // namespace quillet
