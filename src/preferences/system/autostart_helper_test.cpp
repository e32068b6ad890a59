/*
 * Checks launch at login against simulated login items, whose status and failures the tests set,
 * and against the XDG autostart backend, which keeps a desktop entry on disk. A write through the
 * helper is judged by what is read back, the calls the system received, the lines logged and the
 * number of change announcements. The fixtures install the recording log sink and the backend as
 * members, so their order of declaration is also the order of set-up.
 */
#include "preferences/system/autostart_helper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "platform/ns_error.h"
#include "platform/sim/sim_test.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/system/system_log.h"
#include "platform/system/xdg_autostart.h"

namespace quillet {
namespace {

using Call = sim::SimLoginItems::Call;
using Status = SMAppService::Status;

class AutostartHelperTest : public sim::SimTest {
protected:
    std::vector<std::string> loggedLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : log->entries()) lines.push_back(entry.message);
        return lines;
    }
    sim::SimLoginItems& loginItems() { return sim.system().loginItems(); }

    // An instance for each test instead of shared(), so no subscription carries over from one test
    // to the next.
    AutostartHelper helper;
    // Declared before logInstall, which is initialized with it; swapped round, a pointer not yet
    // constructed would be installed.
    std::shared_ptr<RecordingLogSink> log = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> logInstall{&SystemLog::install, log};
    int announcements = 0;
    // Declared after helper and announcements, both of which it uses, and therefore destroyed
    // before them.
    AnyCancellable subscription = helper.objectWillChange().sink([this] { ++announcements; });
};

TEST_F(AutostartHelperTest, OnlyAnEnabledServiceReadsTrue) {
    for (const auto& [status, expected] : std::vector<std::pair<Status, bool>>{{Status::notRegistered, false},
                                                                               {Status::enabled, true},
                                                                               {Status::requiresApproval, false},
                                                                               {Status::notFound, false}}) {
        // Sets the state behind the helper's back, so the announcement count below could only come
        // from the reads.
        loginItems().setStatus(status);
        EXPECT_EQ(helper.shouldLaunchAtLogin(), expected) << static_cast<int>(status);
    }
    EXPECT_EQ(announcements, 0) << "reads announce nothing";
}

TEST_F(AutostartHelperTest, TurningOnAndOffRegistersAndUnregisters) {
    helper.setShouldLaunchAtLogin(true);
    EXPECT_TRUE(helper.shouldLaunchAtLogin());
    helper.setShouldLaunchAtLogin(false);
    EXPECT_FALSE(helper.shouldLaunchAtLogin());
    // Off while off goes to the system all the same.
    helper.setShouldLaunchAtLogin(false);
    // Three writes give three calls and three announcements: the helper does not compare the
    // wanted state with the current one first.
    EXPECT_EQ(loginItems().calls(), (std::vector<Call>{Call::registerApp, Call::unregister, Call::unregister}));
    EXPECT_EQ(announcements, 3);
    EXPECT_TRUE(loggedLines().empty());
}

TEST_F(AutostartHelperTest, TurningOnWhileOnRegistersAgainInOneStep) {
    loginItems().setStatus(Status::enabled);
    helper.setShouldLaunchAtLogin(true);
    EXPECT_TRUE(helper.shouldLaunchAtLogin());
    // An unregister call before the registration would show up in this list.
    EXPECT_EQ(loginItems().calls(), std::vector<Call>{Call::registerApp});
    EXPECT_EQ(announcements, 1);
}

TEST_F(AutostartHelperTest, FailuresAreLoggedAndTheSystemStateStays) {
    // The error is an NSError, so the helper logs its localized description and not the text of
    // what().
    loginItems().failNextRegister(NSError(SMAppServiceErrorDomain, kSMErrorLaunchDeniedByUser, "Denied by the user."));
    helper.setShouldLaunchAtLogin(true);
    EXPECT_FALSE(helper.shouldLaunchAtLogin());

    // Registering again while on fails: the registration there was survives.
    loginItems().setStatus(Status::enabled);
    loginItems().failNextRegister(NSError(SMAppServiceErrorDomain, kSMErrorInternalFailure, "Internal failure."));
    helper.setShouldLaunchAtLogin(true);
    EXPECT_TRUE(helper.shouldLaunchAtLogin());

    // Off twice, the second refused by the system.
    helper.setShouldLaunchAtLogin(false);
    // The first switch-off succeeded, so the service is already off when this one fails, and the
    // read below stays false.
    loginItems().failNextUnregister(NSError(SMAppServiceErrorDomain, kSMErrorJobNotFound, "Not registered."));
    helper.setShouldLaunchAtLogin(false);
    EXPECT_FALSE(helper.shouldLaunchAtLogin());

    // Four writes but three lines, since the successful switch-off logs nothing. The verb follows
    // the state asked for, not the one in force.
    EXPECT_EQ(loggedLines(), (std::vector<std::string>{"Failed to enable launch at login: Denied by the user.",
                                                       "Failed to enable launch at login: Internal failure.",
                                                       "Failed to disable launch at login: Not registered."}));
    for (const auto& entry : log->entries()) EXPECT_EQ(entry.type, OSLogType::error);
    EXPECT_EQ(announcements, 4) << "one per write, failed ones too";
}

TEST_F(AutostartHelperTest, ARegistrationHeldForApprovalReadsFalse) {
    // Registering succeeds here without an error but leaves the service waiting for approval. So
    // the read is false although nothing is logged.
    loginItems().setRequiresApproval(true);
    helper.setShouldLaunchAtLogin(true);
    EXPECT_EQ(SMAppService::mainApp().status(), Status::requiresApproval);
    EXPECT_FALSE(helper.shouldLaunchAtLogin());
    EXPECT_TRUE(loggedLines().empty());
}

// The real backend, under the simulated platform's QUILLET_HOME.
class AutostartHelperOnThisMachineTest : public AutostartHelperTest {
protected:
    std::filesystem::path entry() const {
        return FileManager::defaultManager().url(SearchPathDirectory::configuration) / "autostart" /
               "app.quillet.Quillet.desktop";
    }
    // Initialized after the base fixture, so it takes the place of the simulated login items that
    // the base tests use.
    ScopedInstall<std::shared_ptr<LoginItemsBackend>> xdg{&LoginItemsBackend::install,
                                                          std::make_shared<XdgAutostart>()};
};

TEST_F(AutostartHelperOnThisMachineTest, TheEntryIsWrittenAndReadBack) {
    // Stops the test before anything is written if the entry would lie outside the simulated home.
    ASSERT_TRUE(entry().string().starts_with(sim.home().string()));
    EXPECT_FALSE(helper.shouldLaunchAtLogin());
    helper.setShouldLaunchAtLogin(true);
    EXPECT_TRUE(helper.shouldLaunchAtLogin());
    const auto bytes = readFile(entry());
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // The expected text goes through the backend's own quoting, so the comparison holds whatever
    // characters the path of the test program contains.
    EXPECT_NE(text.find("Exec=" + XdgAutostart::quoteExecArgument(currentExecutablePath()->string())),
              std::string::npos)
        << text;
    // Turning it on again meets an entry that already exists and must still leave it reading as
    // on.
    helper.setShouldLaunchAtLogin(true);
    EXPECT_TRUE(helper.shouldLaunchAtLogin());
    helper.setShouldLaunchAtLogin(false);
    EXPECT_FALSE(helper.shouldLaunchAtLogin());
    // Turning it off deletes the entry; a file kept but marked as disabled would fail here.
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_TRUE(loggedLines().empty());
}

TEST_F(AutostartHelperOnThisMachineTest, AnAutostartFolderThatCannotBeWrittenGivesTheLogLineAndNothingElse) {
    // Makes the configuration folder, two levels above the entry, since the stream below cannot
    // create missing folders.
    std::filesystem::create_directories(entry().parent_path().parent_path());
    // A plain file now has the name the autostart folder needs, so making that folder fails. The
    // temporary stream closes at the end of the statement, so the text is written out before the
    // helper runs.
    std::ofstream(entry().parent_path()) << "not a folder";
    helper.setShouldLaunchAtLogin(true);
    EXPECT_FALSE(helper.shouldLaunchAtLogin());
    const auto lines = loggedLines();
    // Ends the test unless there is exactly one line, as lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    // Compares only the start of the line and leaves the reason after the last colon open.
    EXPECT_TRUE(lines[0].starts_with("Failed to enable launch at login: Cannot make the autostart folder: "))
        << lines[0];
    EXPECT_EQ(announcements, 1);
    const auto bytes = readFile(entry().parent_path());
    // The failed write must leave the file in its way as it was, neither replaced nor emptied.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "not a folder");
}

}  // namespace
}  // namespace quillet
