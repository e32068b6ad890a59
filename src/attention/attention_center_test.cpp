/*
 * Drives the real detectors by changing the simulated system, the preferences, the model folder
 * and the installed sync coordinator, then checks the issues, menu items, banners and badges that
 * result. SetUp makes every condition good, so a test breaks only what it is about and any other
 * issue in its result is an error. The state lives in shared objects that outlast a test, which is
 * why TearDown puts back what SetUp and the tests changed.
 */
#include "attention/attention_center.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/installed.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "models/model_download_task.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_test_support.h"
#include "screencontext/screen_context_preference_keys.h"
#include "support/test_env.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/paused_sync_coordinator_test_support.h"

namespace quillet {
namespace {

using Kind = AttentionIssue::Kind;
using Severity = AttentionIssue::Severity;
using Keys = ShortcutPreferenceKeys;

using PausedSync = testing::PausedSyncCoordinator;

// Reduces issues to their kinds in the same order, so a comparison checks selection and sorting
// without repeating texts.
std::vector<Kind> kinds(const std::vector<AttentionIssue>& issues) {
    std::vector<Kind> list;
    for (const auto& issue : issues) list.push_back(issue.kind);
    return list;
}

// Starts with every condition in order: trusted, the model's file there, Secure Input off, no
// taps, the sync running, screen capture granted, inline prediction off, clipboard context on.
class AttentionCenterTest : public sim::SimTest {
protected:
    void SetUp() override {
        repository.setModelsDirectoryPath(folder.path());
        repository.setDefaultModel(model);
        // A file of the default model's name in this folder is what makes the model count as
        // available. The missing-model test removes exactly this file.
        std::ofstream(folder.path() / model.fileName()) << "gguf";
        // Written out as false, so the outcome does not hang on whatever the value is when it is
        // not set.
        UserDefaults::global().setObject(false, "NSAutomaticInlinePredictionEnabled");
        prefs().setBool(true, ScreenContextPreferenceKeys::pasteboardContextEnabled);
        CloudSyncCoordinator::install(sync);
        // Work queued by the changes above is finished before a test looks at the state.
        runtime.runUntilIdle();
    }
    void TearDown() override {
        CloudSyncCoordinator::install(nullptr);
        NSApplication::shared().setDelegate(nullptr);
        URLCommand::setWebHostForTesting(std::nullopt);
        // A task left behind would hide the missing-model issue from later tests, since its mere
        // presence silences the detector.
        repository.downloadTask.reset();
        // The folder is a member and goes away after TearDown, so the shared repository must stop
        // pointing at it first.
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        UserDefaults::global().removeObjectForKey("NSAutomaticInlinePredictionEnabled");
        prefs().removeValue(ScreenContextPreferenceKeys::pasteboardContextEnabled);
        prefs().removeValue(Keys::acceptFullCompletionShortcutKey);
        prefs().removeValue(Keys::acceptNextWordShortcutKey);
        runtime.runUntilIdle();
    }
    static const PreferencesHolder& prefs() { return MainAppPreferences::sharedInstance(); }
    void setClipboardContext(bool on) {
        prefs().setBool(on, ScreenContextPreferenceKeys::pasteboardContextEnabled);
        runtime.runUntilIdle();
    }
    // Adds taps owned by one process, enabled and disabled ones separately, because the leak count
    // is expected to include both.
    void addTaps(pid_t pid, int enabled, int disabled) {
        for (int i = 0; i < enabled; ++i) sim.desktop().input().addForeignTap({.tappingProcess = pid, .enabled = true});
        for (int i = 0; i < disabled; ++i) {
            sim.desktop().input().addForeignTap({.tappingProcess = pid, .enabled = false});
        }
    }

    ModelRepository& repository = ModelRepository::shared();
    testing::TempDir folder;
    const ModelSpec model{.identifier = "my-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    std::shared_ptr<PausedSync> sync = std::make_shared<PausedSync>();
};

// The baseline for the other tests: if SetUp leaves anything out of order, this one fails and
// shows it.
TEST_F(AttentionCenterTest, EverythingInOrderGivesNoIssuesAndNoBadges) {
    EXPECT_TRUE(AttentionCenter::currentIssues().empty());
    EXPECT_TRUE(AttentionCenter::menuIssues().empty());
    EXPECT_TRUE(AttentionCenter::bannerIssues(PaneIdentifier::setup).empty());
    EXPECT_TRUE(AttentionCenter::bannerIssues(PaneIdentifier::labs).empty());
    EXPECT_TRUE(AttentionCenter::attentionBadgesByPane().empty());
}

// One issue of each severity: critical, warning and info. The setup pane has two of them,
// accessibility and clipboard, and its single badge must take the critical one.
TEST_F(AttentionCenterTest, MixedIssuesSortByGravityAndFeedEachList) {
    sim.desktop().permissions().accessibility = false;
    setClipboardContext(false);
    sync->reason = SyncPauseReason{SyncPauseReason::QuotaExceeded{}};

    EXPECT_EQ(kinds(AttentionCenter::currentIssues()),
              (std::vector<Kind>{Kind::accessibilityPermission, Kind::syncStuck, Kind::clipboardContextOff}));
    // The clipboard issue falls out here because it has no menu item; it exists only for the
    // badge.
    EXPECT_EQ(kinds(AttentionCenter::menuIssues()),
              (std::vector<Kind>{Kind::accessibilityPermission, Kind::syncStuck}));
    EXPECT_EQ(AttentionCenter::attentionBadgesByPane(),
              (std::map<PaneIdentifier, Severity>{{PaneIdentifier::setup, Severity::critical},
                                                  {PaneIdentifier::labs, Severity::warning}}));
    EXPECT_EQ(kinds(AttentionCenter::bannerIssues(PaneIdentifier::labs)), std::vector<Kind>{Kind::syncStuck});
    // The setup pane has issues but none with a banner, so having a badge does not imply having a
    // card.
    EXPECT_TRUE(AttentionCenter::bannerIssues(PaneIdentifier::setup).empty());
    // Compares the whole issue, not just its kind, with what the factory makes.
    EXPECT_EQ(AttentionCenter::currentIssues().front(), AttentionIssue::accessibilityPermission());
}

TEST_F(AttentionCenterTest, InfoOnlyIssuesBadgeTheSetupPaneWithoutMenuItems) {
    sim.desktop().permissions().screenRecording = false;
    UserDefaults::global().setObject(true, "NSAutomaticInlinePredictionEnabled");

    // Both are of info severity, so their order is that of the built-in detectors.
    EXPECT_EQ(kinds(AttentionCenter::currentIssues()),
              (std::vector<Kind>{Kind::screenRecordingPermission, Kind::inlinePredictionConflict}));
    EXPECT_TRUE(AttentionCenter::menuIssues().empty());
    EXPECT_EQ(AttentionCenter::attentionBadgesByPane(),
              (std::map<PaneIdentifier, Severity>{{PaneIdentifier::setup, Severity::info}}));
}

TEST_F(AttentionCenterTest, AMissingModelIsAnIssueOnlyWhileNothingDownloads) {
    std::filesystem::remove(folder.path() / model.fileName());
    // The task is never started; that one is set at all is enough to keep the detector quiet.
    repository.downloadTask = std::make_shared<ModelDownloadTask>();
    EXPECT_EQ(AttentionCenter::noModelIssue(), std::nullopt);
    repository.downloadTask.reset();  // ended without a model
    EXPECT_EQ(AttentionCenter::noModelIssue(), AttentionIssue::noModel());
    EXPECT_EQ(kinds(AttentionCenter::menuIssues()), std::vector<Kind>{Kind::noModel});
}

// The typing history is on but its database did not open (a damaged key or file): the person
// hears of it in the menu, with the way to support, and the personalisation pane has a badge.
TEST_F(AttentionCenterTest, ATypingHistoryThatCouldNotBeOpenedIsAnIssue) {
    EXPECT_EQ(AttentionCenter::typingHistoryUnavailableIssue(), std::nullopt) << "the history is off";
    // The setting goes on while the installed collector is replaced by none, which is the state
    // the detector looks for.
    HistorySettings::trainingDataEnabled().setValue(true);
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> none{&TrainingDataCollector::install, nullptr};
    EXPECT_EQ(kinds(AttentionCenter::menuIssues()), std::vector<Kind>{Kind::typingHistoryUnavailable});
    // The dereference relies on the check above having found this very issue.
    const AttentionIssue issue = *AttentionCenter::typingHistoryUnavailableIssue();
    EXPECT_EQ(issue.severity, Severity::warning);
    ASSERT_TRUE(issue.menu);
    EXPECT_EQ(issue.menu->title,
              "Your typing history can’t be opened; Quillet works on without it. Quit and reopen Quillet, or "
              "contact support…");
    // The menu item leads to the support pane, while the badge below sits on the personalisation
    // pane: the two destinations are separate fields of an issue.
    EXPECT_EQ(issue.menu->resolution, AttentionIssue::Resolution::openSettings(PaneIdentifier::contactSupport));
    EXPECT_EQ(AttentionCenter::attentionBadgesByPane(),
              (std::map<PaneIdentifier, Severity>{{PaneIdentifier::personalization, Severity::warning}}));
    EXPECT_EQ(AttentionIssue::kindFromRawValue("typingHistoryUnavailable"), Kind::typingHistoryUnavailable);

    // With a collector over an open database there is nothing to say.
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> open{&TrainingDataCollector::install,
                                                                     std::make_shared<TrainingDataCollector>(nullptr)};
    // The second install replaces the empty one while that is still in scope; the two are undone
    // in reverse order at the end of the test.
    EXPECT_EQ(AttentionCenter::typingHistoryUnavailableIssue(), std::nullopt);
    HistorySettings::trainingDataEnabled().reset();
}

TEST_F(AttentionCenterTest, SecureInputCountsOnlyWhenItBlocksAStoredShortcut) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    auto& vault =
        sim.desktop().launch({.bundleIdentifier = "com.example.Vault", .name = "Vault Agent", .activationPolicy = 1});
    // Tab is tried first to show that Secure Input alone is no issue. Only when the full-accept
    // shortcut becomes the grave key, a few lines on, is there something blocked.
    prefs().setData(Shortcut(kVK_Tab, 0).archive(), Keys::acceptNextWordShortcutKey);
    sim.desktop().setSecureInput(vault.pid());
    EXPECT_EQ(AttentionCenter::secureInputIssue(), std::nullopt) << "Tab still fires";

    prefs().setData(Shortcut(kVK_ANSI_Grave, 0).archive(), Keys::acceptFullCompletionShortcutKey);
    const auto issue = AttentionCenter::secureInputIssue();
    ASSERT_TRUE(issue);
    // The title is put together from the holder's name and the glyph in curly quotes; only the
    // affected key appears, not Tab.
    EXPECT_EQ(issue->menu->title, "Secure Input (via “Vault Agent”) is blocking “`”…");
    // The tip shows because the partial-accept key is stored, readable and not blocked. Its glyph
    // is ⇥, the Tab stored above.
    EXPECT_NE(issue->banner->detail.find("You can still press ⇥ to accept"), std::string::npos);

    // A partial-accept shortcut that does not unarchive counts as none: the tip goes.
    prefs().setData(Bytes{'{', 'x'}, Keys::acceptNextWordShortcutKey);
    // The issue itself must survive, as the grave key is still blocked; only the sentence about
    // the other key disappears.
    EXPECT_EQ(AttentionCenter::secureInputIssue()->banner->detail.find("You can still press"), std::string::npos);

    // The blocked shortcut is still stored, so this shows that the issue ends with Secure Input
    // itself.
    sim.desktop().setSecureInput(std::nullopt);
    EXPECT_EQ(AttentionCenter::secureInputIssue(), std::nullopt);
}

TEST_F(AttentionCenterTest, AnApplicationReachingTheTapThresholdIsNamed) {
    auto& leaker = sim.desktop().launch({.bundleIdentifier = "com.example.Leaker", .name = "Leaker"});
    // 60 enabled and 39 disabled make 99, one below the threshold.
    addTaps(leaker.pid(), 60, 39);
    EXPECT_EQ(AttentionCenter::eventTapLeakIssue(), std::nullopt) << "99 taps";
    // The hundredth tap is a disabled one, so reaching the threshold is enough and disabled taps
    // count in full.
    addTaps(leaker.pid(), 0, 1);
    EXPECT_EQ(AttentionCenter::eventTapLeakIssue(), AttentionIssue::eventTapLeak("com.example.Leaker")) << "100 taps";
    // It names no pane: no badge.
    EXPECT_TRUE(AttentionCenter::attentionBadgesByPane().empty());
}

TEST_F(AttentionCenterTest, ExplicitDetectorsOfEqualSeverityKeepTheirListOrder) {
    const AttentionIssue slow = AttentionIssue::eventTapLeak("Leaker");
    const AttentionIssue paused = AttentionIssue::syncStuck({SyncPauseReason::NoAccount{}});
    const AttentionIssue clip = AttentionIssue::clipboardContextOff();
    // The info issue is put first and must still come out last. The two warnings stand in the
    // reverse of the built-in order, so keeping them as paused, slow proves that the given list
    // decides. The detector without a result is simply skipped.
    const std::vector<AttentionCenter::Detector> detectors{
        [&] { return std::optional(clip); },
        [] { return std::optional<AttentionIssue>(); },
        [&] { return std::optional(paused); },
        [&] { return std::optional(slow); },
    };
    EXPECT_EQ(AttentionCenter::currentIssues(&detectors), (std::vector<AttentionIssue>{paused, slow, clip}));
}

TEST_F(AttentionCenterTest, ResolutionsReachTheDelegateOrTheWorkspace) {
    auto other = std::make_shared<testing::OtherDelegate>();
    // This delegate does not offer the settings commands, so performing the resolution must do
    // nothing and must not fail.
    NSApplication::shared().setDelegate(other);
    AttentionIssue::Resolution::openSettings(PaneIdentifier::shortcuts).perform();  // nothing happens

    auto delegate = std::make_shared<testing::FakeAppDelegate>();
    NSApplication::shared().setDelegate(delegate);
    AttentionIssue::Resolution::openSettings(PaneIdentifier::shortcuts).perform();
    // Exactly one pane is recorded: the request made under the first delegate was dropped, not
    // held back for this one.
    EXPECT_EQ(delegate->shownPanes, std::vector<std::optional<PaneIdentifier>>{PaneIdentifier::shortcuts});

    // Needed before the link is asked for, which the assertion below expects to exist.
    URLCommand::setWebHostForTesting("quillet.example");
    const auto link = AttentionIssue::eventTapHelpURL();
    ASSERT_TRUE(link);
    AttentionIssue::Resolution::openURL(*link).perform();
    ASSERT_EQ(sim.desktop().openedURLs().size(), 1u);
    EXPECT_EQ(sim.desktop().openedURLs().front().absoluteString(), *link);
}

}  // namespace
}  // namespace quillet
