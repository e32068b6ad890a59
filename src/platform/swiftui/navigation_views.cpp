/*
 * Composes lists, sections, links and the split view from stacks, scroll views and buttons. A list
 * hands its selection down through the environment; a link reads it when its component is
 * resolved, compares it with its own value, and writes that value back when pressed. The link also
 * sets isSelected for its own subtree, so its content can tell that it sits in the selected row.
 * The split view keeps no state: it works out visibility and width from its columns argument on
 * each call.
 */
#include "platform/swiftui/navigation_views.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/appkit/ns_color.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

namespace {

constexpr CGFloat kRowHeight = 28;
constexpr CGFloat kRowCornerRadius = 5;
constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

// A name that gives no system colour falls back to the label colour, so callers get a usable
// colour either way.
NSColor systemColor(const char* name) { return NSColor::system(name).value_or(NSColor::labelColor()); }

AnyView rows(std::vector<AnyView> content) {
    return ScrollView(VStack(HorizontalAlignment::leading, 0, std::move(content))
                          .padding(Edge::horizontal, 10)
                          .padding(Edge::vertical, 8)
                          .frame(FrameLimits{.maxWidth = kInfinity, .alignment = Alignment::topLeading()}));
}

}  // namespace

AnyView List(ListSelection selection, std::vector<AnyView> content) {
    return rows(std::move(content)).transformEnvironment([selection](EnvironmentValues& environment) {
        environment.listSelection = selection;
        // Cleared so that a list nested in a selected row does not inherit that row's highlight.
        environment.isSelected = false;
    });
}

AnyView List(std::vector<AnyView> content) {
    return rows(std::move(content)).transformEnvironment([](EnvironmentValues& environment) {
        // Drops the selection of any list further out; links in here then find none, and pressing
        // them changes nothing.
        environment.listSelection.reset();
        environment.isSelected = false;
    });
}

AnyView Section(std::vector<AnyView> content) {
    return LazyVStack(HorizontalAlignment::leading, 0, std::move(content)).padding(Edge::bottom, 10);
}

AnyView Section(std::string header, std::vector<AnyView> content) {
    std::vector<AnyView> children;
    children.push_back(Text::verbatim(std::move(header))
                           .font(Font::subheadline().withWeight(NSFont::Weight::semibold()))
                           .foregroundStyle(ForegroundStyle::secondary())
                           .padding(Edge::leading, 8)
                           .padding(Edge::vertical, 4));
    for (auto& c : content) children.push_back(std::move(c));
    // The header goes in as the first child, and the overload without a header adds the bottom
    // padding once for both forms.
    return Section(std::move(children));
}

AnyView NavigationLink(std::string value, AnyView label) {
    return AnyView::component("NavigationLink", [value, label](ViewContext& ctx) -> AnyView {
        const auto& environment = ctx.environment();
        const auto selection = environment.listSelection;
        // An empty selection equals no string, not even an empty one, so nothing is highlighted
        // while the binding holds nullopt.
        const bool selected = selection && selection->wrappedValue() == value;
        // Emphasised while the window takes the keys, grey otherwise, as a sidebar does.
        const bool emphasised = environment.controlActiveState == ControlActiveState::key;
        // The spacer and the unbounded width stretch the row across the list, which makes the
        // whole width part of the button.
        AnyView row =
            HStack(VerticalAlignment::center, 6, {label, Spacer(0)})
                .padding(Edge::horizontal, 8)
                .frame(FrameLimits{.maxWidth = kInfinity, .minHeight = kRowHeight, .alignment = Alignment::leading()});
        if (selected) {
            const NSColor fill =
                emphasised ? NSColor::controlAccentColor() : systemColor("systemGray").withAlphaComponent(0.25);
            // Applied after the padding and frame above, so the fill covers the full row and not
            // just the label.
            row =
                row.foregroundStyle(emphasised ? ForegroundStyle::of(systemColor("white")) : ForegroundStyle::primary())
                    .background(RoundedRectangle{kRowCornerRadius, true}.fill(Color(fill)));
        }
        return Button(row,
                      [selection, value] {
                          if (selection) selection->setWrappedValue(value);
                      })
            .buttonStyle(ButtonStyle::plain)
            .transformEnvironment([selected](EnvironmentValues& e) { e.isSelected = selected; });
    });
}

AnyView NavigationSplitView(AnyView sidebar, AnyView detail, NavigationSplitViewColumns columns) {
    const auto visibility =
        columns.columnVisibility ? columns.columnVisibility->wrappedValue() : NavigationSplitViewVisibility::automatic;
    AnyView detailColumn =
        detail.frame(FrameLimits{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()});
    // Only detailOnly is told apart; the other visibilities all lead to the two columns below.
    if (visibility == NavigationSplitViewVisibility::detailOnly) return detailColumn;
    // std::clamp needs its lower bound not to exceed the upper, so the upper is raised to the
    // minimum first. With limits 180 and 250, an ideal of 400 gives 250; with a maximum of 150 and
    // a minimum of 180, the result is 180.
    const CGFloat width = std::clamp(columns.sidebarIdealWidth, columns.sidebarMinWidth,
                                     std::max(columns.sidebarMinWidth, columns.sidebarMaxWidth));
    AnyView sidebarColumn =
        sidebar
            .frame(FrameLimits{
                .minWidth = width, .maxWidth = width, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
            .background(
                RoundedRectangle{0, false}.fill(Color(systemColor("quaternaryLabel").withAlphaComponent(0.04))));
    return HStack(VerticalAlignment::top, 0, {sidebarColumn, Divider(), detailColumn});
}

}  // namespace quillet
