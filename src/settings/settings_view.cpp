#include "settings/settings_view.h"

#include <limits>
#include <string>

#include "platform/appkit/ns_color.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"
#include "settings/pane_display.h"

namespace quillet {

const std::vector<std::vector<PaneIdentifier>>& settingsSidebarSections() {
    using P = PaneIdentifier;
    static const std::vector<std::vector<PaneIdentifier>> sections{
        {P::setup},
        {P::general, P::context, P::personalization, P::emoji, P::shortcuts, P::battery, P::appSettings, P::labs},
        {P::statistics},
        {P::about, P::contactSupport},
    };
    return sections;
}

PaneIdentifier detailPane(PaneIdentifier selected) {
    return selected == PaneIdentifier::contactSupport ? PaneIdentifier::about : selected;
}

AnyView placeholderPane(PaneIdentifier pane) {
    return AnyView(SettingsContainer{{AnyView(SettingsGroup{std::string(title(pane)), EmptyView(), {}})}});
}

AnyView SettingsView::sidebar() const {
    const PaneIdentifier selected = selectedPane.get();
    const AttentionBadges& badges = attentionBadges.get();
    std::vector<AnyView> sections;
    for (const auto& section : settingsSidebarSections()) {
        std::vector<std::pair<std::string, AnyView>> entries;
        for (const PaneIdentifier pane : section) {
            const std::string icon(symbolName(pane)), name(title(pane));
            if (pane == PaneIdentifier::contactSupport) {
                entries.emplace_back(std::string(id(pane)),
                                     AnyView(SidebarActionButton{icon, name, color(pane), contactSupport})
                                         .padding(Edge::horizontal, 8)
                                         .padding(Edge::vertical, 3));
                continue;
            }
            std::optional<AttentionIssue::Severity> attention;
            if (const auto it = badges.find(pane); it != badges.end()) attention = it->second;
            AnyView label = AnyView(SidebarNavigationItem{icon, name, color(pane), attention})
                                .padding(Edge::horizontal, 8)
                                .padding(Edge::vertical, 3)
                                .frame(FrameLimits{.maxWidth = std::numeric_limits<CGFloat>::infinity(),
                                                   .alignment = Alignment::leading()});
            // The highlight: only the selected pane's own entry, so Contact Support (shown as
            // About) highlights nothing.
            if (pane == selected) {
                label = label.background(RoundedRectangle{6}.fill(Color(*NSColor::system("selectedTextBackground"))));
            }
            auto state = selectedPane;
            entries.emplace_back(std::string(id(pane)), Button(std::move(label), [state, pane] {
                                                            state.set(pane);
                                                        }).buttonStyle(ButtonStyle::plain));
        }
        sections.push_back(VStack(HorizontalAlignment::leading, 2, {ForEach(std::move(entries))}));
    }
    return VStack(HorizontalAlignment::leading, 12, std::move(sections))
        .padding(Edge::top, 40)
        .padding(Edge::horizontal, 8)
        .frame(FrameLimits{.minWidth = SettingsMetricsWindow::sidebarMinWidth,
                           .idealWidth = SettingsMetricsWindow::sidebarIdealWidth,
                           .maxWidth = SettingsMetricsWindow::sidebarMaxWidth,
                           .maxHeight = std::numeric_limits<CGFloat>::infinity(),
                           .alignment = Alignment::topLeading()});
}

AnyView SettingsView::body(ViewContext&) const {
    const PaneIdentifier pane = detailPane(selectedPane.get());
    // A pane's identity is its name: leaving it drops its transient state, coming back builds it anew.
    AnyView detail = (makePane ? makePane(pane) : placeholderPane(pane)).id(std::string(id(pane)));
    return HStack(VerticalAlignment::top, 0,
                  {sidebar(), Divider(),
                   detail.frame(FrameLimits{.maxWidth = std::numeric_limits<CGFloat>::infinity(),
                                            .maxHeight = std::numeric_limits<CGFloat>::infinity(),
                                            .alignment = Alignment::topLeading()})})
        .frame(FrameLimits{.minWidth = SettingsMetricsWindow::minWidth,
                           .idealWidth = SettingsMetricsWindow::idealWidth,
                           .maxWidth = std::numeric_limits<CGFloat>::infinity(),
                           .minHeight = SettingsMetricsWindow::minHeight,
                           .idealHeight = SettingsMetricsWindow::idealHeight,
                           .maxHeight = std::numeric_limits<CGFloat>::infinity()});
}

}  // namespace quillet
