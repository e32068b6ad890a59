/*
 * Checks the settings kit by hosting its views, reading back the frames, fonts and texts they
 * produce, and working their controls. Most tests host a view through the fixture's host(), look
 * up its parts with a ViewInspector and compare frames in the host's coordinates. State lives in a
 * local Flags that the views reach through bindings, so a test can change it from either side. The
 * last test goes through a window on the simulated desktop and clicks with its mouse instead.
 */
#include "settings/kit/settings_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_pop_up_button.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_switch.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosted_views.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// The values behind the sample page's controls. The bindings hold references to them, so a Flags
// has to be declared before the host that shows it and outlive it.
struct Flags {
    bool a = true;
    bool b = false;
    std::int64_t level = 2;
};

// Captures the variable by reference: reads and writes go straight to the caller's bool, with no
// copy kept in between.
Binding<bool> bind(bool& value) {
    return Binding<bool>([&value] { return value; }, [&value](bool v) { value = v; });
}

// A page of two sections, as the panes build them.
AnyView samplePage(Flags& flags, bool showMiddle) {
    // The odd parts are deliberate test data: the second section has an accessory but no heading,
    // and its row's title contains Markdown characters that must stay visible. With showMiddle
    // false, the middle row becomes an EmptyView in the same place in the list.
    return SettingsContainer{{
        SettingsGroup{
            "Completions",
            Text::verbatim("Accessory"),
            {ToggleSettingRow{"Enable completions", "Shows suggestions as you type.", bind(flags.a)},
             showMiddle ? AnyView(ToggleSettingRow{"Middle row", std::nullopt, bind(flags.b)}) : EmptyView(),
             PickerSettingRow<std::int64_t>{
                 "Length", "How long a suggestion may be. [Learn more](https://example.com/length)",
                 std::vector<std::int64_t>{1, 2, 3},
                 Binding<std::int64_t>([&flags] { return flags.level; }, [&flags](std::int64_t v) { flags.level = v; }),
                 [](const std::int64_t& v) { return v == 1   ? "Short"
                                                    : v == 2 ? "Medium"
                                                             : "Long"; }}}},
        SettingsGroup{std::nullopt,
                      Text::verbatim("Unseen accessory"),
                      {SettingRow{"Plain **title** [x]", std::nullopt, Button("Run", [] {})}}},
    }};
}

class SettingsKitTest : public sim::SimTest {
protected:
    std::shared_ptr<NSHostingView> host(AnyView root, CGFloat width = 480) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        // Measures the content at the given width and makes the host exactly that tall, rounded up
        // to a whole point, so the tests can compare the page's bottom edge with the host's
        // height.
        const CGFloat height = std::ceil(h->sizeThatFits({width, std::nullopt}).height);
        h->setFrame(CGRect(0, 0, width, height));
        h->update();
        return h;
    }
    // The dividers each panel draws, as frames in the host.
    static std::vector<std::vector<CGRect>> dividers(NSHostingView& h) {
        // One inner list per panel, in the order the inspector finds them. A panel with a single
        // row still has its entry, an empty one, which is why the tests can count panels by the
        // outer size.
        std::vector<std::vector<CGRect>> out;
        for (const auto* r : ViewInspector(h).findAll("LayoutDecorations")) {
            auto* fills = static_cast<FillView*>(r->view.get());
            std::vector<CGRect> rects;
            // The fills are in the coordinates of the view that draws them; converting them to the
            // host's makes them comparable with frameOf().
            for (const auto& f : fills->fills) rects.push_back(fills->convertTo(f.rect, &h));
            out.push_back(rects);
        }
        return out;
    }
    static CGRect frameOf(NSHostingView& h, const HostedViewRecord& r) {
        return r.view->convertTo(r.view->bounds(), &h);
    }
};

TEST_F(SettingsKitTest, PanelsDrawADividerBetweenRowsInsetFromTheLeadingEdge) {
    struct Case {
        const char* name;
        std::vector<bool> rows;  // shown or hidden by a condition
        std::size_t dividers;
    };
    // The expected count is the number of shown rows less one, wherever the hidden row stands:
    // {true, false, true} shows two rows and so has one divider.
    const std::vector<Case> cases = {
        {"three rows", {true, true, true}, 2},
        {"one row", {true}, 0},
        {"a hidden middle row", {true, false, true}, 1},
        {"a hidden last row", {true, true, false}, 1},
    };
    for (const auto& c : cases) {
        std::vector<AnyView> rows;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // Hidden rows stay in the list as EmptyView, as a pane's condition leaves them, so the
            // case tests that the layout passes over them.
            rows.push_back(c.rows[i]
                               ? AnyView(SettingRow{"Row " + std::to_string(i), std::nullopt, Text::verbatim("x")})
                               : EmptyView());
        }
        auto h = host(OutlinedSection{std::nullopt, EmptyView(), rows});
        const auto lines = dividers(*h);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        ASSERT_EQ(lines[0].size(), c.dividers) << c.name;
        // Each row is padded 10 above and below; a divider follows each row but the last.
        ViewInspector inspector(*h);
        // Holds the shown rows' titles only, so divider i lies between titles[i] and titles[i +
        // 1]. In the hidden middle case these are "Row 0" and "Row 2".
        std::vector<CGRect> titles;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            if (c.rows[i]) titles.push_back(frameOf(*h, inspector.find("Row " + std::to_string(i))));
        }
        for (std::size_t i = 0; i < lines[0].size(); ++i) {
            const CGRect line = lines[0][i];
            EXPECT_EQ(line.minX(), 16) << c.name;
            EXPECT_EQ(line.maxX(), 480) << c.name;
            EXPECT_EQ(line.height(), 1) << c.name;
            EXPECT_GE(line.minY(), titles[i].maxY() + 10) << c.name << ": no gap is left by a hidden row";
            EXPECT_EQ(titles[i + 1].minY(), line.maxY() + 10) << c.name;
        }
        EXPECT_EQ(titles.front().minX(), 16) << c.name;
        EXPECT_EQ(titles.front().minY(), 10) << c.name;
    }
}

TEST_F(SettingsKitTest, RowsPlaceTheControlByTheTitleAndWrapTheDescription) {
    const std::string longText =
        "A description long enough to wrap onto several lines within the row, never cut off at its end.";
    // One row has a title, which pushes its button to the trailing edge; the other has none, so
    // its button starts at the leading edge. The narrow 360 pt width makes the long description
    // wrap.
    auto h = host(OutlinedSection{std::nullopt,
                                  EmptyView(),
                                  {SettingRow{"Titled", longText, Button("Trailing", [] {})},
                                   SettingRow{std::nullopt, std::nullopt, Button("Leading", [] {})}}},
                  360);
    ViewInspector inspector(*h);
    // The trailing edge is the panel's width less the row's inset: 360 - 16 = 344.
    EXPECT_EQ(frameOf(*h, inspector.button("Trailing").record()).maxX(), 360 - 16) << inspector.dump();
    EXPECT_EQ(frameOf(*h, inspector.button("Leading").record()).minX(), 16);
    const auto& description = inspector.find(longText);
    const CGRect d = frameOf(*h, description);
    const CGRect title = frameOf(*h, inspector.find("Titled"));
    EXPECT_LE(d.maxX(), 360 - 16);
    const CGFloat oneLine = static_cast<NSTextField*>(description.view.get())->textSize(0).height;
    EXPECT_GE(d.height(), 2 * oneLine) << "wrapped, not truncated";
    EXPECT_GE(d.minY(), title.maxY() + 4);
    EXPECT_EQ(description.font->size, 11);
    EXPECT_EQ(description.style, "secondary");
    EXPECT_EQ(inspector.find("Titled").font->size, 13);
}

TEST_F(SettingsKitTest, ThePageAndItsSectionsKeepTheirSpacing) {
    Flags flags;
    auto h = host(samplePage(flags, true));
    ViewInspector inspector(*h);
    const auto panels = dividers(*h);
    ASSERT_EQ(panels.size(), 2u);
    const auto& heading = inspector.find("Completions");
    EXPECT_EQ(heading.font->size, 13);
    EXPECT_TRUE(heading.font->weight == NSFont::Weight::semibold());
    EXPECT_EQ(heading.style, "secondary");
    const CGRect headingFrame = frameOf(*h, heading);
    EXPECT_EQ(headingFrame.minX(), 24 + 4) << "page padding, then the heading's inset";
    EXPECT_EQ(headingFrame.minY(), 24);
    // Each panel is clipped to its rounded shape once, so the clip records give the panels' outer
    // frames, top to bottom.
    const auto clips = inspector.findAll("Clip");
    ASSERT_EQ(clips.size(), 2u);
    const CGRect first = frameOf(*h, *clips[0]);
    const CGRect second = frameOf(*h, *clips[1]);
    EXPECT_EQ(first.minX(), 24);
    // The page takes 24 pt from each side: 480 - 48 = 432.
    EXPECT_EQ(first.width(), 480 - 48);
    EXPECT_EQ(first.minY(), headingFrame.maxY() + 8);
    // The second panel begins one section spacing below the first. An empty heading line that
    // still took up its 8 pt spacing would make this 28.
    EXPECT_EQ(second.minY(), first.maxY() + 20) << "no heading line in the second section";
    // Holds because host() made the frame as tall as the content, whose last part is the 24 pt
    // page padding.
    EXPECT_EQ(h->frame().height(), second.maxY() + 24);
    EXPECT_THROW(inspector.find("Unseen accessory"), Error) << "no accessory without a heading";
    EXPECT_NO_THROW(inspector.find("Accessory"));
    EXPECT_NO_THROW(inspector.find("Plain **title** [x]")) << "titles are verbatim";
}

TEST_F(SettingsKitTest, PickersListTheirOptionsInOrderAndAreAtLeast120Wide) {
    Flags flags;
    auto h = host(samplePage(flags, true));
    ViewInspector inspector(*h);
    auto picker = inspector.picker("Length");
    auto& popUp = static_cast<NSPopUpButton&>(picker.view());
    ASSERT_EQ(popUp.numberOfItems(), 3);
    EXPECT_EQ(popUp.menu()->items()[0]->title, "Short");
    EXPECT_EQ(popUp.menu()->items()[2]->title, "Long");
    // The level starts at 2, which is at position 1 in {1, 2, 3} and is described as "Medium".
    EXPECT_EQ(popUp.titleOfSelectedItem(), "Medium");
    EXPECT_GE(popUp.frame().width(), 120);
    EXPECT_LT(popUp.intrinsicContentSize().width, 120) << "short labels alone would be narrower";
    // The argument is a position, not a value: position 2 holds the option 3.
    picker.select(2);
    EXPECT_EQ(flags.level, 3);
    // The bound value is written at once, but the title is read only after the pending work has
    // run. The picker is looked up afresh for it.
    runtime.runUntilIdle();
    EXPECT_EQ(static_cast<NSPopUpButton&>(inspector.picker("Length").view()).titleOfSelectedItem(), "Long");

    // A selection outside the options shows an empty title.
    flags.level = 9;
    // Changing the variable directly notifies nobody, so the host is updated by hand. The binding
    // finds 9 in none of the options and answers -1, a tag that no menu item carries.
    h->update();
    EXPECT_EQ(static_cast<NSPopUpButton&>(inspector.picker("Length").view()).titleOfSelectedItem(), "");
}

TEST_F(SettingsKitTest, ToggleRowsWriteAtOnceAndFollowTheBoundValue) {
    Flags flags;
    auto h = host(samplePage(flags, true));
    ViewInspector inspector(*h);
    // The flag is checked with no run of the event loop in between, which proves the write is part
    // of the click itself.
    inspector.toggle("Middle row").set(true);
    EXPECT_TRUE(flags.b) << "written in the click";
    flags.a = false;
    h->update();
    EXPECT_FALSE(static_cast<NSSwitch&>(inspector.toggle("Enable completions").view()).isOn());
}

TEST_F(SettingsKitTest, DescriptionLinksGoThroughTheEnvironmentAndInternalOnesReachTheAncestor) {
    // The handler below keeps a reference to this list, so it is declared before the host.
    std::vector<std::string> taken;
    auto h = host(
        AnyView(OutlinedSection{
                    std::nullopt,
                    EmptyView(),
                    {SettingRow{"Feedback", "Tell us: [Send feedback](quillet-internal://troubleshooting-feedback)",
                                Text::verbatim("")},
                     SettingRow{"Help", "Read [the guide](https://example.com/guide)", Text::verbatim("")}}})
            .environmentOpenURL([&](const std::string& url) {
                // Only the internal scheme is taken here. Other links answer systemAction, which
                // hands them on to the desktop to open.
                if (!url.starts_with("quillet-internal:")) return OpenURLAction::Result::systemAction;
                taken.push_back(url);
                return OpenURLAction::Result::handled;
            }));
    ViewInspector inspector(*h);
    inspector.link("Send feedback").click();
    inspector.link("the guide").click();
    EXPECT_EQ(taken, std::vector<std::string>{"quillet-internal://troubleshooting-feedback"});
    // Exactly one opened URL also shows that the internal link, clicked first, did not reach the
    // desktop.
    ASSERT_EQ(sim.desktop().openedURLs().size(), 1u);
    EXPECT_EQ(sim.desktop().openedURLs()[0].absoluteString(), "https://example.com/guide");
}

TEST_F(SettingsKitTest, OnTheDesktopAClickOnASwitchAndOnADescriptionLinkAct) {
    Flags flags;
    auto render =
        sim::renderHostedInBothAppearances(sim.desktop(), samplePage(flags, true), 480, "settings", "kit-sample");
    // The window is brought to the front and pending work is run before the clicks, since the
    // mouse acts on what is on the screen at that point.
    render.window->makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    ViewInspector inspector(*render.host);
    const auto screenPoint = [&](CGPoint p) {
        // The conversion takes a rectangle, so the point travels as one of zero size. The result
        // is then flipped vertically into the coordinates the simulated mouse uses.
        return NSScreen::flipped(render.window->convertRectToScreen(CGRect(p.x, p.y, 0, 0))).origin;
    };
    sim.desktop().mouse().click(screenPoint(inspector.toggle("Middle row").centerInWindow()));
    EXPECT_TRUE(flags.b) << inspector.dump();

    // The link words of the picker row's description.
    auto link = inspector.link("Learn more");
    auto& label = static_cast<HostedLabel&>(link.view());
    std::optional<CGPoint> onLink;
    // Searches the label in steps of 2 pt for a point on the link, since the place of the words
    // depends on how the text wraps. The first hit ends both loops and is kept in window
    // coordinates, which the nullptr target stands for.
    for (CGFloat x = 0; x < label.bounds().width() && !onLink; x += 2) {
        for (CGFloat y = 0; y < label.bounds().height() && !onLink; y += 2) {
            if (label.linkAt({x, y})) onLink = label.convertTo(CGPoint{x, y}, nullptr);
        }
    }
    // Stops here if no point hit the link, as the next line reads the optional.
    ASSERT_TRUE(onLink);
    sim.desktop().mouse().click(screenPoint(*onLink));
    ASSERT_EQ(sim.desktop().openedURLs().size(), 1u);
    EXPECT_EQ(sim.desktop().openedURLs()[0].absoluteString(), "https://example.com/length");
}

}  // namespace
}  // namespace quillet
