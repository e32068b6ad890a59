/*
 * Checks the helper mode by the exit code it returns and by the launches the simulated launcher
 * has recorded. The first test covers arguments that must lead to no launch, the second a launch
 * that works and one that fails. Both create the launcher before the first call and build argv
 * through the same small function.
 */
#include "preferences/urlcommands/relaunch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/sim_process_launcher.h"
#include "support/test_env.h"

namespace quillet {
namespace {

std::optional<int> run(std::vector<std::string> arguments) {
    // The program's name fills argv[0], so the listed arguments start at argv[1] as in a real
    // start.
    arguments.insert(arguments.begin(), "quillet");
    std::vector<char*> argv;
    // The pointers lead into the strings of this function's own copy, which must not change until
    // the call returns.
    for (auto& a : arguments) argv.push_back(a.data());
    return Relaunch::runHelperIfRequested(static_cast<int>(argv.size()), argv.data());
}

TEST(RelaunchHelperTest, OnlyItsOwnWellFormedArguments) {
    sim::SimProcessLauncher launcher;
    EXPECT_EQ(run({}), std::nullopt);
    EXPECT_EQ(run({"quillet://contactSupport"}), std::nullopt);
    EXPECT_EQ(run({"--model", "x.gguf"}), std::nullopt);
    // Far above the identifiers Linux gives out, so the wait for the old process ends at once.
    const std::string gone = "2147483647";
    testing::TempDir dir;
    const std::string plainFile = (dir.path() / "plain").string();
    std::ofstream(plainFile) << "not a program";
    // The limit is 60, so "61" is the first pause too long.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--relaunch-helper"},
             {"--relaunch-helper", "--pause", "0", gone},
             {"--relaunch-helper", "--wait", "0", gone, "/bin/true"},
             {"--relaunch-helper", "--pause", "-1", gone, "/bin/true"},
             {"--relaunch-helper", "--pause", "61", gone, "/bin/true"},
             {"--relaunch-helper", "--pause", "x", gone, "/bin/true"},
             {"--relaunch-helper", "--pause", "0", "0", "/bin/true"},
             {"--relaunch-helper", "--pause", "0", "12ab", "/bin/true"},
             {"--relaunch-helper", "--pause", "0", gone, "bin/true"},      // relative
             {"--relaunch-helper", "--pause", "0", gone, "/nonexistent"},  // missing
             {"--relaunch-helper", "--pause", "0", gone, plainFile},       // not executable
             {"--relaunch-helper", "--pause", "0", gone, "/bin/true", "extra"},
         }) {
        EXPECT_EQ(run(bad), 2);
    }
    EXPECT_TRUE(launcher.launched().empty());
}

TEST(RelaunchHelperTest, StartsTheApplicationOnceTheOldProcessHasEnded) {
    sim::SimProcessLauncher launcher;
    EXPECT_EQ(run({"--relaunch-helper", "--pause", "0", "2147483647", "/bin/true"}), 0);
    ASSERT_EQ(launcher.launched().size(), 1u);
    EXPECT_EQ(launcher.launched()[0].executable, "/bin/true");
    EXPECT_TRUE(launcher.launched()[0].arguments.empty());

    launcher.failNextLaunch(EACCES);
    // A failed launch gives 1, apart from the 2 for bad arguments.
    EXPECT_EQ(run({"--relaunch-helper", "--pause", "0", "2147483647", "/bin/true"}), 1);
}

}  // namespace
}  // namespace quillet
