// Lists with a selection and the two-column split view, built from the layer's own views: a
// list is a scroll view of rows whose sections resolve only the rows in and near what shows, a
// NavigationLink a plain button that writes its value into the enclosing list's selection and
// shows itself highlighted while the selection holds it. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/swiftui/binding.h"
#include "platform/swiftui/declarative_views.h"

namespace quillet {

using ListSelection = Binding<std::optional<std::string>>;

// A sidebar list. A selection that no link holds highlights nothing.
AnyView List(ListSelection selection, std::vector<AnyView> content);
// Rows without a selection.
AnyView List(std::vector<AnyView> content);
AnyView Section(std::vector<AnyView> content);
AnyView Section(std::string header, std::vector<AnyView> content);
// A row of the enclosing list; choosing it sets the list's selection to the value. Outside a
// list it does nothing.
AnyView NavigationLink(std::string value, AnyView label);

enum class NavigationSplitViewVisibility { automatic, all, doubleColumn, detailOnly };
enum class NavigationSplitViewStyle { automatic, balanced, prominentDetail };

struct NavigationSplitViewColumns {
    std::optional<Binding<NavigationSplitViewVisibility>> columnVisibility;
    NavigationSplitViewStyle style = NavigationSplitViewStyle::automatic;
    CGFloat sidebarMinWidth = 180;
    CGFloat sidebarIdealWidth = 200;
    CGFloat sidebarMaxWidth = 300;
};

// The sidebar at its ideal width (within its limits), a divider, and the detail taking the
// rest; a column visibility of detailOnly leaves the sidebar out.
AnyView NavigationSplitView(AnyView sidebar, AnyView detail, NavigationSplitViewColumns columns = {});

}  // namespace quillet
