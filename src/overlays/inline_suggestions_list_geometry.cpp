/*
 * Turns view bounds, font metrics and text widths into the list's layout by pure arithmetic, with
 * the look's shadow inset taken off or added on both sides.
 */
#include "overlays/inline_suggestions_list_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/ns_view.h"

namespace quillet {

CGRect InlineSuggestionsListGeometry::panelRect(const CGRect& bounds, bool classic) {
    const CGFloat inset = shadowInset(classic);
    // Clamped at 0: a classic view 10 points wide would otherwise give 10 - 12 = -2.
    return CGRect(inset, inset, std::max<CGFloat>(bounds.width() - 2 * inset, 0),
                  std::max<CGFloat>(bounds.height() - 2 * inset, 0));
}

CGFloat InlineSuggestionsListGeometry::cornerRadius(const CGRect& bounds, bool classic) {
    const CGFloat height = bounds.height() - 2 * shadowInset(classic);
    if (height < 0) return 0;
    // Classic, 30 points high: (30 - 12) / 2 = 9. At 40 points, 14 is cut to 11.
    return std::min<CGFloat>(height / 2, maxCornerRadius);
}

CGFloat InlineSuggestionsListGeometry::textLeadingInset(bool leadingBadgesShown, bool classic, CGFloat maxSeam) {
    return (leadingBadgesShown ? badgeSize + badgeTextSpacing : 0) + lead(classic) + maxSeam;
}

CGFloat InlineSuggestionsListGeometry::caretAnchorOffset(bool rightToLeftWithPrefix, bool classic, CGFloat maxSeam,
                                                         CGFloat textLeadingInset, CGFloat textWidth) {
    if (rightToLeftWithPrefix) return lead(classic) + maxSeam;
    return textLeadingInset + textWidth;
}

CGFloat InlineSuggestionsListGeometry::rowLineHeight(CGFloat ascender, CGFloat descender, CGFloat leading) {
    // Font descenders are usually negative, hence abs(): 11.6, -2.9 and 0 give 14.5, rounded up to
    // 15.
    return std::max<CGFloat>(std::ceil(ascender + std::abs(descender) + leading), badgeSize);
}

CGSize InlineSuggestionsListGeometry::intrinsicSize(const SizeInput& input) {
    if (!input.hasContent) return {NSView::noIntrinsicMetric, 0};
    const auto n = static_cast<CGFloat>(input.rowCount);
    const CGFloat contentWidth = input.textWidth + (input.hidesBadges ? 0 : badgeSize + badgeTextSpacing);
    const CGFloat inset = shadowInset(input.classic);
    // Two classic rows of 15 with badges and text 100 wide: width 100 + 19 + 18 + 12 = 149, height
    // 30 + 1 + 3 + 4 + 12 = 50.
    return {std::ceil(contentWidth + 2 * horizontalPadding + 2 * inset),
            std::ceil(n * input.lineHeight + (n - 1) * rowSpacing + verticalPaddingTop + verticalPaddingBottom +
                      2 * inset)};
}

}  // namespace quillet
