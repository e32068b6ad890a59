/*
 * Hosts a SettingsView over state boxes the tests keep hold of, so a test can switch the pane or
 * set badges from outside and read back what a click or a refresh wrote. Refreshes read a badge
 * map the test supplies and are counted, which tells a refresh that changed nothing from none at
 * all. Changes made by clicks and notifications take effect once the runtime has gone idle; where
 * a test then reads the view, it often updates the host first. Without a view maker of its own, a
 * test sees placeholder panes that show just their title.
 */
#include "settings/settings_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "attention/attention_center.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/ns_notification_center.h"
#include "settings/pane_display.h"
#include "settings/settings_services_test_support.h"
#include "settings/settings_window_notifications.h"
#include "support/test_env.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Severity = AttentionIssue::Severity;

// A pane with its own transient state: a counter that starts at zero.
struct CountingPane {
    PaneIdentifier pane;
    AnyView body(ViewContext& ctx) const {
        // The counter belongs to the view's identity, not to this struct, so it survives passes
        // and starts again at zero only when the identity changes.
        auto taps = ctx.state<int>("taps", 0);
        // Pane and count form one text, so a single lookup such as "Emoji taps 1" checks both.
        return VStack(HorizontalAlignment::leading, 4,
                      {Text::verbatim(std::string(title(pane)) + " taps " + std::to_string(taps.get())),
                       Button("Tap", [taps] { taps.set(taps.get() + 1); })});
    }
};

class SettingsViewTest : public sim::SimTest {
protected:
    // Held by shared pointer because the view's State handles are made over the same box: a set
    // here changes the hosted view, and a click there shows up here.
    std::shared_ptr<StateBox<PaneIdentifier>> selected =
        std::make_shared<StateBox<PaneIdentifier>>(PaneIdentifier::general);
    std::shared_ptr<StateBox<AttentionBadges>> badges = std::make_shared<StateBox<AttentionBadges>>(AttentionBadges{});
    int supportRequests = 0;
    // What a refresh reads, and how often it read it.
    AttentionBadges current;
    int refreshes = 0;

    // The first update also runs the sidebar's onAppear, so a new host has already refreshed once.
    // The callbacks capture this fixture, so a host must not outlive it.
    std::shared_ptr<NSHostingView> host(std::function<AnyView(PaneIdentifier)> makePane = {}) {
        auto h = std::make_shared<NSHostingView>(AnyView(SettingsView{
            State<PaneIdentifier>(selected), State<AttentionBadges>(badges), [this] { ++supportRequests; }, makePane,
            [this] {
                // Counted before the map is returned, so a refresh that yields the same badges
                // still shows in the number.
                ++refreshes;
                return current;
            },
            testing::settingsServices()}));
        h->setFrame(CGRect(0, 0, 1000, 700));
        h->update();
        return h;
    }
    // Only useful for comparing two hosts that differ in little; the number itself depends on all
    // the shapes the window draws.
    static int shapeCount(NSHostingView& h) { return int(ViewInspector(h).findAll("Shape").size()); }
    // The texts of the highlighted sidebar row.
    static std::vector<std::string> highlighted(NSHostingView& h) {
        std::vector<std::string> out;
        for (const auto* r : ViewInspector(h).findAll("Text"))
            if (r->selected) out.push_back(r->text);
        return out;
    }
};

TEST_F(SettingsViewTest, TheSidebarListsFourSectionsWithBatteryAfterShortcuts) {
    using P = PaneIdentifier;
    // Spelled out again instead of taken from the function, so moving a pane has to be done on
    // purpose in both places.
    const std::vector<std::vector<P>> expected = {
        {P::setup},
        {P::general, P::context, P::personalization, P::emoji, P::shortcuts, P::battery, P::appSettings, P::labs},
        {P::statistics},
        {P::about, P::contactSupport},
    };
    EXPECT_EQ(settingsSidebarSections(), expected);

    // On screen, top to bottom in that order, every pane once.
    auto h = host();
    ViewInspector inspector(*h);
    std::vector<std::string> shown;
    std::vector<std::pair<CGFloat, std::string>> rows;
    for (const auto& section : expected)
        for (const P pane : section) {
            const std::string name(title(pane));
            const CGRect f = inspector.find(name).view->frame();
            rows.emplace_back(f.minY(), name);
            shown.push_back(name);
        }
    // If the rows already stand in order from top to bottom, sorting by the top edge changes
    // nothing; a pane drawn too high moves up and the vectors differ.
    auto sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    EXPECT_EQ(sorted, rows) << inspector.dump();
    // 1 + 8 + 1 + 2 gives 12 entries. A pane added to the identifiers but not to the sidebar makes
    // the two counts differ.
    EXPECT_EQ(shown.size(), kAllPaneIdentifiers.size());
}

TEST_F(SettingsViewTest, ClickingAnEntrySelectsItsPaneButContactSupportOnlyRunsItsAction) {
    auto h = host();
    ViewInspector inspector(*h);
    inspector.button("Emoji").tap();
    runtime.runUntilIdle();
    EXPECT_EQ(selected->get(), PaneIdentifier::emoji);
    // Tapped while Emoji is selected, so a wrongly moved selection would show both in the box and
    // in the highlight.
    inspector.button("Contact Support").tap();
    runtime.runUntilIdle();
    h->update();
    EXPECT_EQ(supportRequests, 1);
    EXPECT_EQ(selected->get(), PaneIdentifier::emoji) << "the action keeps the selection";
    EXPECT_EQ(highlighted(*h), std::vector<std::string>{"Emoji"});
}

TEST_F(SettingsViewTest, ContactSupportAsTheSelectionShowsAboutWithNothingHighlighted) {
    EXPECT_EQ(detailPane(PaneIdentifier::contactSupport), PaneIdentifier::about);
    EXPECT_EQ(detailPane(PaneIdentifier::emoji), PaneIdentifier::emoji);
    // Set before hosting, so the first pass already shows this selection.
    selected->set(PaneIdentifier::about);
    auto about = host();
    const int withHighlight = shapeCount(*about);
    EXPECT_EQ(highlighted(*about), std::vector<std::string>{"About"});
    selected->set(PaneIdentifier::contactSupport);
    auto support = host();
    // Both hosts show the About page, so the highlight's shape is the only difference: if About
    // gives N shapes, Contact Support must give N - 1.
    EXPECT_EQ(shapeCount(*support), withHighlight - 1) << "no entry carries the highlight";
    EXPECT_EQ(highlighted(*support), std::vector<std::string>{});
    // The detail column's group heading names About.
    int aboutTexts = 0;
    // Each comparison adds 1 when the text is exactly "About". With only the sidebar entry the sum
    // would be 1.
    for (const auto* r : ViewInspector(*support).findAll("Text")) aboutTexts += r->text == "About";
    EXPECT_EQ(aboutTexts, 2) << "the sidebar entry and the pane";
}

TEST_F(SettingsViewTest, TheBadgesRefreshWhenTheSidebarAppearsAndOnEitherNotification) {
    current = {{PaneIdentifier::setup, Severity::critical}};
    auto h = host();
    EXPECT_EQ(refreshes, 1) << "on appear";
    EXPECT_EQ(badges->get(), current);

    for (const std::string_view name : {kSettingsWindowDidBecomeKey, AttentionCenter::issuesMayHaveChanged}) {
        SCOPED_TRACE(std::string(name));
        // Changes only what the next refresh will read. The view's own badges stay as they were,
        // which lets the checks below tell whether a refresh took place.
        current = {{PaneIdentifier::shortcuts, Severity::warning}};
        h->update();
        NSNotificationCenter::defaultCenter().post("SomeOtherNotification");
        runtime.runUntilIdle();
        // This holds in both rounds: the first starts from the Setup badge, the second from the
        // empty map the first one left, and neither equals the Shortcuts warning.
        EXPECT_NE(badges->get(), current) << "neither a pass nor another notification refreshes";
        NSNotificationCenter::defaultCenter().post(name);
        runtime.runUntilIdle();
        EXPECT_EQ(badges->get(), current);
        // A refresh that finds no issues must empty the map, not leave the old marker in place.
        current.clear();
        NSNotificationCenter::defaultCenter().post(name);
        runtime.runUntilIdle();
        EXPECT_TRUE(badges->get().empty());
    }
}

TEST_F(SettingsViewTest, AFlipOfTheModelsAvailabilityRefreshesTheBadgesWithoutANotification) {
    testing::TempDir folder;
    auto& repository = ModelRepository::shared();
    const ModelSpec model{.identifier = "tiny-model", .host = ModelSpec::Host::huggingFace("tests/tiny")};
    repository.setModelsDirectoryPath(folder.path());
    repository.setDefaultModel(model);
    // A destructor, so the shared repository is put back even when an ASSERT leaves the test
    // early. Locals go in reverse order: the host first, then this, then the folder, so no view
    // follows the reset and the repository has let go of the path before the folder is removed.
    struct Restore {
        ModelRepository& repository;
        ~Restore() {
            repository.setModelsDirectoryPath(std::nullopt);
            repository.setDefaultModel(std::nullopt);
        }
    } restore{repository};

    auto h = host();
    ASSERT_EQ(refreshes, 1);
    // Causes a new pass, but the model's file is still absent, so the availability stays false and
    // the count stays at 1.
    repository.objectWillChange().send();
    runtime.runUntilIdle();
    EXPECT_EQ(refreshes, 1) << "an announcement that flips nothing";

    // The download finished: the repository announces, the next pass finds the model there.
    current = {{PaneIdentifier::general, Severity::info}};
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the announcement. A few characters are enough, since the flip needs the file to be
    // there and not a usable model.
    std::ofstream(model.filePath()) << "gguf";
    repository.objectWillChange().send();
    runtime.runUntilIdle();
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(badges->get(), current);

    std::filesystem::remove(model.filePath());
    repository.objectWillChange().send();
    runtime.runUntilIdle();
    // The map read is the same as before, so only the count shows this refresh.
    EXPECT_EQ(refreshes, 3) << "and when it goes again";
}

TEST_F(SettingsViewTest, OnlyTheGravestMarkerShowsAndMarkersFollowTheBadgeState) {
    auto h = host();
    // Markers are picked out by their accessibility label; the entries' own icons carry none and
    // are passed over.
    auto markers = [&] {
        h->update();
        std::vector<std::string> labels;
        for (const auto* r : ViewInspector(*h).findAll("Image"))
            if (!r->accessibilityLabel.empty()) labels.push_back(r->accessibilityLabel);
        return labels;
    };
    EXPECT_TRUE(markers().empty()) << "no issues, no markers";
    // The badge map holds one severity per pane: the gravest, which here is critical.
    badges->set({{PaneIdentifier::setup, Severity::critical}});
    EXPECT_EQ(markers(), std::vector<std::string>{"Needs attention"});
    badges->set({{PaneIdentifier::setup, Severity::info}, {PaneIdentifier::shortcuts, Severity::warning}});
    // The labels come in the sidebar's order, Setup before Shortcuts. Info has its own wording,
    // while warning shares "Needs attention" with critical.
    EXPECT_EQ(markers(), (std::vector<std::string>{"Setup step remaining", "Needs attention"}));
}

TEST_F(SettingsViewTest, ComingBackToAPaneBuildsItAfresh) {
    auto h = host([](PaneIdentifier pane) { return AnyView(CountingPane{pane}); });
    // Both panes get the same view type in the same place, the case in which state would carry
    // over if the pane's name were not its identity.
    auto inspector = [&] { return ViewInspector(*h); };
    inspector().button("Emoji").tap();
    runtime.runUntilIdle();
    // Brings the Emoji pane up before its button is looked for.
    h->update();
    inspector().button("Tap").tap();
    runtime.runUntilIdle();
    h->update();
    // The lookup throws when the text is absent, so not throwing means it is on screen. This also
    // shows that the count survives passes while the pane stays.
    EXPECT_NO_THROW(inspector().find("Emoji taps 1"));
    inspector().button("Quillet Labs").tap();
    runtime.runUntilIdle();
    h->update();
    // Had the state been kept by position, this would read 1, the count left by Emoji.
    EXPECT_NO_THROW(inspector().find("Quillet Labs taps 0"));
    inspector().button("Emoji").tap();
    runtime.runUntilIdle();
    h->update();
    EXPECT_NO_THROW(inspector().find("Emoji taps 0")) << inspector().dump();
}

TEST_F(SettingsViewTest, ThePaneIsAGroupedFormReachingUnderTheTitleBar) {
    struct Probe {
        // Shared, because body is const and the view is copied into the AnyView; whichever copy
        // runs writes to the object the test holds.
        std::shared_ptr<EnvironmentValues> seen;
        AnyView body(ViewContext& ctx) const {
            *seen = ctx.environment();
            return Text::verbatim("probe");
        }
    };
    auto seen = std::make_shared<EnvironmentValues>();
    auto h = host([seen](PaneIdentifier) { return AnyView(Probe{seen}); });
    EXPECT_EQ(seen->formStyle, FormStyle::grouped);
    EXPECT_EQ(seen->ignoredSafeAreaEdges, unsigned(Edge::top));
    // The sidebar's list stays below it.
    EXPECT_EQ(ViewInspector(*h).findAll("ScrollView").front()->view->frame().minY(), NSWindow::kTitleBarHeight);
}

TEST_F(SettingsViewTest, RendersTheSidebarMarkers) {
    selected->set(PaneIdentifier::setup);
    badges->set({{PaneIdentifier::setup, Severity::critical},
                 {PaneIdentifier::context, Severity::info},
                 {PaneIdentifier::shortcuts, Severity::warning}});
    // The view maker, the badge reader and the services are left empty. That works because only
    // sidebar is called here, and it reads just the two states; body would need the services.
    SettingsView view{State<PaneIdentifier>(selected), State<AttentionBadges>(badges), [] {}, {}, {}};
    // The badges set above cover critical, info and warning, so one picture holds all three
    // markers, in both the light and the dark appearance.
    const auto shown =
        sim::renderHostedInBothAppearances(sim.desktop(), view.sidebar(), 220, "settings", "sidebar-markers");
    EXPECT_TRUE(shown.renders.light && shown.renders.dark);
}

}  // namespace
}  // namespace quillet
