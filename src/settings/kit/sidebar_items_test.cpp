/*
 * Hosts the settings window's small shared views on a simulated desktop and reads back what they
 * drew: text, colour, style, frame and accessibility. The look tests go through the host() helper,
 * which sizes the view and runs a pass before the inspector is asked for records. The behaviour
 * tests put the host in a window, because key state and mouse clicks need one, then tap or click
 * and look at a counter or at the desktop's list of opened addresses. The last test draws the
 * views in both appearances.
 */
#include "settings/kit/sidebar_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/model_description.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosted_views.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "settings/kit/settings_rows.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Severity = AttentionIssue::Severity;

// The name has to be one the system palette knows, because the result of the lookup is
// dereferenced directly.
NSColor named(const char* name) { return *NSColor::system(name); }

// One entry for each marker state (none, info, warning, critical) and one action entry, so a
// single picture covers every variant of a sidebar row.
AnyView sidebarList() {
    return VStack(HorizontalAlignment::leading, 6,
                  {AnyView(SidebarNavigationItem{"gearshape", "General", named("systemGray"), std::nullopt}),
                   AnyView(SidebarNavigationItem{"lock.shield", "Setup", named("systemOrange"), Severity::info}),
                   AnyView(SidebarNavigationItem{"command", "Shortcuts", named("systemPurple"), Severity::warning}),
                   AnyView(SidebarNavigationItem{"flask", "Quillet Labs", named("systemPink"), Severity::critical}),
                   AnyView(SidebarActionButton{"questionmark.circle", "Contact Support", named("systemGreen"), [] {}})})
        .padding(12);
}

class SidebarItemsTest : public sim::SimTest {
protected:
    // The height is what the root asks for at this width, rounded up to a whole point so that a
    // fractional height cuts nothing off. The update comes after the frame, so the frames a test
    // reads belong to this size. The marker test relies on the default width of 260.
    std::shared_ptr<NSHostingView> host(AnyView root, CGFloat width = 260) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, width, std::ceil(h->sizeThatFits({width, std::nullopt}).height)));
        h->update();
        return h;
    }
    // Finds the first image with exactly this symbol name whose identity contains the given part.
    // An empty part matches any identity, and null means that no image fits.
    static const HostedViewRecord* imageIn(NSHostingView& h, const std::string& identityPart, const std::string& name) {
        for (const auto* r : ViewInspector(h).findAll("Image"))
            if (r->text == name && r->identity.find(identityPart) != std::string::npos) return r;
        return nullptr;
    }
};

TEST_F(SidebarItemsTest, TheMarkerFollowsTheSeverityInTable) {
    struct Case {
        std::optional<Severity> attention;
        const char* symbol;  // none: no marker
        CGFloat size;
        const char* color;
        const char* label;
    };
    const std::vector<Case> cases = {
        {std::nullopt, nullptr, 0, nullptr, nullptr},
        {Severity::info, "circle.fill", 6, "secondaryLabel", "Setup step remaining"},
        {Severity::warning, "exclamationmark.circle.fill", 13, "systemOrange", "Needs attention"},
        {Severity::critical, "exclamationmark.circle.fill", 13, "systemRed", "Needs attention"},
    };
    for (const auto& c : cases) {
        auto h = host(SidebarNavigationItem{"gearshape", "General", named("systemGray"), c.attention});
        ViewInspector inspector(*h);
        const auto images = inspector.findAll("Image");
        // An entry with a marker draws two images and one without draws one. The assertion stops
        // the test before the indexes below could run past the end, and it fixes their meaning:
        // the tile's icon is first, the marker second.
        ASSERT_EQ(images.size(), c.symbol ? 2u : 1u) << inspector.dump();
        const auto& icon = *images[0];
        EXPECT_EQ(icon.text, "gearshape");
        EXPECT_TRUE(icon.symbolFill);
        EXPECT_TRUE(icon.accessibilityHidden) << "the tile is not announced";
        // Accessibility is checked twice, on the inspector's record and on the hosted view itself,
        // since the flag could be set on the one without reaching the other.
        EXPECT_FALSE(icon.view->isAccessibilityElement());
        EXPECT_EQ(icon.color, NSColor::white(1, 1));
        EXPECT_FALSE(inspector.find("General").accessibilityHidden);
        const CGRect title = inspector.find("General").view->frame();
        // The row without a severity ends here, as it has no second image to look at.
        if (!c.symbol) continue;
        const auto& marker = *images[1];
        EXPECT_EQ(marker.text, c.symbol);
        EXPECT_EQ(marker.font->size, c.size);
        EXPECT_EQ(marker.color, named(c.color));
        EXPECT_EQ(marker.accessibilityLabel, c.label);
        EXPECT_EQ(marker.view->accessibilityLabel(), c.label);
        EXPECT_FALSE(marker.accessibilityHidden);
        // 260 is the default width of host(), so the marker's right edge has to coincide with the
        // edge of the whole entry. The next check leaves at least 4 points between the title and
        // the marker.
        EXPECT_EQ(marker.view->frame().maxX(), 260) << "pushed to the trailing edge";
        EXPECT_GE(marker.view->frame().minX(), title.maxX() + 4);
    }
}

TEST_F(SidebarItemsTest, AnActionEntryDimsItsTitleInAnInactiveWindow) {
    // Launching and activating another application first means that the window ordered front below
    // does not become key. The assertion on isKeyWindow confirms this before the dimmed style is
    // checked.
    auto& other = sim.desktop().launch({.bundleIdentifier = "com.example.Other", .name = "Other"});
    sim.desktop().activate(other);
    runtime.runUntilIdle();
    int clicks = 0;
    auto h = std::make_shared<NSHostingView>(
        SidebarActionButton{"questionmark.circle", "Contact Support", named("systemGreen"), [&] { ++clicks; }});
    NSWindow window(CGRect(100, 100, 240, 40), NSWindow::titled);
    window.setContentView(h);
    h->setFrame(CGRect(0, 0, 240, 40));
    window.orderFront(nullptr);
    h->update();
    ViewInspector inspector(*h);
    ASSERT_FALSE(window.isKeyWindow());
    EXPECT_EQ(inspector.find("Contact Support").style, "tertiary") << inspector.dump();
    EXPECT_EQ(imageIn(*h, "", "questionmark.circle")->color, NSColor::white(1, 1)) << "the icon keeps its colour";

    // Activation and the change of key window are each followed by a run to idle, so that the work
    // they queue is done before the next step depends on it.
    NSApplication::shared().activate(true);
    runtime.runUntilIdle();
    window.makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    ASSERT_TRUE(window.isKeyWindow());
    h->update();  // the settings window asks for a pass when it becomes key
    // The inspector made before the update is used again: it looks the title up anew, so it sees
    // the style of the latest pass.
    EXPECT_EQ(inspector.find("Contact Support").style, "primary");
    inspector.button("Contact Support").tap();
    EXPECT_EQ(clicks, 1);
}

TEST_F(SidebarItemsTest, ModelNoticeSplitsItsMessageInTable) {
    struct Case {
        const char* message;
        ModelNotice::Parts parts;
    };
    // Line feeds at the start are skipped and the split is made at the first one after the
    // headline. "One\n\nGap kept" therefore gives "One" and "\nGap kept": the second line feed
    // stays in the detail.
    const std::vector<Case> cases = {
        {"Headline\nSecond line\nThird line", {"Headline", "Second line\nThird line"}},
        {"Only line\n", {"Only line", std::nullopt}},
        {"\nAfter a line feed", {"After a line feed", std::nullopt}},
        {"", {"", std::nullopt}},
        {"\n\n", {"\n\n", std::nullopt}},
        {"One\n\nGap kept", {"One", "\nGap kept"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelNotice::split(c.message), c.parts) << c.message;
}

TEST_F(SidebarItemsTest, ModelNoticeTintsSymbolAndHeadlineBySeverity) {
    // Both severities draw the same triangle, so the colour of the symbol and headline is what
    // tells them apart.
    for (const auto& [severity, tone] : {std::pair{ModelNotice::Severity::warning, "systemOrange"},
                                         std::pair{ModelNotice::Severity::error, "systemRed"}}) {
        auto h = host(ModelNotice{severity, "The model is too large\nIt needs 12 GB of memory.\nClose other apps."});
        ViewInspector inspector(*h);
        const auto& headline = inspector.find("The model is too large");
        EXPECT_EQ(headline.color, named(tone));
        EXPECT_EQ(headline.font->size, 11);
        // The detail keeps its inner line feed and is found as one text, not as one per line.
        const auto& detail = inspector.find("It needs 12 GB of memory.\nClose other apps.");
        EXPECT_EQ(detail.style, "secondary");
        const auto* symbol = imageIn(*h, "", "exclamationmark.triangle.fill");
        ASSERT_TRUE(symbol);
        EXPECT_EQ(symbol->color, named(tone));
        EXPECT_TRUE(symbol->accessibilityHidden);
        // A larger y lies lower in these frames, so this asks for a gap of at least 2 points
        // between the headline and the detail below it.
        EXPECT_GE(detail.view->frame().minY(), headline.view->frame().maxY() + 2);
    }
}

TEST_F(SidebarItemsTest, LinkButtonsAndTheTermsNoticeOpenThroughTheWorkspace) {
    auto h = host(VStack(HorizontalAlignment::leading, 8,
                         {AnyView(LinkButton{"Open the guide", "https://example.com/guide"}),
                          AnyView(LinkButton{"Broken", "not an address"}), AnyView(GemmaTermsNotice{})}),
                  300);
    NSWindow window(CGRect(100, 100, 300, h->frame().height()), NSWindow::titled);
    window.setContentView(h);
    window.orderFrontRegardless();
    ViewInspector inspector(*h);
    inspector.button("Open the guide").tap();
    inspector.button("Broken").tap();
    // Two buttons were tapped but one address was opened: the malformed one left no entry behind.
    ASSERT_EQ(sim.desktop().openedURLs().size(), 1u);
    EXPECT_EQ(sim.desktop().openedURLs()[0].absoluteString(), "https://example.com/guide");

    // A click on the notice's first words, away from its link, opens the terms page.
    const auto& notice = inspector.find("Gemma AI models are subject to Google's Gemma Terms of Use.");
    auto& label = static_cast<HostedLabel&>(*notice.view);
    // A null target converts the label's point to window coordinates. The point then goes to the
    // screen and is flipped vertically for the simulated mouse.
    const CGPoint start = label.convertTo(CGPoint{6, 4}, nullptr);
    // The point must not lie on the link, or the click would test the link's own handling and not
    // that of the notice around it.
    ASSERT_FALSE(label.linkAt(CGPoint{6, 4}));
    const CGPoint screen = NSScreen::flipped(window.convertRectToScreen(CGRect(start.x, start.y, 0, 0))).origin;
    sim.desktop().mouse().click(screen);
    ASSERT_EQ(sim.desktop().openedURLs().size(), 2u) << inspector.dump();
    EXPECT_EQ(sim.desktop().openedURLs()[1].absoluteString(), ModelSpec::gemmaTermsURL());
}

TEST_F(SidebarItemsTest, Renders) {
    sim::renderHostedInBothAppearances(sim.desktop(), sidebarList(), 240, "settings", "sidebar-items");
    // The action entry in a window that is not key, while another application is active.
    auto& other = sim.desktop().launch({.bundleIdentifier = "com.example.Other", .name = "Other"});
    // The other application is activated after the sidebar list has been drawn, so that the change
    // does not affect that picture.
    sim.desktop().activate(other);
    runtime.runUntilIdle();
    auto inactive = sim::renderHostedInBothAppearances(
        sim.desktop(),
        AnyView(SidebarActionButton{"questionmark.circle", "Contact Support", named("systemGreen"), [] {}}).padding(12),
        240, "settings", "sidebar-inactive-window");
    // Confirms that the picture just drawn really shows the dimmed state; a picture of an active
    // window would miss the purpose of this case.
    EXPECT_EQ(ViewInspector(*inactive.host).find("Contact Support").style, "tertiary");
    sim::renderHostedInBothAppearances(
        sim.desktop(),
        VStack(HorizontalAlignment::leading, 12,
               {AnyView(ModelNotice{ModelNotice::Severity::warning,
                                    "This model may run slowly\nIt needs more memory than this Mac has free."}),
                AnyView(ModelNotice{ModelNotice::Severity::error, "The model file is missing"}),
                AnyView(GemmaTermsNotice{}), AnyView(LinkButton{"Open the guide", "https://example.com/guide"})})
            .padding(16),
        360, "settings", "notices");
}

}  // namespace
}  // namespace quillet
