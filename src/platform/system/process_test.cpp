/*
 * Checks launching through each kind of launcher, the default that refuses, the recorder and the
 * real posix_spawn, and then the liveness and executable path queries. Only the posix_spawn test
 * starts a real program.
 */
#include "platform/system/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/installed.h"
#include "platform/ns_error.h"
#include "platform/sim/sim_process_launcher.h"

namespace quillet {
namespace {

TEST(ProcessTest, ATestProcessStartsNothingUnlessALauncherIsInstalled) {
    Process process;
    process.executableURL = "/bin/true";
    try {
        process.run();
        FAIL() << "started a real process";
    } catch (const NSError& error) {
        EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), EPERM);
    }
    // The launcher threw before run() could store an identifier, so the initial 0 remains.
    EXPECT_EQ(process.processIdentifier(), 0);
}

TEST(ProcessTest, TheRecorderKeepsTheArgumentVectorAndCanFail) {
    // No install call follows, yet run() reaches this object: constructing it is what puts it in
    // place.
    sim::SimProcessLauncher recorder;
    Process process;
    process.executableURL = "/usr/bin/open";
    process.arguments = {"a b", "$(rm -rf /)", ";"};  // arguments, never a command line
    process.run();
    EXPECT_GT(process.processIdentifier(), 0);
    ASSERT_EQ(recorder.launched().size(), 1u);
    EXPECT_EQ(recorder.launched()[0].executable, "/usr/bin/open");
    EXPECT_EQ(recorder.launched()[0].arguments, process.arguments);

    // Only the next launch fails, and it is not recorded. The count of 2 below is therefore the
    // first and the third run.
    recorder.failNextLaunch(ENOENT);
    EXPECT_THROW(process.run(), NSError);
    process.run();
    EXPECT_EQ(recorder.launched().size(), 2u);

    // Without an executable, run() throws before any launcher is asked.
    Process empty;
    EXPECT_THROW(empty.run(), NSError);
}

TEST(ProcessTest, PosixSpawnStartsTheProgramOrSaysWhyNot) {
    // Without this, run() would get the refusing launcher and fail with EPERM, even for a program
    // that exists.
    const ScopedInstall launcher(&ProcessLauncher::install, ProcessLauncher::posixSpawn());
    Process process;
    process.executableURL = "/bin/true";
    process.run();
    EXPECT_GT(process.processIdentifier(), 0);

    Process missing;
    missing.executableURL = "/nonexistent/program";
    try {
        missing.run();
        FAIL() << "started a missing program";
    } catch (const NSError& error) {
        EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), ENOENT);
    }
}

TEST(ProcessTest, LivenessAndOwnExecutable) {
    EXPECT_TRUE(processIsAlive(::getpid()));
    EXPECT_FALSE(processIsAlive(0));
    // The largest 32-bit identifier lies above the highest that Linux hands out, so no process can
    // have it.
    EXPECT_FALSE(processIsAlive(2147483647));
    auto path = currentExecutablePath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "platform_system_tests");
}

}  // namespace
}  // namespace quillet
