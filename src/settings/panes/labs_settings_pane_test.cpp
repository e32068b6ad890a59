/*
 * Drives LabsSettingsPane inside a simulated window and checks what it shows, stores and asks of
 * the sync. A fake coordinator, installed where the pane looks it up, records the actions and
 * hands out a scripted status source, so a test sets the state first and then builds the pane or
 * moves the simulated clock. Settings and the keychain flag live in defaults and a file outside
 * the fixture's objects, so the fixture clears them before and after a test. After a tap or a
 * changed setting the runtime has to run until idle before the result is on screen; the 5-second
 * polling moves only when a test advances the clock.
 */
#include "settings/panes/labs_settings_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/installed.h"
#include "platform/concurrency/task.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/ns_error.h"
#include "platform/sim/cloud/sim_cloud_service.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/files.h"
#include "platform/system/user_defaults.h"
#include "settings/panes/pane_render_test_support.h"
#include "settings/settings_services_test_support.h"
#include "support/view_inspector.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// A manager whose answers and delays the test scripts; counts its reads.
class ScriptedManager final : public CloudSyncStatusSource {
public:
    // Active whatever `next` holds; a paused state reaches the pane through status().
    Task<SyncState> currentState() override { co_return SyncState::active(); }
    Task<CloudSyncStatus> status() override {
        // Counted when the read starts, so a read still waiting out its delay is already in the
        // number.
        ++statusReads;
        // Copied before the wait: a test that changes `next` while a slow read sleeps doesn't
        // alter the answer already under way. The overlap test relies on this to bring back an old
        // count.
        CloudSyncStatus answer = next;
        Duration delay = Duration::zero();
        if (!delays.empty()) {
            delay = delays.front();
            // A delay serves one read, in order. Once the list is used up, reads answer without
            // waiting, so {0s, 8s} makes the second read slow and the third immediate.
            delays.erase(delays.begin());
        }
        if (delay > Duration::zero()) co_await sleepFor(delay);
        co_return answer;
    }
    Task<std::vector<CloudSyncDeviceSummary>> deviceSummaries() override { co_return devices; }

    CloudSyncStatus next;
    std::vector<Duration> delays;
    std::vector<CloudSyncDeviceSummary> devices;
    int statusReads = 0;
};

// Stands in for the installed coordinator. Switching sync on or off changes just a flag, and the
// action methods record their name in `calls`, which lets a test compare both the actions and
// their order.
class FakeCoordinator final : public CloudSyncCoordinator {
public:
    void requestPump(bool) override {}
    Task<void> refreshPauseReason() override {
        // The polling test counts refreshes of the pane by this number, as it also rises when sync
        // is off and there is no manager to read.
        ++pauseRefreshes;
        co_return;
    }
    bool hasCloudKitEntitlement() const override { return entitled; }
    bool syncEnabled() const override { return enabled; }
    void setSyncEnabled(bool on) override { enabled = on; }
    std::shared_ptr<CloudSyncStatusSource> manager() const override {
        // Null while sync is off. A test can also set `running` to null with sync on, which gives
        // the state where the switch is on but no manager runs yet.
        return enabled ? std::static_pointer_cast<CloudSyncStatusSource>(running) : nullptr;
    }
    Task<void> syncNow() override {
        calls.push_back("syncNow");
        co_return;
    }
    Task<void> syncWithThisAccount() override {
        calls.push_back("syncWithThisAccount");
        co_return;
    }
    Task<void> uploadEverythingAgain() override {
        calls.push_back("uploadEverythingAgain");
        co_return;
    }
    Task<void> removeCloudData() override {
        calls.push_back("removeCloudData");
        // Thrown before the flag is cleared, so a failed removal leaves sync on; the call is
        // recorded either way.
        if (removalFails) throw NSError("CKErrorDomain", 4, "The network connection was lost.");
        enabled = false;
        co_return;
    }

    bool entitled = true;
    bool enabled = false;
    bool removalFails = false;
    int pauseRefreshes = 0;
    std::vector<std::string> calls;
    // Shared so that a test can hold the manager, take it away from the coordinator and put it
    // back with its script intact.
    std::shared_ptr<ScriptedManager> running = std::make_shared<ScriptedManager>();
};

// This machine's accounts domain as the system keeps it (the probe reads the file afresh).
void setKeychain(std::optional<bool> enabled) {
    // Three states: true and false write the flag into the domain's file, and no value removes the
    // file, which the pane takes as unknown and so neither warns nor asks.
    const auto file = UserDefaults::fileForDomain(sim::SimCloudService::kAccountsDomain);
    if (!enabled) {
        // The overload with an error code doesn't throw, so clearing a file that can't be removed
        // won't end SetUp or TearDown with an exception.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    std::filesystem::create_directories(file.parent_path());
    // A result that tests true means the write failed. The assertion leaves just this helper, not
    // the calling test, which would go on with the old keychain state but be marked as failed.
    ASSERT_FALSE(atomicWrite(
        file, PropertyListSerialization::data(PropertyList(sim::SimCloudService::accountsDomain(*enabled)))));
}

// Gives a test a pane over the fake coordinator, with sync off, the word alternatives at their
// defaults and the keychain unknown. Nothing is shown until show(), so a test can arrange its
// state before the pane appears.
class LabsSettingsPaneTest : public sim::SimTest {
protected:
    void SetUp() override {
        // The expected texts hold formatted numbers such as "1,024" and "1.2 MB", which depend on
        // the locale.
        sim.system().setLocale("en_US");
        WordAlternativesSettings::mode().reset();
        WordAlternativesSettings::pauseDelay().reset();
        setKeychain(std::nullopt);
        // What install() returns is kept and installed again in TearDown, so the fake doesn't stay
        // behind for the next test.
        installed = CloudSyncCoordinator::install(coordinator);
    }
    void TearDown() override {
        // The pane goes first, so that it is no longer there to react while the coordinator and
        // the settings change beneath it.
        host.reset();
        CloudSyncCoordinator::install(installed);
        WordAlternativesSettings::mode().reset();
        WordAlternativesSettings::pauseDelay().reset();
        setKeychain(std::nullopt);
        UserDefaults::standard().removeObjectForKey(ShortcutPreferenceKeys::revealWordAlternativesShortcutKey);
    }
    void show() {
        // A new host and a new pane on each call: state held by the earlier view is dropped and
        // the refresh on appearing runs again. Tests that call show() twice depend on this to pick
        // up a changed script.
        host = std::make_shared<NSHostingView>(AnyView(LabsSettingsPane{testing::settingsServices()}));
        host->setFrame(CGRect(0, 0, 640, 900));
        host->update();
        // Lets the refresh started by the appearance finish, unless its scripted delay is longer
        // than zero.
        runtime.runUntilIdle();
    }
    bool shows(const std::string& text) const { return ViewInspector(*host).shows(text); }
    std::vector<std::string> buttons() const {
        std::vector<std::string> out;
        // Keeps the order in which the inspector finds the buttons, so comparisons with this list
        // check the order as well as the titles.
        for (const auto* r : ViewInspector(*host).findAll("Button")) out.push_back(r->text);
        return out;
    }

    std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
    std::shared_ptr<CloudSyncCoordinator> installed;
    std::shared_ptr<NSHostingView> host;
};

TEST(LabsPauseDelayTest, TheNearestChoiceWithTheShorterOnATieAndItsLabel) {
    struct Case {
        double stored;
        const char* shown;
    };
    // Ties go to the shorter choice: 2.5 is 0.5 away from both 2 and 3 and gives 2, and 4 is 1
    // away from both 3 and 5 and gives 3. 7 is no tie, being 2 from 5 and 3 from 10. Infinity is
    // equally far from every choice and so ends at the first, unlike 100, which is nearest to 10.
    const Case cases[] = {
        {2.5, "2 s"},
        {0.75, "0.5 s"},
        {7, "5 s"},
        {100, "10 s"},
        {std::nan(""), "0.5 s"},
        {1.5, "1.5 s"},
        {-3, "0.5 s"},
        {4, "3 s"},
        {std::numeric_limits<double>::infinity(), "0.5 s"},
    };
    for (const auto& c : cases) {
        const auto index = LabsSettingsPane::nearestPauseDelayIndex(c.stored);
        EXPECT_EQ(LabsSettingsPane::pauseDelayLabel(LabsSettingsPane::pauseDelayChoices[index]), c.shown) << c.stored;
    }
    // 0.25 is not one of the choices; it tests the label alone. The value is exact in binary and
    // halfway between 0.2 and 0.3, and the rounding goes to the even digit.
    EXPECT_EQ(LabsSettingsPane::pauseDelayLabel(0.25), "0.2 s") << "printf's rounding of %.1f";
    EXPECT_EQ(LabsSettingsPane::pauseDelayLabel(2), "2 s");
}

TEST_F(LabsSettingsPaneTest, TheModeDecidesTheRowsAndTheSliderStoresOnlyWhenMoved) {
    show();
    EXPECT_TRUE(shows("Show alternative suggestions"));
    EXPECT_FALSE(shows("Delay before showing"));
    EXPECT_FALSE(shows("Invoke with shortcut"));

    ViewInspector(*host).picker("Show alternative suggestions").selectTitle("After a short pause");
    runtime.runUntilIdle();
    // Reads the raw stored string, since a changed spelling would lose the choice users have
    // already saved.
    EXPECT_EQ(UserDefaults::standard().stringForKey(WordAlternativesPreferenceKeys::mode), "afterPause");
    EXPECT_TRUE(shows("Delay before showing"));
    EXPECT_TRUE(shows("Optionally press this to reveal the alternatives picker immediately."));
    EXPECT_EQ(ViewInspector(*host).findAll("Representable").size(), 1u) << "the reveal recorder";

    ViewInspector(*host).picker("Show alternative suggestions").selectTitle("Only on shortcut");
    runtime.runUntilIdle();
    EXPECT_FALSE(shows("Delay before showing"));
    EXPECT_TRUE(shows("Press this to reveal the alternatives picker."));

    // A stored delay between choices shows the nearer one and stays stored.
    WordAlternativesSettings::mode().setValue(WordAlternativesMode::afterPause);
    WordAlternativesSettings::pauseDelay().setValue(2.5);
    runtime.runUntilIdle();
    EXPECT_TRUE(shows("2 s"));
    // Displaying the nearest choice must not write it back; otherwise opening the pane would turn
    // 2.5 into 2.
    EXPECT_EQ(WordAlternativesSettings::pauseDelay().value(), 2.5);
    // The slider works on positions in pauseDelayChoices, not on seconds: position 0 stores 0.5
    // and position 6, the last of the seven, stores 10.
    ViewInspector(*host).slider("Delay before showing").slide(0);
    runtime.runUntilIdle();
    EXPECT_EQ(WordAlternativesSettings::pauseDelay().value(), 0.5);
    EXPECT_TRUE(shows("0.5 s"));
    ViewInspector(*host).slider("Delay before showing").slide(6);
    runtime.runUntilIdle();
    EXPECT_EQ(WordAlternativesSettings::pauseDelay().value(), 10);
    EXPECT_TRUE(shows("10 s"));
}

// A warning that shows nothing takes no row: the group ends as close below its last row with
// the warnings absent as below the first row alone; a warning that shows stands indented under
// the recorder's row.
TEST_F(LabsSettingsPaneTest, AbsentWarningsLeaveNoEmptyRowsAndAShownOneStandsIndented) {
    // Texts sit in different nested views, so their frames are comparable only after conversion to
    // the host's coordinates.
    const auto frame = [&](const std::string& text) {
        const auto& view = *ViewInspector(*host).find(text).view;
        return view.convertTo(view.bounds(), host.get());  // the host's, y down
    };
    // From the bottom of the group's last description to the top of the next group's heading. A
    // row that is empty but still laid out would widen this gap by its spacing.
    const auto gapToSyncHeading = [&](const std::string& lastDescription) {
        return frame("iCloud Sync").minY() - frame(lastDescription).maxY();
    };
    show();
    // The reference gap, measured with the mode at its default, where the recorder and its
    // warnings are not part of the group.
    const CGFloat alone = gapToSyncHeading(
        "Offer other words for the current completion below the cursor after a short delay or upon invoking a "
        "shortcut; press the corresponding number to insert one. This is meant for the occasional writer's block or "
        "wording hiccup, not for choosing a word on every keystroke (which would only invite decision fatigue). If "
        "you already know the word you want, it usually flows better to just start typing its first few letters and "
        "let Quillet update its completion to match, rather than waiting for the picker and choosing.");
    for (const auto mode : {WordAlternativesMode::afterPause, WordAlternativesMode::onShortcut}) {
        WordAlternativesSettings::mode().setValue(mode);
        show();
        // The sentence under the recorder differs by mode, and the gap has to be measured from the
        // one on screen.
        const std::string last = mode == WordAlternativesMode::onShortcut
                                     ? "Press this to reveal the alternatives picker."
                                     : "Optionally press this to reveal the alternatives picker immediately.";
        EXPECT_EQ(gapToSyncHeading(last), alone) << "the two warnings show nothing";
    }

    // The loop ended with the shortcut mode, so the recorder's row is on screen, and a key that
    // writes a letter brings out its warning.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ANSI_A, 0).archive()),
                                       ShortcutPreferenceKeys::revealWordAlternativesShortcutKey);
    show();
    const std::string warning =
        "“A” is a key you write with. While a suggestion is showing, pressing it opens the alternatives picker "
        "instead of writing “A”. We recommend using Tab or the key above Tab.";
    ASSERT_TRUE(shows(warning));
    // The row's indent and the line's own inset.
    EXPECT_EQ(frame("exclamationmark.triangle.fill").minX() - frame("Invoke with shortcut").minX(), 20);
}

TEST_F(LabsSettingsPaneTest, WithoutTheEntitlementOnlyTheUnavailabilityLine) {
    // Two ways to have no sync: no coordinator installed at all, then one that is installed but
    // lacks the entitlement. Both must give the same line and no switch.
    for (const bool installedOne : {false, true}) {
        coordinator->entitled = false;
        if (!installedOne) CloudSyncCoordinator::install(nullptr);
        show();
        EXPECT_TRUE(shows("Syncing between Macs isn't available in this build.")) << installedOne;
        EXPECT_TRUE(ViewInspector(*host).findAll("Toggle").empty()) << installedOne;
        // The second pass needs the fake back after the first has removed it.
        CloudSyncCoordinator::install(coordinator);
    }
}

TEST_F(LabsSettingsPaneTest, TheButtonsFollowThePauseReasonAndTurningSyncOffHidesTheRowsAtOnce) {
    coordinator->enabled = true;
    coordinator->running->devices = {{"a", "Office iMac", std::nullopt, 10, 0, std::nullopt, true}};
    struct Case {
        std::optional<SyncState> state;  // none: no manager runs
        std::vector<std::string> buttons;
    };
    // The buttons for repairing a pause come before the two standing ones. A missing account adds
    // none, so its list equals the active one.
    const std::vector<Case> cases = {
        {std::nullopt, {"Sync Now", "Remove iCloud Data…"}},
        {SyncState::active(), {"Sync Now", "Remove iCloud Data…"}},
        {SyncState::paused(SyncPauseReason::noAccount()), {"Sync Now", "Remove iCloud Data…"}},
        {SyncState::paused(SyncPauseReason::accountMismatch()),
         {"Sync With This Account", "Sync Now", "Remove iCloud Data…"}},
        {SyncState::paused(SyncPauseReason::cloudDataRemoved()),
         {"Turn Sync Off", "Upload Everything Again", "Sync Now", "Remove iCloud Data…"}},
    };
    for (const auto& c : cases) {
        // Held here because the case without a state sets the coordinator's pointer to null; the
        // next case needs the same manager again.
        auto running = coordinator->running;
        if (c.state) {
            running->next.state = *c.state;
        } else {
            coordinator->running = nullptr;
        }
        show();
        EXPECT_EQ(buttons(), c.buttons);
        if (!c.state) {
            // With sync on and no manager there is no status to describe, yet the standing buttons
            // are still offered.
            EXPECT_TRUE(shows("Checking status…"));
        }
        coordinator->running = running;
    }

    // The last case is on screen: "Turn Sync Off" takes the status row and the device list away.
    ASSERT_TRUE(shows("Office iMac (this Mac) — 10 inputs"));
    // The clock is not advanced after the tap, so the rows have to go with the action itself and
    // not with the next poll.
    ViewInspector(*host).button("Turn Sync Off").tap();
    runtime.runUntilIdle();
    EXPECT_FALSE(coordinator->enabled);
    EXPECT_TRUE(buttons().empty());
    EXPECT_FALSE(shows("Office iMac (this Mac) — 10 inputs"));

    // Each action runs on the coordinator, then the status is read again.
    coordinator->enabled = true;
    coordinator->running->next.state = SyncState::paused(SyncPauseReason::accountMismatch());
    show();
    // Taken after show(), whose appearance has already read the status, so the difference below
    // counts the actions' reads alone.
    const int reads = coordinator->running->statusReads;
    ViewInspector(*host).button("Sync With This Account").tap();
    // Tapped before the runtime runs, so the second action is started while the first is still
    // pending; both must reach the coordinator, in tap order.
    ViewInspector(*host).button("Sync Now").tap();
    runtime.runUntilIdle();
    EXPECT_EQ(coordinator->calls, (std::vector<std::string>{"syncWithThisAccount", "syncNow"}));
    EXPECT_EQ(coordinator->running->statusReads, reads + 2);
}

TEST_F(LabsSettingsPaneTest, WithTheKeychainOffTheSwitchAsksFirst) {
    setKeychain(false);
    show();
    EXPECT_TRUE(shows("iCloud Keychain is turned off on this Mac."));
    struct Case {
        const char* answer;
        bool turnsOn;
    };
    // The answer that turns sync on comes last, because the check of the notice after the loop
    // needs sync to be on.
    for (const Case c : {Case{"Cancel", false}, Case{"Open System Settings", false}, Case{"Turn On Anyway", true}}) {
        coordinator->enabled = false;
        // The flag was changed directly on the fake, so the pane is updated before its switch is
        // used again.
        host->update();
        ViewInspector(*host).toggle("Sync your writing between your Macs").set(true);
        runtime.runUntilIdle();
        // Moving the switch must not turn sync on by itself; that waits for the answer to the
        // alert.
        EXPECT_FALSE(coordinator->enabled) << c.answer;
        const auto alert = ViewInspector(*host).presentedAlert();
        ASSERT_TRUE(alert) << c.answer;
        EXPECT_EQ(alert->title(), "iCloud Keychain Is Turned Off");
        EXPECT_EQ(alert->buttonTitles(),
                  (std::vector<std::string>{"Turn On Anyway", "Open System Settings", "Cancel"}));
        alert->press(c.answer);
        runtime.runUntilIdle();
        EXPECT_EQ(coordinator->enabled, c.turnsOn) << c.answer;
        EXPECT_FALSE(ViewInspector(*host).presentedAlert()) << c.answer;
    }
    const auto opened = sim.desktop().openedURLs();
    ASSERT_FALSE(opened.empty());
    // Of the three answers, "Open System Settings" is the one meant to open a page, and it leaves
    // sync off.
    EXPECT_EQ(opened.back().absoluteString(),
              "x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings?iCloud");
    EXPECT_TRUE(shows("iCloud Keychain is turned off on this Mac.")) << "the notice stays while sync is on";

    // Unknown: the switch turns sync on at once, and no notice shows.
    setKeychain(std::nullopt);
    // The last answer of the loop left sync on, and the switch must start from off.
    coordinator->enabled = false;
    show();
    EXPECT_FALSE(shows("iCloud Keychain is turned off on this Mac."));
    ViewInspector(*host).toggle("Sync your writing between your Macs").set(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(coordinator->enabled);
    EXPECT_FALSE(ViewInspector(*host).presentedAlert());
}

TEST_F(LabsSettingsPaneTest, PollsEveryFiveSecondsOnlyWhileSyncIsOnAndThePaneIsShown) {
    show();
    const int atAppear = coordinator->pauseRefreshes;
    EXPECT_EQ(atAppear, 1) << "one refresh when the group appears";
    // Three ticks pass with sync off, and the count must stay at the one refresh of the
    // appearance.
    runtime.advance(15s);
    EXPECT_EQ(coordinator->pauseRefreshes, atAppear) << "sync off: no refresh";
    // Changed behind the pane's back, with no new show(): the notice can come only from a tick,
    // which therefore still runs while sync is off.
    setKeychain(false);
    runtime.advance(5s);
    EXPECT_TRUE(shows("iCloud Keychain is turned off on this Mac.")) << "the keychain is read on every tick";

    coordinator->enabled = true;
    runtime.advance(10s);
    // Ten seconds hold two ticks, and with sync on each makes one refresh.
    EXPECT_EQ(coordinator->pauseRefreshes, atAppear + 2);
    // Destroys the pane with sync still on, so that the unchanged count over the next 20 seconds,
    // four ticks' worth, is due to the pane being gone.
    host.reset();
    runtime.advance(20s);
    EXPECT_EQ(coordinator->pauseRefreshes, atAppear + 2) << "the timer stops with the pane";
}

TEST_F(LabsSettingsPaneTest, OverlappingRefreshesEachWriteWhenTheyFinishAndTheLastToFinishWins) {
    coordinator->enabled = true;
    coordinator->running->next.state = SyncState::active();
    coordinator->running->next.dirtyCount = 5;
    coordinator->running->delays = {0s, 8s};  // the appearance's read is at once; the next is slow
    show();
    EXPECT_TRUE(shows("Uploading 5 inputs…"));
    // This read takes its copy with 5 inputs now, at 5 s, and delivers it at 13 s.
    runtime.advance(5s);  // the tick's refresh starts and waits 8 s
    coordinator->running->next.dirtyCount = 9;
    // Both scripted delays are used up, so this read returns 9 at once and overtakes the slow one.
    ViewInspector(*host).button("Sync Now").tap();  // its refresh answers at once
    runtime.runUntilIdle();
    EXPECT_TRUE(shows("Uploading 9 inputs…"));
    // Brings the clock to 13 s, where the slow read ends and writes its older 5 over the newer 9.
    runtime.advance(8s);
    EXPECT_TRUE(shows("Uploading 5 inputs…")) << "the slow refresh finished last";
}

TEST_F(LabsSettingsPaneTest, AFailedRemovalShowsItsErrorAndASuccessfulOneTurnsSyncOff) {
    coordinator->enabled = true;
    coordinator->running->next.state = SyncState::active();
    coordinator->removalFails = true;
    show();
    // The second attempt shows that dismissing the alert leaves the pane able to ask, fail and
    // report again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ViewInspector(*host).button("Remove iCloud Data…").tap();
        runtime.runUntilIdle();
        const ViewInspector inspector(*host);
        const auto dialog = inspector.presentedDialog();
        EXPECT_EQ(dialog.presentation().title, "Remove Synced Data From iCloud");
        dialog.press("Remove From iCloud");
        runtime.runUntilIdle();
        const auto alert = ViewInspector(*host).presentedAlert();
        ASSERT_TRUE(alert) << attempt;
        EXPECT_EQ(alert->title(), "Couldn’t Remove iCloud Data");
        // The general sentence is followed by the error's own description in parentheses.
        EXPECT_EQ(alert->message(),
                  "The data could not be removed from iCloud. Please try again later. (The network connection was "
                  "lost.)");
        alert->press("OK");
        runtime.runUntilIdle();
        EXPECT_FALSE(ViewInspector(*host).presentedAlert());
        EXPECT_TRUE(coordinator->enabled) << "nothing else changed";
    }
    coordinator->removalFails = false;
    ViewInspector(*host).button("Remove iCloud Data…").tap();
    runtime.runUntilIdle();
    const ViewInspector inspector(*host);
    inspector.presentedDialog().press("Remove From iCloud");
    runtime.runUntilIdle();
    EXPECT_FALSE(ViewInspector(*host).presentedAlert());
    // The fake clears the flag only after a removal that didn't throw, and the pane then drops the
    // status rows as it does for a switch turned off.
    EXPECT_FALSE(coordinator->enabled);
    EXPECT_TRUE(buttons().empty());
}

// Names come from other machines; each reads exactly as written in the status sentence, which
// is Markdown, and in the device line, which is verbatim.
TEST_F(LabsSettingsPaneTest, ADeviceNameShowsLiterallyWithoutALinkOrCode) {
    coordinator->enabled = true;
    // Names that Markdown would change: a link, a line break with a tab, and a line break followed
    // by four spaces and backticks, which could read as code.
    for (const std::string name : {"[Open](https://example.com)", "Office\n\tiMac", "Office\r\n    `iMac`"}) {
        auto& next = coordinator->running->next;
        next.state = SyncState::active();
        // Two inputs wait for a key and one machine is named as their source, which makes the
        // sentence end with that machine's name inside Markdown text.
        next.pendingMissingKey = 2;
        next.devicesAwaitingKeys = {{"k", name, Date::now()}};
        coordinator->running->devices = {{"b", name, std::nullopt, 2, 2, std::nullopt, false}};
        show();
        EXPECT_TRUE(shows("Up to date. 2 inputs from " + name + " are waiting for their encryption key.")) << name;
        EXPECT_TRUE(shows(name + " — 2 inputs (2 waiting for its key)")) << name;
        // The inspector throws when it finds no such link, so the throw is the proof that the
        // first name stayed plain text.
        EXPECT_THROW(ViewInspector(*host).link("Open"), std::exception) << name;
    }
}

TEST_F(LabsSettingsPaneTest, Renders) {
    // Sync off, the keychain off, the word alternatives after a pause.
    setKeychain(false);
    WordAlternativesSettings::mode().setValue(WordAlternativesMode::afterPause);
    const auto off =
        testing_support::renderPane(sim.desktop(), runtime, AnyView(LabsSettingsPane{testing::settingsServices()}),
                                    "labs-sync-off-keychain-notice");
    ASSERT_TRUE(off.renders.light && off.renders.dark);

    setKeychain(true);
    WordAlternativesSettings::mode().setValue(WordAlternativesMode::off);
    coordinator->enabled = true;
    // A reference into the fake's script, so the change to a paused state further down reaches the
    // next pane without being assigned again.
    auto& status = coordinator->running->next;
    status.state = SyncState::active();
    status.lastSyncDate = Date::now().addingTimeInterval(-120);
    status.cloudRecordCount = 2004;
    // Shown as 1.2 MB, so a megabyte counts as 1,000,000 bytes here.
    status.cloudByteCount = 1'200'000;
    // The first entry is this Mac, whose line carries no sync time. The second synced 3 × 3600
    // seconds ago, shown as 3 hours, and its 12 inputs waiting for a key stand in parentheses
    // after the total of 980.
    coordinator->running->devices = {
        {"a", "Office iMac", "iMac21,1", 1024, 0, std::nullopt, true},
        {"b", "MacBook Air", std::nullopt, 980, 12, Date::now().addingTimeInterval(-3 * 3600), false},
    };
    // The active state's render is made from two synced machines (the pane's sync-machines
    // test); here the counts as thousands and the usage line.
    show();
    EXPECT_TRUE(shows("Office iMac (this Mac) — 1,024 inputs"));
    EXPECT_TRUE(shows("MacBook Air · last synced 3 hours ago — 980 inputs (12 waiting for its key)"));
    EXPECT_TRUE(shows("In iCloud — 2,004 inputs · about 1.2 MB"));

    status.state = SyncState::paused(SyncPauseReason::accountMismatch());
    // Renders a pane of its own instead of the fixture's host, so the button is looked up in the
    // host that comes back with the render.
    const auto mismatch = testing_support::renderPane(
        sim.desktop(), runtime, AnyView(LabsSettingsPane{testing::settingsServices()}), "labs-paused-account-mismatch");
    ASSERT_TRUE(mismatch.renders.light && mismatch.renders.dark);
    EXPECT_NO_THROW(ViewInspector(*mismatch.host).button("Sync With This Account"));
}

}  // namespace
}  // namespace quillet
