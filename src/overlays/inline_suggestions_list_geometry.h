// The inline suggestions list's geometry over numbers: its panel inside the view, corner
// radius, the x that goes at the caret and its intrinsic size. The classic look insets the
// panel by 6 points for its drop shadow; the glass look fills the view.
#pragma once

#include <cstddef>

#include "platform/geometry.h"

namespace quillet {

struct InlineSuggestionsListGeometry {
    static constexpr CGFloat horizontalPadding = 9;
    static constexpr CGFloat verticalPaddingTop = 3;
    static constexpr CGFloat verticalPaddingBottom = 4;
    static constexpr CGFloat rowSpacing = 1;
    static constexpr CGFloat badgeTextSpacing = 5;
    static constexpr CGFloat badgeSize = 14;
    static constexpr CGFloat badgeCornerRadius = 3;
    static constexpr CGFloat maxCornerRadius = 11;
    static constexpr CGFloat shadowBlur = 4;
    static constexpr float shadowOpacity = 0.12F;
    static constexpr CGFloat borderWidth = 0.5;
    static constexpr CGFloat borderOpacity = 0.25;
    static constexpr CGFloat listCursorSpacing = 2;

    static CGFloat shadowInset(bool classic) { return classic ? 6 : 0; }
    // The shadow inset and the horizontal padding: where a row's text starts.
    static CGFloat lead(bool classic) { return shadowInset(classic) + horizontalPadding; }

    static CGRect panelRect(const CGRect& bounds, bool classic);
    // Half the panel's height, at most 11; 0 for a view lower than its insets.
    static CGFloat cornerRadius(const CGRect& bounds, bool classic);

    // From the view's left edge to where the text goes on after the typed prefix.
    static CGFloat textLeadingInset(bool leadingBadgesShown, bool classic, CGFloat maxSeam);
    // The caret's x for right-to-left text: the seam when a prefix is typed, else the text's
    // end.
    static CGFloat caretAnchorOffset(bool rightToLeftWithPrefix, bool classic, CGFloat maxSeam,
                                     CGFloat textLeadingInset, CGFloat textWidth);

    // The font's line height for a row: at least the badge.
    static CGFloat rowLineHeight(CGFloat ascender, CGFloat descender, CGFloat leading);

    struct SizeInput {
        bool hasContent = false;  // suggestions or a correction
        std::size_t rowCount = 0;
        CGFloat textWidth = 0;
        bool hidesBadges = false;
        CGFloat lineHeight = 0;
        bool classic = false;
    };
    // (no metric, 0) without content.
    static CGSize intrinsicSize(const SizeInput& input);
};

}  // namespace quillet
