/*
 * Drives the URL commands through their handle functions and checks the traces they leave in the
 * fixture's doubles: shown panes, recorded events, presented alerts, support requests, restores,
 * launches and terminations. Alert answers are queued before the command runs, because the alert
 * is answered inside handle. Work spawned on the main queue shows up once the runtime is run.
 */
#include "preferences/urlcommands/preference_url_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "diagnostics/diagnostics_settings.h"
#include "foundation/date.h"
#include "platform/system/process.h"
#include "preferences/preference_keys.h"
#include "preferences/urlcommands/url_command_test_support.h"

namespace quillet {
namespace {

class PreferenceURLCommandsTest : public testing::URLCommandTest {};

TEST_F(PreferenceURLCommandsTest, PanesAndAliases) {
    struct Case {
        std::string url;
        std::optional<PaneIdentifier> pane;
        std::string attribute;
    };
    // The third row shows that a doubled slash, further path components, query and fragment do not
    // matter. "Labs" and "Permissions" show that case counts for raw values and aliases alike;
    // both fall back to the default.
    const std::vector<Case> cases = {
        {"quillet://showPreferencePane/permissions", PaneIdentifier::setup, "setup"},
        {"quillet://showPreferencePane/general", PaneIdentifier::general, "general"},
        {"quillet://showPreferencePane//appSettings/extra?x=1#y", PaneIdentifier::appSettings, "appSettings"},
        {"quillet://showPreferencePane", std::nullopt, "(default)"},
        {"quillet://showPreferencePane/", std::nullopt, "(default)"},
        {"quillet://showPreferencePane/Labs", std::nullopt, "(default)"},
        {"quillet://showPreferencePane/unknown", std::nullopt, "(default)"},
        {"quillet://showPreferencePane/Permissions", std::nullopt, "(default)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Events and panes pile up in the fixture, so both are cleared for each case; the
        // comparisons below expect exactly one entry.
        events.clear();
        delegate->shownPanes.clear();
        EXPECT_TRUE(ShowPreferencePaneURLCommand::handle(url(c.url)));
        // The recorded nullopt is a call without a pane, which is different from no call: the
        // default cases must still open the settings.
        EXPECT_EQ(delegate->shownPanes, std::vector<std::optional<PaneIdentifier>>{c.pane});
        EXPECT_EQ(
            events,
            (std::vector<testing::RecordedEvent>{{"ShowPreferencePaneURLCommand.handle", {{"pane", c.attribute}}}}));
    }
    EXPECT_EQ(support->requests, 0);
}

TEST_F(PreferenceURLCommandsTest, TheSupportPaneOpensARequestInstead) {
    // "contactSupport" is a real pane name, but handle branches off to the support request before
    // it reaches showSettings.
    EXPECT_TRUE(ShowPreferencePaneURLCommand::handle(url("quillet://showPreferencePane/contactSupport")));
    EXPECT_TRUE(delegate->shownPanes.empty());
    EXPECT_EQ(support->requests, 1);
    EXPECT_EQ(eventNames(),
              (std::vector<std::string>{"ShowPreferencePaneURLCommand.handle", "AppDelegate.createSupportRequest"}));

    // It needs no application delegate either.
    NSApplication::shared().setDelegate(nullptr);
    // With no delegate the update check is skipped while the request is still made, so the count
    // goes from 1 to 2.
    EXPECT_TRUE(ShowPreferencePaneURLCommand::handle(url("quillet://showPreferencePane/contactSupport")));
    EXPECT_EQ(support->requests, 2);
}

TEST_F(PreferenceURLCommandsTest, PanesNeedTheApplicationDelegate) {
    // Covers no delegate at all and a delegate of another type; handle must return false for both.
    for (std::shared_ptr<NSApplicationDelegate> other :
         {std::shared_ptr<NSApplicationDelegate>(),
          std::shared_ptr<NSApplicationDelegate>(std::make_shared<testing::OtherDelegate>())}) {
        NSApplication::shared().setDelegate(other);
        events.clear();
        EXPECT_FALSE(ShowPreferencePaneURLCommand::handle(url("quillet://showPreferencePane/labs")));
        // The event goes out first all the same.
        EXPECT_EQ(eventNames(), std::vector<std::string>{"ShowPreferencePaneURLCommand.handle"});
    }
    EXPECT_TRUE(delegate->shownPanes.empty());
}

TEST_F(PreferenceURLCommandsTest, RestoreAsksFirstAndDoesNotWaitForTheRestore) {
    // No answer is queued, so the alert takes its cancel button.
    EXPECT_TRUE(
        PerformPreferenceActionURLCommand::handle(url("quillet://performPreferenceAction/restoreSyncFromCloud")));
    runtime.runUntilIdle();
    EXPECT_EQ(restore->restores, 0);  // cancelled: nobody answered
    // The labs pane was shown although the restore was cancelled, since handle opens it before
    // asking.
    EXPECT_EQ(delegate->shownPanes, std::vector<std::optional<PaneIdentifier>>{PaneIdentifier::labs});
    // An ASSERT, because the next line indexes the first presentation.
    ASSERT_EQ(modal.presented().size(), 1u);
    const ModalPresentation alert = modal.presented()[0];
    EXPECT_EQ(alert.messageText, "Restore Your Writing From iCloud");
    EXPECT_EQ(alert.informativeText,
              "Quillet downloads everything in your iCloud and puts back whatever is missing on this Mac. Texts "
              "already here are kept, and anything you deleted stays deleted.\n\nOnly recorded texts come back. "
              "Screenshots, per-app settings and statistics were never synced.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Restore", "Cancel"}));
    EXPECT_EQ(events, (std::vector<testing::RecordedEvent>{
                          {"PerformPreferenceActionURLCommand.handle", {{"action", "restoreSyncFromCloud"}}}}));

    modal.queueAnswer("Restore");
    EXPECT_TRUE(
        PerformPreferenceActionURLCommand::handle(url("quillet://performPreferenceAction/restoreSyncFromCloud")));
    EXPECT_EQ(restore->restores, 0);  // started on the main queue, after the command returned
    runtime.runUntilIdle();
    EXPECT_EQ(restore->restores, 1);
}

TEST_F(PreferenceURLCommandsTest, UnknownOrMissingActionsAreDeclined) {
    // The first two have no argument, the next two an argument that is not exactly the action, and
    // the last a host in the wrong case.
    for (const char* text :
         {"quillet://performPreferenceAction", "quillet://performPreferenceAction/",
          "quillet://performPreferenceAction/other", "quillet://performPreferenceAction/RestoreSyncFromCloud",
          "quillet://PerformPreferenceAction/restoreSyncFromCloud"}) {
        EXPECT_FALSE(PerformPreferenceActionURLCommand::handle(url(text))) << text;
    }
    // Declining happens before the event, the pane and the alert, so none of them leaves a trace.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(modal.presented().empty());
    EXPECT_TRUE(delegate->shownPanes.empty());
}

TEST_F(PreferenceURLCommandsTest, SupportRequestsCheckForUpdatesUnlessSwitchedOff) {
    // Only scheme and host are compared for this command, so path, query and fragment are ignored.
    // The preference has not been set yet, so the update check runs.
    EXPECT_TRUE(ContactSupportURLCommand::handle(url("quillet://contactSupport/any/path?q=1#frag")));
    EXPECT_EQ(delegate->updateChecks, 1);
    EXPECT_EQ(support->requests, 1);
    EXPECT_TRUE(support->receivedOnlyNones);
    EXPECT_EQ(eventNames(),
              (std::vector<std::string>{"ContactSupportURLCommand.handle", "AppDelegate.createSupportRequest"}));

    // A stored false must act like an unset value: the check count goes from 1 to 2.
    store().setBool(false, PreferenceKeys::supportRequestSkipsUpdateCheck);
    createSupportRequest();
    EXPECT_EQ(delegate->updateChecks, 2);

    // A stored true holds the check count at 2, while the request is still made and brings the
    // requests to 3.
    store().setBool(true, PreferenceKeys::supportRequestSkipsUpdateCheck);
    createSupportRequest();
    EXPECT_EQ(delegate->updateChecks, 2);
    EXPECT_EQ(support->requests, 3);
}

// Every test here sends the same URL; what differs is the queued answer, the stored preference or
// the launcher's behaviour.
class DiagnosticsCommandTest : public testing::URLCommandTest {
protected:
    bool handle() { return SDC::handle(url("quillet://startDiagnostics")); }
};

TEST_F(DiagnosticsCommandTest, CancelChangesNothing) {
    EXPECT_TRUE(handle());
    EXPECT_EQ(eventNames(), std::vector<std::string>{"SDC.handle"});
    // The application was brought forward before the alert, and the cancel leaves it that way.
    EXPECT_EQ(NSApplication::shared().activationPolicy(), NSApplication::ActivationPolicy::regular);
    EXPECT_TRUE(NSApplication::shared().isActive());
    ASSERT_EQ(modal.presented().size(), 1u);
    EXPECT_EQ(modal.presented()[0].messageText, SDC::kMessageText);
    EXPECT_EQ(modal.presented()[0].informativeText, SDC::kInformativeText);
    EXPECT_EQ(modal.presented()[0].buttons,
              (std::vector<std::string>{std::string(SDC::kConfirmButton), std::string(SDC::kCancelButton)}));
    // No end date means that handle returned before it prepared a capture.
    EXPECT_EQ(DiagnosticsSettings::captureEndDate(), std::nullopt);
    EXPECT_TRUE(launcher.launched().empty());
    EXPECT_EQ(terminations, 0);
}

TEST_F(DiagnosticsCommandTest, ConfirmArmsTheCaptureThenRelaunches) {
    // Matches the title of the first button, the one that confirm takes as agreement.
    modal.queueAnswer(std::string(SDC::kConfirmButton));
    EXPECT_TRUE(handle());
    auto end = DiagnosticsSettings::captureEndDate();
    ASSERT_TRUE(end);
    // Ten minutes are 600 seconds; the tolerance of 1 covers the time that passes between arming
    // the capture and reading the clock here.
    EXPECT_NEAR(end->timeIntervalSince(Date::now()), 600, 1);
    ASSERT_EQ(launcher.launched().size(), 1u);
    EXPECT_EQ(launcher.launched()[0].executable, "/proc/self/exe");
    // The "1" is the pause that SDC::relaunch passes to helperArguments. After it come this
    // process's id and the path of its executable.
    EXPECT_EQ(launcher.launched()[0].arguments,
              (std::vector<std::string>{"--relaunch-helper", "--pause", "1", std::to_string(::getpid()),
                                        currentExecutablePath()->string()}));
    EXPECT_EQ(terminations, 1);
}

TEST_F(DiagnosticsCommandTest, TheSuppressionFlagKeepsTheApplicationRunning) {
    // Makes SDC::relaunch return early, after handle has already prepared the capture. Hence the
    // end date is set while nothing is launched or terminated.
    store().setBool(true, PreferenceKeys::diagnosticsCommandSuppressesRelaunch);
    modal.queueAnswer(std::string(SDC::kConfirmButton));
    EXPECT_TRUE(handle());
    EXPECT_TRUE(DiagnosticsSettings::captureEndDate().has_value());  // armed for the next launch
    EXPECT_TRUE(launcher.launched().empty());
    EXPECT_EQ(terminations, 0);
}

TEST_F(DiagnosticsCommandTest, AHelperThatCannotStartStillEndsTheApplication) {
    // The next launch fails with EACCES and is not recorded as launched. SDC::relaunch does not
    // look at the result, so the termination is still counted once.
    launcher.failNextLaunch(EACCES);
    modal.queueAnswer(std::string(SDC::kConfirmButton));
    EXPECT_TRUE(handle());
    EXPECT_TRUE(launcher.launched().empty());
    EXPECT_EQ(terminations, 1);
}

}  // namespace
}  // namespace quillet
