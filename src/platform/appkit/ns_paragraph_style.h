// NSParagraphStyle: how a paragraph's lines are placed, as a value carried by the
// "NSParagraphStyle" attribute. The mutable form is the same value: copy it and set fields.
// Raw values are the platform's.
#pragma once

#include "platform/geometry.h"

namespace quillet {

enum class NSTextAlignment { left = 0, center = 1, right = 2, justified = 3, natural = 4 };

enum class NSLineBreakMode {
    byWordWrapping = 0,
    byCharWrapping = 1,
    byClipping = 2,
    byTruncatingHead = 3,
    byTruncatingTail = 4,
    byTruncatingMiddle = 5
};

enum class NSWritingDirection { natural = -1, leftToRight = 0, rightToLeft = 1 };

struct NSParagraphStyle {
    NSTextAlignment alignment = NSTextAlignment::natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byWordWrapping;
    // Added below every line.
    CGFloat lineSpacing = 0;
    // Added after the paragraph's last line.
    CGFloat paragraphSpacing = 0;
    // 0: the font's own line height.
    CGFloat lineHeightMultiple = 0;
    // 0: no bound.
    CGFloat minimumLineHeight = 0;
    CGFloat maximumLineHeight = 0;
    // From the leading edge of the container: the first line, the others.
    CGFloat firstLineHeadIndent = 0;
    CGFloat headIndent = 0;
    // Positive: from the leading edge; zero or negative: from the trailing edge.
    CGFloat tailIndent = 0;
    NSWritingDirection baseWritingDirection = NSWritingDirection::natural;
    bool allowsDefaultTighteningForTruncation = false;

    static const NSParagraphStyle& defaultParagraphStyle() {
        static const NSParagraphStyle style;
        return style;
    }

    friend bool operator==(const NSParagraphStyle&, const NSParagraphStyle&) = default;
};

using NSMutableParagraphStyle = NSParagraphStyle;

}  // namespace quillet
