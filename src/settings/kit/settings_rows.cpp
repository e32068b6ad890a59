/*
 * Turns the kit's row, section and page structs into view trees and lays out a section's panel. A
 * page scrolls a column of sections, a section sets its heading line above a panel, and the
 * panel's rows go through DividedVStackLayout. That layout measures first and places second; both
 * passes must add up the same paddings and divider thicknesses, or the rows would not fit the
 * height reported for them.
 */
#include "settings/kit/settings_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {

namespace {

constexpr CGFloat kInset = SettingsMetrics::rowHorizontalPadding;
constexpr CGFloat kVertical = SettingsMetrics::rowVerticalPadding;

}  // namespace

CGSize DividedVStackLayout::sizeThatFits(ProposedViewSize proposal, const std::vector<LayoutSubview>& subviews) const {
    // A proposal narrower than the two 16 pt insets gives the children 0, not a negative width.
    // With no proposed width the children get none either and answer with their own.
    const std::optional<CGFloat> inner =
        proposal.width ? std::optional<CGFloat>(std::max<CGFloat>(*proposal.width - 2 * kInset, 0)) : std::nullopt;
    CGFloat width = 0;
    CGFloat height = 0;
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        const CGSize s = subviews[i].sizeThatFits({inner, std::nullopt});
        width = std::max(width, s.width + 2 * kInset);
        // Two children 16 and 30 high give 16 + 20 + 1 + 30 + 20 = 87: the divider's 1 pt is
        // counted between them, not after the last.
        height += s.height + 2 * kVertical;
        if (i + 1 < subviews.size()) height += dividerThickness;
    }
    // A finite proposal wins over the widest child, so the panel fills its page; an infinite or
    // absent one leaves the widest child plus its insets.
    if (proposal.width && std::isfinite(*proposal.width)) width = *proposal.width;
    return CGSize{width, height};
}

std::vector<LayoutDecoration> DividedVStackLayout::placeSubviews(const CGRect& bounds, ProposedViewSize,
                                                                 const std::vector<LayoutSubview>& subviews) const {
    std::vector<LayoutDecoration> dividers;
    const CGFloat inner = std::max<CGFloat>(bounds.width() - 2 * kInset, 0);
    CGFloat y = bounds.minY();
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        // Measured again at the final inner width, because wrapped text changes its height with
        // the width.
        const CGSize s = subviews[i].sizeThatFits({inner, std::nullopt});
        // Stretched to the full width, content at the leading edge.
        subviews[i].place(CGRect(bounds.minX() + kInset, y + kVertical, inner, s.height));
        y += s.height + 2 * kVertical;
        if (i + 1 < subviews.size()) {
            dividers.push_back({CGRect(bounds.minX() + SettingsMetrics::dividerInset, y,
                                       bounds.width() - SettingsMetrics::dividerInset, dividerThickness),
                                *NSColor::system("separator")});
            y += dividerThickness;
        }
    }
    return dividers;
}

AnyView SettingRow::body(ViewContext&) const {
    AnyView firstLine =
        title ? HStack(VerticalAlignment::center, std::nullopt,
                       {Text::verbatim(*title).font(Font::system(SettingsMetrics::titleFontSize)), Spacer(), control})
              : HStack(VerticalAlignment::center, std::nullopt, {control});
    // The description is read as Markdown, so a caller that inserts an outside name has to pass it
    // through markdownEscaped first. The fixed vertical size lets wrapped text keep its full
    // height.
    AnyView secondLine = description ? Text::localized(*description)
                                           .font(Font::system(SettingsMetrics::descriptionFontSize))
                                           .foregroundStyle(ForegroundStyle::secondary())
                                           .fixedSize(false, true)
                                     : EmptyView();
    return VStack(HorizontalAlignment::leading, SettingsMetrics::titleDescriptionSpacing,
                  {std::move(firstLine), std::move(secondLine)});
}

AnyView ToggleSettingRow::body(ViewContext&) const {
    // The switch's own label is empty and hidden because the row already shows the title.
    return SettingRow{title, description, Toggle("", isOn).controlSize(ControlSize::small).labelsHidden()};
}

AnyView OutlinedSection::body(ViewContext&) const {
    AnyView headingLine = heading ? HStack(VerticalAlignment::center, SettingsMetrics::headingSpacing,
                                           {Text::verbatim(*heading)
                                                .font(Font::system(13, NSFont::Weight::semibold()))
                                                .foregroundStyle(ForegroundStyle::secondary())
                                                .padding(Edge::leading, SettingsMetrics::headingInset),
                                            Spacer(), accessory.padding(Edge::trailing, SettingsMetrics::headingInset)})
                                  : EmptyView();
    const RoundedRectangle panelShape{SettingsMetrics::panelCornerRadius};
    // The order matters: the fill is clipped to the rounded shape first, and the outline and
    // shadow come after the clip, which would otherwise cut them at the panel's edge.
    AnyView panel =
        AnyLayout(std::make_shared<DividedVStackLayout>(), content)
            .background(panelShape.fill(Color(*NSColor::system("controlBackground"))))
            .clipShape(panelShape)
            .overlay(panelShape.stroke(Color(*NSColor::system("separator")), SettingsMetrics::panelOutlineWidth))
            .shadow(NSColor::white(0, 0.05), 2, 0, 1);
    return VStack(HorizontalAlignment::leading, SettingsMetrics::headingSpacing,
                  {std::move(headingLine), std::move(panel)});
}

AnyView SettingsContainer::body(ViewContext&) const {
    // The padding sits inside the scroll view, so it scrolls along with the sections.
    return ScrollView(VStack(HorizontalAlignment::leading, SettingsMetrics::sectionSpacing, content)
                          .padding(SettingsMetrics::pagePadding));
}

}  // namespace quillet
