/*
 * Drives the settings window manager on a simulated desktop and checks what its window, views and
 * notifications do. A test sets the simulated permissions, shows the window, drains the queued
 * work with runUntilIdle, and then reads the selected pane, the view tree, the host's pass count
 * or rendered pixels. Fixed set-up facts keep the opening pane independent of those permissions;
 * tests of the live answers leave the facts source out. The order of draining matters, since pass
 * counts mean something only when no earlier work is pending.
 */
#include "settings/settings_window_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "attention/attention_center.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/settings_services_test_support.h"
#include "settings/settings_window_notifications.h"
#include "support/test_env.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// Takes both roles because the object installed as the application's delegate is also the one that
// receives the settings commands. It counts the closes and ignores the rest.
class Delegate final : public NSApplicationDelegate, public AppDelegateCommands {
public:
    void showSettings(std::optional<PaneIdentifier>) override {}
    void checkForUpdatesInBackground() override {}
    void settingsWindowWillClose() override { ++closes; }
    int closes = 0;
};

// The state in which no set-up is needed. Inline prediction is false here because having it on is
// what calls for Setup.
constexpr SetupFacts kReady{.accessibilityTrusted = true,
                            .screenCaptureGranted = true,
                            .inlinePredictionEnabled = false,
                            .modelAvailable = true};

class SettingsWindowManagerTest : public sim::SimTest {
protected:
    // The application object is shared by the whole process, so a delegate left installed would
    // carry over into the next test.
    void TearDown() override { NSApplication::shared().setDelegate(nullptr); }
    // Captures the facts by value, so the source gives the same answer on every call and the
    // manager does not ask the platform.
    static SettingsWindowManager::SetupFactsSource facts(SetupFacts f) {
        return [f] { return f; };
    }
    // The group heading the detail column shows: the pane's title.
    static bool shows(SettingsWindowManager& manager, const std::string& text) {
        // Brings the view tree up to date first; otherwise the search could read the pane from
        // before the last write.
        manager.hostingView()->update();
        // Texts whose identity contains Sidebar are skipped, so a sidebar row with the same words
        // cannot pass for the detail column.
        for (const auto* r : ViewInspector(*manager.hostingView()).findAll("Text"))
            if (r->text == text && r->identity.find("Sidebar") == std::string::npos) return true;
        return false;
    }
};

TEST_F(SettingsWindowManagerTest, ANewWindowOpensOnSetupWhenAnyOfTheFourIsMissing) {
    struct Case {
        const char* name;
        SetupFacts facts;
        PaneIdentifier pane;
    };
    // Starts from the ready facts and changes one field, so each Setup case has exactly one cause.
    auto with = [](auto change) {
        SetupFacts f = kReady;
        change(f);
        return f;
    };
    const std::vector<Case> cases = {
        {"all ready", kReady, PaneIdentifier::general},
        {"untrusted", with([](SetupFacts& f) { f.accessibilityTrusted = false; }), PaneIdentifier::setup},
        {"no capture", with([](SetupFacts& f) { f.screenCaptureGranted = false; }), PaneIdentifier::setup},
        {"inline prediction on", with([](SetupFacts& f) { f.inlinePredictionEnabled = true; }), PaneIdentifier::setup},
        {"no model", with([](SetupFacts& f) { f.modelAvailable = false; }), PaneIdentifier::setup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected answer is derived from the pane: the "no model" case expects Setup, so
        // needsSetup must be true; "all ready" expects General, so it must be false.
        EXPECT_EQ(SettingsWindowManager::needsSetup(c.facts), c.pane == PaneIdentifier::setup);
        // A fresh manager for each case, because one that already has a window would keep its pane
        // and not ask for the facts.
        SettingsWindowManager manager(testing::settingsServices(), facts(c.facts));
        manager.showSettings(std::nullopt);
        EXPECT_EQ(manager.selectedPane(), c.pane);
        manager.close();
    }
}

TEST_F(SettingsWindowManagerTest, TheLiveFactsFollowThePlatform) {
    sim.desktop().permissions().accessibility = false;
    EXPECT_FALSE(SettingsWindowManager::currentSetupFacts(*testing::settingsServices()).accessibilityTrusted);
    EXPECT_EQ(sim.desktop().trustPrompts(), 0) << "asking never prompts";
    // The two permissions are now set opposite to each other, so an answer read from the wrong one
    // would fail below.
    sim.desktop().permissions().accessibility = true;
    sim.desktop().permissions().screenRecording = false;
    const SetupFacts facts = SettingsWindowManager::currentSetupFacts(*testing::settingsServices());
    EXPECT_TRUE(facts.accessibilityTrusted);
    EXPECT_FALSE(facts.screenCaptureGranted);
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);
}

// With no facts source the manager asks the platform itself. Missing trust alone is enough for
// Setup, so the result does not depend on whether a model is present.
TEST_F(SettingsWindowManagerTest, OnAFreshDesktopWithoutTrustTheFirstShowOpensSetup) {
    sim.desktop().permissions().accessibility = false;
    SettingsWindowManager manager(testing::settingsServices());  // the live answers
    manager.showSettings(std::nullopt);
    EXPECT_EQ(manager.selectedPane(), PaneIdentifier::setup);
    EXPECT_EQ(sim.desktop().trustPrompts(), 0);
}

TEST_F(SettingsWindowManagerTest, ShowCloseAndShowAgainKeepsOneWindowWithItsState) {
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    manager.showSettings(std::nullopt);
    // Keeps a reference to the first window, to compare with the one the manager holds after
    // closing and showing again.
    const auto window = manager.settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    // The manager shows the same object again after a close, so closing must not release it.
    EXPECT_FALSE(window->isReleasedWhenClosed());
    const std::uint64_t style = NSWindow::titled | NSWindow::closable | NSWindow::miniaturizable | NSWindow::resizable |
                                NSWindow::fullSizeContentView;
    EXPECT_EQ(window->styleMask(), style);
    EXPECT_EQ(window->titleVisibility(), NSWindow::TitleVisibility::hidden);
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_EQ(window->delegate(), &manager);
    // Emoji is not the pane the ready facts lead to, which is General. Finding it after the
    // reopening shows that the selection survived and was not worked out again.
    manager.showSettings(PaneIdentifier::emoji);
    manager.close();
    EXPECT_FALSE(manager.isShown());
    EXPECT_FALSE(window->isVisible());
    // Facts that now call for Setup change nothing: the pane was decided when the window was made.
    manager.showSettings(std::nullopt);
    EXPECT_EQ(manager.settingsWindow(), window);
    EXPECT_TRUE(manager.isShown());
    EXPECT_EQ(manager.selectedPane(), PaneIdentifier::emoji);
}

TEST_F(SettingsWindowManagerTest, AnOpenWindowSwitchesPaneOnlyWhenAskedForOne) {
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    manager.showSettings(PaneIdentifier::emoji);
    // Finishes the work of the first show, so the pass count taken below is a settled baseline.
    runtime.runUntilIdle();
    EXPECT_TRUE(shows(manager, "Enable emoji suggestions"));
    const auto passes = manager.hostingView()->passCount();
    // Asking for no pane writes nothing to the selection; it only brings the window forward.
    manager.showSettings(std::nullopt);
    EXPECT_EQ(manager.selectedPane(), PaneIdentifier::emoji);
    manager.showSettings(PaneIdentifier::labs);
    EXPECT_EQ(manager.selectedPane(), PaneIdentifier::labs);
    // The write to the pane box only marks the host as needing an update, so the queue has to run
    // before the new pass can be counted.
    runtime.runUntilIdle();
    EXPECT_GT(manager.hostingView()->passCount(), passes) << "the write schedules a pass";
    EXPECT_TRUE(shows(manager,
                      "Quillet Labs collects experimental features that work well enough to ship. They "
                      "might not be as polished as other features."));
}

TEST_F(SettingsWindowManagerTest, ItsCloseTellsTheDelegateOnceAndWithoutOneDoesNothing) {
    {
        // This manager lives in its own block and is gone before the delegate is installed, so its
        // window cannot add to the count.
        SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
        manager.showSettings(std::nullopt);
        manager.close();  // no delegate installed: nothing to tell
        EXPECT_FALSE(manager.isShown());
    }
    const auto delegate = std::make_shared<Delegate>();
    NSApplication::shared().setDelegate(delegate);
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    // No window exists yet, so isShown is false and close returns without reaching any window.
    manager.close();
    EXPECT_EQ(delegate->closes, 0) << "never shown";
    manager.showSettings(std::nullopt);
    manager.close();
    // The window is already hidden, so this second call must leave the count at 1.
    manager.close();
    EXPECT_EQ(delegate->closes, 1);
    manager.showSettings(std::nullopt);
    // Goes to the window directly, not through the manager's close, and must still arrive at
    // windowWillClose: the count goes from 1 to 2.
    manager.settingsWindow()->performClose(nullptr);  // the close button
    EXPECT_EQ(delegate->closes, 2);
}

TEST_F(SettingsWindowManagerTest, DidBecomeKeyIsPostedEachTimeTheWindowBecomesKey) {
    // Counts changes to key rather than calls to showSettings: five shows below lead to three
    // posts.
    int posts = 0;
    auto token = NSNotificationCenter::defaultCenter().addObserver(std::string(kSettingsWindowDidBecomeKey), nullptr,
                                                                   nullptr, [&](const NSNotification&) { ++posts; });
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    manager.showSettings(std::nullopt);
    EXPECT_EQ(posts, 1);
    manager.showSettings(PaneIdentifier::about);
    EXPECT_EQ(posts, 1) << "a show while it is key makes it key no more";
    // Takes the key state away from the settings window, so the next show is a real change and
    // brings the count to 2.
    NSWindow other(CGRect(0, 0, 200, 100), NSWindow::titled);
    other.makeKeyAndOrderFront(nullptr);
    manager.showSettings(std::nullopt);
    EXPECT_EQ(posts, 2);
    // Closing also gives up the key state, so showing the window again makes the third post.
    manager.close();
    manager.showSettings(std::nullopt);
    EXPECT_EQ(posts, 3);
}

TEST_F(SettingsWindowManagerTest, TheBadgesFollowTheIssuesOnEitherNotification) {
    sim.desktop().permissions().accessibility = false;
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    manager.showSettings(std::nullopt);
    runtime.runUntilIdle();
    // Worked out directly from the attention center, so the manager's copy is compared with the
    // source and not with a hand-written map.
    const auto before = AttentionCenter::attentionBadgesByPane();
    ASSERT_TRUE(before.contains(PaneIdentifier::setup)) << "missing trust is a set-up issue";
    EXPECT_EQ(manager.attentionBadges(), before);

    // Every current issue points at Setup here, so a refresh shows as the host's next pass.
    for (const char* name : {kSettingsWindowDidBecomeKey.data(), AttentionCenter::issuesMayHaveChanged.data()}) {
        SCOPED_TRACE(name);
        runtime.runUntilIdle();
        const auto passes = manager.hostingView()->passCount();
        // A second run with nothing posted. An equal count proves that the host is not updating by
        // itself, so the later rise must come from the notification.
        runtime.runUntilIdle();
        EXPECT_EQ(manager.hostingView()->passCount(), passes) << "nothing without a notification";
        // Flips trust in each round, off to on and then on to off, so the badges differ each time
        // and the refresh has something to change.
        sim.desktop().permissions().accessibility = !sim.desktop().permissions().accessibility;
        NSNotificationCenter::defaultCenter().post(name);
        // Checked before the queue runs: the post itself must not update the host.
        EXPECT_EQ(manager.hostingView()->passCount(), passes) << "delivered on the main queue";
        runtime.runUntilIdle();
        EXPECT_GT(manager.hostingView()->passCount(), passes);
        EXPECT_EQ(manager.attentionBadges(), AttentionCenter::attentionBadgesByPane());
    }
}

TEST_F(SettingsWindowManagerTest, TheWindowIsNoSmallerThanItsMinimumAndTheSidebarKeepsItsBounds) {
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    manager.showSettings(std::nullopt);
    EXPECT_EQ(manager.settingsWindow()->contentMinSize(), (CGSize{800, 600}));
    EXPECT_EQ(manager.settingsWindow()->contentRect(manager.settingsWindow()->frame()).size, (CGSize{1000, 700}));
    auto& host = *manager.hostingView();
    // A proposal of zero makes the view answer with its minimum size; the unspecified proposal
    // further down gets its ideal size.
    const CGSize least = host.sizeThatFits({0, 0});
    EXPECT_EQ(least.width, 800);
    EXPECT_EQ(least.height, 600);
    const CGSize ideal = host.sizeThatFits(ProposedViewSize::unspecified());
    EXPECT_EQ(ideal.width, 1000);
    EXPECT_EQ(ideal.height, 700);
    // Covers the minimum width, the ideal width and one far wider. The divider's left edge marks
    // where the sidebar ends, so even at 2400 points the sidebar must stay between 180 and 250.
    for (const CGFloat width : {800.0, 1000.0, 2400.0}) {
        host.setFrame(CGRect(0, 0, width, 700));
        host.update();
        const CGRect divider = ViewInspector(host).findAll("Divider").front()->view->frame();
        EXPECT_GE(divider.minX(), 180) << width;
        EXPECT_LE(divider.minX(), 250) << width;
    }
}

// The Add Domain popover takes the appearance the window has while it is shown, and it goes
// when its window is closed from code (the quit path), not to come back with the window.
TEST_F(SettingsWindowManagerTest, TheAddDomainPopoverFollowsTheAppearanceAndClosesWithItsWindow) {
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    manager.showSettings(PaneIdentifier::appSettings);
    runtime.runUntilIdle();
    // Recognises the popover by its window level, taking the frontmost visible window at pop-up
    // menu level. Null means that none is showing.
    const auto popoverWindow = []() -> NSWindow* {
        for (NSWindow* w : NSWindow::orderedWindowsFrontToBack()) {
            if (w->isVisible() && w->level() == NSWindow::Level::popUpMenu) return w;
        }
        return nullptr;
    };
    // Finds the button by its help text and stops after one tap, then lets the simulated clock run
    // past the fade so that the popover is fully drawn when it is examined.
    const auto addDomain = [&] {
        manager.hostingView()->update();
        for (const auto* r : ViewInspector(*manager.hostingView()).findAll("Button")) {
            if (r->help == "Add Domain") {
                ViewInspector::Control(*r).tap();
                break;
            }
        }
        runtime.runUntilIdle();
        runtime.advance(std::chrono::seconds(1));  // it fades in
    };
    addDomain();
    NSWindow* shown = popoverWindow();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->effectiveAppearance()->isDark());
    // The popover is already open at this point, so it has to follow the change and not just pick
    // up the appearance when it is made.
    sim.desktop().setDarkMode(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(shown->effectiveAppearance()->isDark()) << "shown in light, then the desktop turned dark";
    const auto image = sim.desktop().windowServer().renderWindow(*shown);
    ASSERT_TRUE(image);
    // Pixels per point. If the popover were 300 points wide and its image 600 pixels, the scale
    // would be 2, and the sample would sit 8 pixels above the bottom edge, halfway across.
    const double scale = static_cast<double>(image->width()) / shown->frame().width();
    const auto body = sim::pixelAt(*image, image->width() / 2, image->height() - static_cast<std::size_t>(4 * scale));
    EXPECT_LT(body[0], 80) << "drawn dark";
    sim.desktop().setDarkMode(false);
    runtime.runUntilIdle();

    // Closes the window object itself, bypassing the manager, so the popover has to go with the
    // window and not with a call to the manager's close.
    manager.settingsWindow()->close();
    runtime.runUntilIdle();
    EXPECT_EQ(popoverWindow(), nullptr);
    manager.showSettings(PaneIdentifier::appSettings);
    runtime.runUntilIdle();
    EXPECT_EQ(popoverWindow(), nullptr) << "not back with the window";
    // A new tap must still work, which shows that the earlier close left no state behind that
    // blocks the popover.
    addDomain();
    EXPECT_NE(popoverWindow(), nullptr) << "and it opens again";
}

TEST_F(SettingsWindowManagerTest, Renders) {
    // Trust is off only to give the sidebar a badge to draw. The pane is named in the call, so it
    // does not depend on this.
    sim.desktop().permissions().accessibility = false;
    SettingsWindowManager manager(testing::settingsServices(), facts(kReady));
    manager.showSettings(PaneIdentifier::about);
    runtime.runUntilIdle();
    auto& window = *manager.settingsWindow();
    // Fixes the content at 1000 by 700 points, the size that the scale and the sample points below
    // count on.
    manager.hostingView()->setFrame(CGRect(0, 0, 1000, 700));
    manager.hostingView()->update();
    ASSERT_FALSE(manager.attentionBadges().empty()) << "missing trust marks Setup";
    const auto renders = sim::renderInBothAppearances(sim.desktop(), window, "settings", "window-about");
    ASSERT_TRUE(renders.light && renders.dark);
    // The window's own background, as it ships: dark in the dark appearance, under the sidebar
    // and the pane alike (points from the top left).
    for (const auto& [image, dark] : {std::pair{&*renders.light, false}, std::pair{&*renders.dark, true}}) {
        // An image 2000 pixels wide gives a scale of 2, so the point (100, 660) is read at pixel
        // (200, 1320).
        const double scale = static_cast<double>(image->width()) / 1000;
        // One point on each side of the divider: x 100 lies in the sidebar, which ends by 250 at
        // the latest, and x 900 lies in the pane.
        for (const CGPoint point : {CGPoint{100, 660}, CGPoint{900, 660}}) {
            const auto pixel = sim::pixelAt(*image, static_cast<std::size_t>(point.x * scale),
                                            static_cast<std::size_t>(point.y * scale));
            // The limits lie far apart, below 80 and above 200, so a background that ignored the
            // appearance would fail in one of the two images.
            if (dark) {
                EXPECT_LT(pixel[0], 80) << point.x;
            } else {
                EXPECT_GT(pixel[0], 200) << point.x;
            }
        }
    }
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(SettingsWindowManagerTest, GrantingAccessibilityAndComingBackUpdatesTheChecklistAndTheMarkerAtOnce) {
    sim.desktop().permissions().accessibility = false;
    // A second application, so that this one can lose the active state and get it back.
    sim::SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    // A model on disk, so that the missing trust is the one critical issue.
    testing::TempDir folder;
    auto& repository = ModelRepository::shared();
    const ModelSpec model{.identifier = "tiny-model", .host = ModelSpec::Host::huggingFace("tests/tiny")};
    repository.setModelsDirectoryPath(folder.path());
    repository.setDefaultModel(model);
    std::ofstream(model.filePath()) << "gguf";
    // The repository is shared by the process, so its settings are put back even when an ASSERT
    // leaves the test early. Declared after the folder, this is destroyed first, and the
    // repository stops pointing at the directory before the folder object goes.
    struct Restore {
        ModelRepository& repository;
        ~Restore() {
            repository.setModelsDirectoryPath(std::nullopt);
            repository.setDefaultModel(std::nullopt);
        }
    } restore{repository};
    // No facts source, so the opening pane comes from the simulated permissions and the model file
    // set up above.
    SettingsWindowManager manager(testing::settingsServices());
    manager.showSettings(std::nullopt);
    ASSERT_EQ(manager.selectedPane(), PaneIdentifier::setup);
    runtime.runUntilIdle();
    auto& window = *manager.settingsWindow();
    // Counts the buttons that read "Granted"; each comparison adds 1 when it is true and 0 when it
    // is not.
    const auto granted = [&] {
        int n = 0;
        for (const auto* r : ViewInspector(*manager.hostingView()).findAll("Button")) n += r->text == "Granted";
        return n;
    };
    EXPECT_EQ(granted(), 1) << "screen recording only";
    const auto before = manager.attentionBadges();
    ASSERT_EQ(before.at(PaneIdentifier::setup), AttentionIssue::Severity::critical);
    EXPECT_TRUE(sim::renderInBothAppearances(sim.desktop(), window, "settings", "window-setup-missing").light);

    // The person grants it in System Settings, then comes back.
    sim.desktop().activate(mail);
    runtime.runUntilIdle();
    // Changed while the other application is active, and no notification is posted by hand:
    // returning to this process has to bring the update.
    sim.desktop().permissions().accessibility = true;
    sim.desktop().activateApplication(::getpid());
    runtime.runUntilIdle();
    // One more than before: accessibility has joined screen recording.
    EXPECT_EQ(granted(), 2);
    // The map must really have changed; a later comparison with the attention center then shows
    // that it changed to the current issues.
    EXPECT_NE(manager.attentionBadges(), before);
    EXPECT_FALSE(AttentionCenter::accessibilityPermissionIssue());
    EXPECT_EQ(manager.attentionBadges(), AttentionCenter::attentionBadgesByPane());
    EXPECT_TRUE(sim::renderInBothAppearances(sim.desktop(), window, "settings", "window-setup-granted").light);
}

}  // namespace
}  // namespace quillet
