#include "attention/attention_banner.h"

#include <string>
#include <utility>
#include <vector>

#include "attention/attention_center.h"
#include "platform/system/localized_string.h"

namespace quillet {

NSColor AttentionBanner::severityColor(AttentionIssue::Severity severity) {
    switch (severity) {
        case AttentionIssue::Severity::info:
            return *NSColor::system("secondaryLabel");
        case AttentionIssue::Severity::warning:
            return *NSColor::system("systemOrange");
        case AttentionIssue::Severity::critical:
            break;
    }
    return *NSColor::system("systemRed");
}

AnyView AttentionBanner::card(const AttentionIssue& issue) {
    const auto& banner = *issue.banner;
    const NSColor accent = severityColor(issue.severity);
    const RoundedRectangle shape{10};
    AnyView link = banner.helpURL
                       ? Link(NSLocalizedString("Learn more…", "The attention banner's help link"), *banner.helpURL)
                             .font(Font::system(12))
                             .focusable(false)
                             .padding(Edge::top, 1)
                       : EmptyView();
    return HStack(VerticalAlignment::top, 10,
                  {Image::systemName(issue.symbolName)
                       .font(Font::system(15, NSFont::Weight::medium()))
                       .foregroundStyle(ForegroundStyle::of(accent))
                       .accessibilityHidden(true)
                       .frame(std::nullopt, 17),
                   VStack(HorizontalAlignment::leading, 3,
                          {Text::verbatim(banner.title)
                               .font(Font::system(13, NSFont::Weight::semibold()))
                               .fixedSize(false, true),
                           Text::verbatim(banner.detail)
                               .font(Font::system(12))
                               .foregroundStyle(ForegroundStyle::secondary())
                               .fixedSize(false, true),
                           std::move(link)}),
                   Spacer(0)})
        .padding(12)
        .background(shape.fill(Color(accent).opacity(0.11)))
        .overlay(shape.strokeBorder(Color(accent).opacity(0.35), 1));
}

AnyView AttentionBanner::body(ViewContext&) const {
    std::vector<std::pair<std::string, AnyView>> cards;
    for (const auto& issue : AttentionCenter::bannerIssues(pane)) {
        if (!issue.banner) continue;
        cards.emplace_back(std::to_string(int(issue.kind)), card(issue));
    }
    return ForEach(std::move(cards));
}

}  // namespace quillet
