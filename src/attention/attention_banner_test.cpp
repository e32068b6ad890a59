/*
 * Hosts the attention banner on a simulated desktop and checks which cards it shows, their fonts,
 * colours, link and geometry. A test first brings about a condition, through blockAShortcut or the
 * paused coordinator's reason, and hosts the banner afterwards, because the cards reflect the
 * state found at evaluation. Expected texts and symbols are mostly taken from the issue itself, so
 * the tests follow its wording.
 */
#include "attention/attention_banner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "attention/attention_center.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/url_command.h"
#include "support/view_inspector.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/paused_sync_coordinator_test_support.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;

using PausedSync = testing::PausedSyncCoordinator;

class AttentionBannerTest : public sim::SimTest {
protected:
    void SetUp() override {
        // The tests keep their own pointer to this coordinator and set its reason later; until
        // then the sync detector has nothing to report.
        CloudSyncCoordinator::install(sync);
        // Set before any issue is made, because the help link is built together with the issue.
        URLCommand::setWebHostForTesting("quillet.example");
        runtime.runUntilIdle();
    }
    void TearDown() override {
        // Without a coordinator the sync detector returns nothing, so a reason set by one test
        // cannot produce a card in the next.
        CloudSyncCoordinator::install(nullptr);
        URLCommand::setWebHostForTesting(std::nullopt);
        sim.desktop().setSecureInput(std::nullopt);
        prefs().removeValue(Keys::acceptFullCompletionShortcutKey);
        runtime.runUntilIdle();
    }
    static const PreferencesHolder& prefs() { return MainAppPreferences::sharedInstance(); }

    // Secure Input held by another application while the full-accept shortcut is one it blocks.
    void blockAShortcut() {
        // A key code names a position on the keyboard and the layout decides the character there.
        // With the US layout, kVK_ANSI_Grave is “`”.
        sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
        auto& vault = sim.desktop().launch(
            {.bundleIdentifier = "com.example.Vault", .name = "Vault Agent", .activationPolicy = 1});
        // Both halves are needed: secureInputIssue stays empty when Secure Input is on but no
        // accept shortcut is affected by it.
        prefs().setData(Shortcut(kVK_ANSI_Grave, 0).archive(), Keys::acceptFullCompletionShortcutKey);
        sim.desktop().setSecureInput(vault.pid());
    }

    // Fixes the width and takes the height the content asks for, rounded up to a whole point so
    // that nothing is cut off. The final update() evaluates the view in that frame, which must be
    // done before records or frames are inspected.
    std::shared_ptr<NSHostingView> host(AnyView root, CGFloat width = 460) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, width, std::ceil(h->sizeThatFits({width, std::nullopt}).height)));
        h->update();
        return h;
    }

    std::shared_ptr<PausedSync> sync = std::make_shared<PausedSync>();
};

TEST_F(AttentionBannerTest, TheSecureInputCardOnTheShortcutsPaneHasItsLink) {
    blockAShortcut();
    // Asked for separately from the banner, which runs the detectors itself; this copy only
    // supplies the expected texts, symbol and link.
    const auto issue = AttentionCenter::secureInputIssue();
    ASSERT_TRUE(issue && issue->banner && issue->banner->helpURL);
    auto h = host(AttentionBanner{PaneIdentifier::shortcuts, 0});
    ViewInspector inspector(*h);
    const auto& title = inspector.find(issue->banner->title);
    EXPECT_EQ(title.font->size, 13);
    EXPECT_TRUE(title.font->weight == NSFont::Weight::semibold());
    const auto& detail = inspector.find(issue->banner->detail);
    EXPECT_EQ(detail.font->size, 12);
    EXPECT_EQ(detail.style, "secondary");
    const auto& symbol = inspector.find(issue->symbolName);
    // Secure Input is an issue of warning severity, hence orange.
    EXPECT_EQ(symbol.color, *NSColor::system("systemOrange"));
    EXPECT_TRUE(symbol.accessibilityHidden);
    auto link = inspector.link("Learn more…");
    EXPECT_FALSE(link.record().focusable);
    EXPECT_EQ(link.record().font->size, 12);
    // The click is followed through to the desktop's list of opened URLs, which shows that the
    // card passes on the issue's own link.
    link.click();
    ASSERT_EQ(sim.desktop().openedURLs().size(), 1u);
    EXPECT_EQ(sim.desktop().openedURLs()[0].absoluteString(), *issue->banner->helpURL);
    // The card's outline is stroked inside it: the background and the border share its frame.
    const auto shapes = inspector.findAll("Shape");
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->view->frame(), shapes[1]->view->frame());
    EXPECT_EQ(shapes[0]->view->frame().width(), 460) << "the card spans the width";

    sim::renderHostedInBothAppearances(sim.desktop(),
                                       AnyView(AttentionBanner{PaneIdentifier::shortcuts, 0}).padding(20), 500,
                                       "settings", "banner-secure-input");
}

// The sync issue carries no help URL, so its card must leave the link out. The headline looked for
// is the short summary of the pause reason.
TEST_F(AttentionBannerTest, TheNoAccountCardOnTheLabsPaneHasNoLink) {
    sync->reason = SyncPauseReason{SyncPauseReason::NoAccount{}};
    auto h = host(AttentionBanner{PaneIdentifier::labs, 0});
    ViewInspector inspector(*h);
    const auto summary = AttentionIssue::syncSummary(*sync->reason);
    EXPECT_NO_THROW(inspector.find(summary)) << inspector.dump();
    EXPECT_NO_THROW(inspector.find("exclamationmark.icloud"));
    EXPECT_TRUE(inspector.findAll("Link").empty());
    sim::renderHostedInBothAppearances(sim.desktop(), AnyView(AttentionBanner{PaneIdentifier::labs, 0}).padding(20),
                                       500, "settings", "banner-no-account");
}

// Two banner issues are current here, but they belong to the shortcuts and labs panes. The three
// panes tried must yield no records and a height of 0, so that an embedding pane gets no gap.
TEST_F(AttentionBannerTest, APaneWithoutBannerIssuesShowsNothingAndTakesNoRoom) {
    blockAShortcut();
    sync->reason = SyncPauseReason{SyncPauseReason::NoAccount{}};
    for (const auto pane : {PaneIdentifier::general, PaneIdentifier::setup, PaneIdentifier::about}) {
        auto h = host(AttentionBanner{pane, 0});
        EXPECT_TRUE(h->records().empty()) << rawValue(pane);
        EXPECT_EQ(h->sizeThatFits({460, std::nullopt}).height, 0) << rawValue(pane);
    }
}

TEST_F(AttentionBannerTest, ACardChangesOnlyAtTheNextEvaluation) {
    blockAShortcut();
    // The pane holds a pointer to this counter, so raising it here is visible to the view already
    // handed to the host. Each evaluation of the pane reads the value afresh and passes it on to
    // the banner.
    int trigger = 0;
    struct Pane {
        int* trigger;
        AnyView body(ViewContext&) const { return AttentionBanner{PaneIdentifier::shortcuts, *trigger}; }
    };
    auto h = host(Pane{&trigger});
    // One card has two texts, the headline and the explanation.
    ASSERT_EQ(ViewInspector(*h).findAll("Text").size(), 2u);
    sim.desktop().setSecureInput(std::nullopt);
    // Everything pending is run first, so the card's staying shows that the end of Secure Input
    // alone does not refresh it.
    runtime.runUntilIdle();
    EXPECT_EQ(ViewInspector(*h).findAll("Text").size(), 2u) << "the card stays until the banner is evaluated";
    ++trigger;
    h->update();
    EXPECT_TRUE(ViewInspector(*h).findAll("Text").empty());
}

TEST_F(AttentionBannerTest, ALongDetailWrapsAndTheIconStaysAtTheTop) {
    // The card is built straight from an issue, without any detector. A paused sync serves because
    // it has a banner whose detail can be replaced.
    AttentionIssue issue = AttentionIssue::syncStuck({SyncPauseReason::NoAccount{}});
    issue.banner->detail =
        "A detail long enough to wrap onto several lines of the card, so that the card grows in "
        "height while its icon stays beside the headline at the top.";
    auto h = host(AttentionBanner::card(issue), 320);
    ViewInspector inspector(*h);
    const CGRect icon = inspector.find(issue.symbolName).view->frame();
    const CGRect title = inspector.find(issue.banner->title).view->frame();
    const auto& detailRecord = inspector.find(issue.banner->detail);
    const CGRect detail = detailRecord.view->frame();
    const CGFloat line = static_cast<NSTextField*>(detailRecord.view.get())->textSize(0).height;
    // At least three lines' height proves the wrapping. Without it the checks of the icon's and
    // the headline's position would say nothing about a tall card.
    EXPECT_GE(detail.height(), 3 * line) << inspector.dump();
    EXPECT_EQ(icon.minY(), 12) << "padding, then the top";
    EXPECT_EQ(title.minY(), 12);
    // The padding is 12 on every side checked: the text ends by 308 of 320, and the card ends 12
    // below the detail.
    EXPECT_LE(detail.maxX(), 320 - 12);
    EXPECT_EQ(h->frame().height(), detail.maxY() + 12);
}

}  // namespace
}  // namespace quillet
