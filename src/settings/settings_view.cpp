/*
 * Builds the settings window's content from two pieces of shared state, the selected pane and the
 * badges. A click on a sidebar link writes the selection by the pane's id; the next pass maps it
 * through detailPane and asks makePane for the view beside the sidebar. Badges go the other way:
 * refreshBadges writes them, prompted by the callbacks that body hangs on the sidebar, and sidebar
 * only reads them. The callbacks hold copies of the state handles, which reach the same state as
 * the view they were copied from.
 */
#include "settings/settings_view.h"

#include <limits>
#include <string>

#include "attention/attention_center.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_window.h"
#include "platform/swiftui/navigation_views.h"
#include "platform/swiftui/notification_publisher.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"
#include "settings/overrides/app_overrides_settings_pane.h"
#include "settings/pane_display.h"
#include "settings/panes/about_settings_pane.h"
#include "settings/panes/battery_settings_pane.h"
#include "settings/panes/completion_stats_pane.h"
#include "settings/panes/context_settings_pane.h"
#include "settings/panes/emoji_settings_pane.h"
#include "settings/panes/general_settings_pane.h"
#include "settings/panes/labs_settings_pane.h"
#include "settings/panes/personalization_settings_pane.h"
#include "settings/panes/setup_settings_pane.h"
#include "settings/panes/shortcuts_settings_pane.h"
#include "settings/settings_window_notifications.h"

namespace quillet {

// Built once on first use and kept, so the reference stays valid. The order here is the order on
// screen, and a pane left out gets no entry in the sidebar.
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

// The result also serves as the detail's identity in body, so going between About and Contact
// Support counts as staying on one pane and keeps its transient state.
PaneIdentifier detailPane(PaneIdentifier selected) {
    return selected == PaneIdentifier::contactSupport ? PaneIdentifier::about : selected;
}

AnyView placeholderPane(PaneIdentifier pane) {
    return AnyView(SettingsContainer{{AnyView(SettingsGroup{std::string(title(pane)), EmptyView(), {}})}});
}

// Contact Support has its own label next to About, so a caller that skips detailPane gets the same
// page. Because of the default branch, a newly added identifier builds without a case here and
// shows its placeholder.
AnyView settingsPane(const SharedSettingsServices& services, PaneIdentifier pane) {
    switch (pane) {
        case PaneIdentifier::setup:
            return AnyView(SetupSettingsPane{{}, services});
        case PaneIdentifier::general:
            return AnyView(GeneralSettingsPane{services});
        case PaneIdentifier::context:
            return AnyView(ContextSettingsPane{});
        case PaneIdentifier::personalization:
            return AnyView(PersonalizationSettingsPane{services});
        case PaneIdentifier::emoji:
            return AnyView(EmojiSettingsPane{});
        case PaneIdentifier::battery:
            return AnyView(BatterySettingsPane{services});
        case PaneIdentifier::statistics:
            return AnyView(CompletionStatsPane{services});
        case PaneIdentifier::about:
        case PaneIdentifier::contactSupport:
            return AnyView(AboutSettingsPane(services));
        case PaneIdentifier::shortcuts:
            return AnyView(ShortcutsSettingsPane{services});
        case PaneIdentifier::appSettings:
            return AnyView(AppOverridesSettingsPane{{}, services});
        case PaneIdentifier::labs:
            return AnyView(LabsSettingsPane{services});
        default:
            break;
    }
    return placeholderPane(pane);
}

// Const although it changes the badges: the write goes through the state handle, not into this
// struct. The whole map is replaced, so a pane whose issue has gone loses its marker.
void SettingsView::refreshBadges() const {
    attentionBadges.set(currentBadges ? currentBadges() : AttentionCenter::attentionBadgesByPane());
}

AnyView SettingsView::sidebar() const {
    const AttentionBadges& badges = attentionBadges.get();
    std::vector<AnyView> sections;
    for (const auto& section : settingsSidebarSections()) {
        std::vector<std::pair<std::string, AnyView>> entries;
        for (const PaneIdentifier pane : section) {
            const std::string icon(symbolName(pane)), name(title(pane));
            if (pane == PaneIdentifier::contactSupport) {
                // An action, not a link: it never becomes the selection.
                entries.emplace_back(std::string(id(pane)),
                                     AnyView(SidebarActionButton{icon, name, color(pane), contactSupport})
                                         .padding(Edge::horizontal, 8)
                                         .padding(Edge::vertical, 3));
                continue;
            }
            // Stays unset for a pane that is not in the map, which means no marker. With {setup:
            // critical}, Setup gets critical and General gets none.
            std::optional<AttentionIssue::Severity> attention;
            if (const auto it = badges.find(pane); it != badges.end()) attention = it->second;
            // The id is the row's identity and also the link's value. The selection below compares
            // against it and turns it back into a pane, so all three must use the same string.
            entries.emplace_back(std::string(id(pane)),
                                 NavigationLink(std::string(id(pane)),
                                                AnyView(SidebarNavigationItem{icon, name, color(pane), attention})));
        }
        sections.push_back(Section({ForEach(std::move(entries))}));
    }
    // Only a pane's own link is ever highlighted: Contact Support (shown as About) highlights none.
    const auto state = selectedPane;
    // Reads the raw selection, not detailPane's answer; mapping it first would highlight About.
    // The lambdas capture the state handle and not this, since the list may call them after this
    // SettingsView is gone.
    ListSelection selection([state] { return std::optional<std::string>(std::string(id(state.get()))); },
                            [state](std::optional<std::string> value) {
                                // A cleared selection is ignored, so the detail column always has
                                // a pane to show. In the same way, a string that names no pane
                                // leaves the selection alone.
                                if (!value) return;
                                if (const auto pane = paneIdentifierFromRawValue(*value)) state.set(*pane);
                            });
    // Below the transparent title bar.
    return List(selection, std::move(sections)).padding(Edge::top, NSWindow::kTitleBarHeight);
}

// Needs services to be set, because the model repository is asked for in each pass; sidebar on its
// own does without them.
AnyView SettingsView::body(ViewContext& ctx) const {
    const PaneIdentifier pane = detailPane(selectedPane.get());
    // A pane's identity is its name: leaving it drops its transient state, coming back builds it anew.
    // Under the transparent title bar, in the grouped form style.
    AnyView detail = (makePane ? makePane(pane) : placeholderPane(pane))
                         .id(std::string(id(pane)))
                         .formStyle(FormStyle::grouped)
                         .ignoresSafeArea(Edge::top);

    ModelRepository& repository = services->modelRepository();
    // An announcement from the repository brings a new pass, and only that pass reads the
    // availability again. Without this line a finished download would go unnoticed until something
    // else caused a pass.
    ctx.observe(repository);
    const bool modelAvailable = repository.currentModelAvailable();
    // The callbacks run after this call has returned, when the view they came from may no longer
    // exist, so they keep a copy.
    const SettingsView self = *this;
    const auto refresh = [self] { self.refreshBadges(); };
    const auto refreshOn = [refresh](const NSNotification&) { refresh(); };
    // The last trigger compares with the previous pass: an announcement that leaves the
    // availability false refreshes nothing, and one that turns it from false to true refreshes
    // once.
    AnyView sidebarColumn =
        sidebar()
            .onAppear(refresh)
            .onReceive(NotificationCenter::publisher(std::string(kSettingsWindowDidBecomeKey)), refreshOn)
            .onReceive(NotificationCenter::publisher(std::string(AttentionCenter::issuesMayHaveChanged)), refreshOn)
            .onChange(modelAvailable, [refresh](const bool&) { refresh(); });

    // A sidebar the user collapsed comes back each time the window shows.
    auto visibility = ctx.state<NavigationSplitViewVisibility>("columnVisibility", NavigationSplitViewVisibility::all);
    NavigationSplitViewColumns columns;
    // Bound both ways: a collapse by the user is written into this state, and the onAppear below
    // sets it back to all.
    columns.columnVisibility = visibility.binding();
    columns.style = NavigationSplitViewStyle::balanced;
    columns.sidebarMinWidth = SettingsMetricsWindow::sidebarMinWidth;
    columns.sidebarIdealWidth = SettingsMetricsWindow::sidebarIdealWidth;
    columns.sidebarMaxWidth = SettingsMetricsWindow::sidebarMaxWidth;
    // The infinite maximum lets the view fill a window of any larger size. At the minimum width of
    // 800, a sidebar at its widest, 250, still leaves the detail about 550 points.
    return NavigationSplitView(sidebarColumn, detail, columns)
        .onAppear([visibility] { visibility.set(NavigationSplitViewVisibility::all); })
        .frame(FrameLimits{.minWidth = SettingsMetricsWindow::minWidth,
                           .idealWidth = SettingsMetricsWindow::idealWidth,
                           .maxWidth = std::numeric_limits<CGFloat>::infinity(),
                           .minHeight = SettingsMetricsWindow::minHeight,
                           .idealHeight = SettingsMetricsWindow::idealHeight,
                           .maxHeight = std::numeric_limits<CGFloat>::infinity()});
}

}  // namespace quillet
