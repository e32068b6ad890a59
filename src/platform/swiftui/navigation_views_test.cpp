/*
 * Hosts small view trees in an NSHostingView and inspects the text, colours and frames they
 * resolve to. The fixture's selection box lives outside the tree, so a test can change the
 * selection directly or read what a tap wrote. What is on view changes only when the host runs a
 * pass, so a test either calls update or drains the main queue before it looks again.
 */
#include "platform/swiftui/navigation_views.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/view_context.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

struct Sidebar {
    std::shared_ptr<StateBox<std::optional<std::string>>> selection;
    AnyView body(ViewContext&) const {
        auto box = selection;
        // The closures capture the shared box and not this, so the binding stays valid after the
        // Sidebar value is gone.
        ListSelection binding([box] { return box->get(); }, [box](std::optional<std::string> v) { box->set(v); });
        return List(binding,
                    {Section({NavigationLink("a", Text::verbatim("Alpha")),
                              NavigationLink("b", HStack(VerticalAlignment::center, 4,
                                                         {Image::systemName("star"), Text::verbatim("Beta")}))}),
                     Section("More", {NavigationLink("c", Text::verbatim("Gamma"))})});
    }
};

class NavigationViewsTest : public sim::SimTest {
protected:
    // Starts at "b", so the Beta row is the selected one in a test's first pass.
    std::shared_ptr<StateBox<std::optional<std::string>>> selection =
        std::make_shared<StateBox<std::optional<std::string>>>(std::optional<std::string>("b"));
    // The frame is set before update, because update evaluates and places the views at once within
    // the bounds it finds.
    std::shared_ptr<NSHostingView> host(AnyView root, CGRect frame = CGRect(0, 0, 240, 400)) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(frame);
        h->update();
        return h;
    }
    // Collects every text marked as selected, so a highlight that leaked to a header or another
    // row would show up as an extra entry.
    std::vector<std::string> selectedTexts(NSHostingView& h) {
        std::vector<std::string> out;
        for (const auto* r : ViewInspector(h).findAll("Text")) {
            if (r->selected) out.push_back(r->text);
        }
        return out;
    }
};

using Texts = std::vector<std::string>;

TEST_F(NavigationViewsTest, TheSelectedLinkIsHighlightedAndChoosingALinkSelectsIt) {
    auto h = host(Sidebar{selection});
    EXPECT_EQ(selectedTexts(*h), Texts{"Beta"});
    EXPECT_NO_THROW(ViewInspector(*h).find("More")) << "a section's header shows";

    ViewInspector(*h).button("Gamma").tap();
    EXPECT_EQ(selection->get(), std::optional<std::string>("c"));
    // A pass asked for through setNeedsUpdate waits on the main queue, so the queue is drained
    // before the new highlight is checked.
    runtime.runUntilIdle();
    EXPECT_EQ(selectedTexts(*h), Texts{"Gamma"});

    // A value no link holds highlights nothing.
    for (const auto& held : {std::optional<std::string>("support"), std::optional<std::string>()}) {
        selection->set(held);
        h->update();
        EXPECT_EQ(selectedTexts(*h), Texts{}) << held.value_or("none");
    }
}

TEST_F(NavigationViewsTest, RowsStackInOrderAndAHeaderlessSectionShowsOnlyItsRows) {
    // The host is 240 wide and the list pads 10 on each side, leaving about 220 for a row; the
    // width check below can therefore ask for 200, far more than the label's text would need.
    auto h = host(Sidebar{selection});
    ViewInspector inspector(*h);
    const auto y = [&](const std::string& text) { return inspector.find(text).view->frame().minY(); };
    EXPECT_LT(y("Alpha"), y("Beta"));
    EXPECT_LT(y("Beta"), y("More"));
    EXPECT_LT(y("More"), y("Gamma"));
    // The star beside Beta is an Image and is not counted, and the section without a header adds
    // no empty Text.
    EXPECT_EQ(inspector.findAll("Text").size(), 4u) << "three rows and one header";
    // The whole row takes the click, not only its text.
    EXPECT_GE(inspector.button("Alpha").view().frame().width(), 200);
}

TEST_F(NavigationViewsTest, ASelectedRowIsEmphasisedOnlyInTheKeyWindow) {
    auto h = host(Sidebar{selection});
    NSWindow window(CGRect(100, 100, 240, 400), NSWindow::titled);
    window.setContentView(h);
    window.makeKeyAndOrderFront(nullptr);
    // The key state is read from the window at the start of a pass, so one is run after the window
    // becomes key.
    h->update();
    EXPECT_EQ(ViewInspector(*h).find("Beta").color->resolved(false), NSColor::system("white")->resolved(false));

    // Making a second window key takes that state from the first; whether the first is then active
    // or inactive, the link draws its label in the primary style.
    NSWindow other(CGRect(400, 100, 200, 200), NSWindow::titled);
    other.makeKeyAndOrderFront(nullptr);
    h->update();
    EXPECT_EQ(ViewInspector(*h).find("Beta").color->resolved(false), NSColor::labelColor().resolved(false));
}

// With no list around it the link finds no selection in the environment, so its action skips the
// write and its selected flag stays false.
TEST_F(NavigationViewsTest, ALinkOutsideAListDoesNothing) {
    auto h = host(NavigationLink("x", Text::verbatim("Loose")));
    EXPECT_NO_THROW(ViewInspector(*h).button("Loose").tap());
    EXPECT_FALSE(ViewInspector(*h).find("Loose").selected);
}

TEST_F(NavigationViewsTest, TheSplitViewGivesTheSidebarItsIdealWidthAndTheDetailTheRest) {
    // A plain shared value that tells no host when it changes, which is why a new host is made
    // after it is set to detailOnly.
    auto visibility = std::make_shared<NavigationSplitViewVisibility>(NavigationSplitViewVisibility::all);
    struct Split {
        std::shared_ptr<NavigationSplitViewVisibility> visibility;
        CGFloat ideal;
        AnyView body(ViewContext&) const {
            auto v = visibility;
            NavigationSplitViewColumns columns;
            columns.columnVisibility = Binding<NavigationSplitViewVisibility>(
                [v] { return *v; }, [v](NavigationSplitViewVisibility n) { *v = n; });
            columns.sidebarMinWidth = 180;
            columns.sidebarIdealWidth = ideal;
            columns.sidebarMaxWidth = 250;
            return NavigationSplitView(Text::verbatim("side"), Text::verbatim("detail"), columns);
        }
    };
    struct Case {
        CGFloat ideal;
        CGFloat detailX;  // the sidebar's width and the divider's
    };
    // The limits are 180 and 250 and the divider adds 1: 215 is kept and gives 216, 100 is raised
    // to 180 and gives 181, and 400 is cut to 250 and gives 251.
    for (const Case c : {Case{215, 216}, Case{100, 181}, Case{400, 251}}) {
        auto h = host(Split{visibility, c.ideal}, CGRect(0, 0, 800, 600));
        ViewInspector inspector(*h);
        EXPECT_EQ(inspector.find("side").view->frame().minX(), 0) << c.ideal;
        EXPECT_EQ(inspector.find("detail").view->frame().minX(), c.detailX) << c.ideal;
    }
    *visibility = NavigationSplitViewVisibility::detailOnly;
    auto h = host(Split{visibility, 215}, CGRect(0, 0, 800, 600));
    // The lookup throws when no view has the text, which shows that the sidebar was left out of
    // the tree and not merely given no width.
    EXPECT_THROW(ViewInspector(*h).find("side"), std::exception);
    EXPECT_EQ(ViewInspector(*h).find("detail").view->frame().minX(), 0);
}

}  // namespace
}  // namespace quillet
