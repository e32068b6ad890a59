/*
 * Checks the scripted centre's record keeping and the Linux centre's use of PATH, running each
 * task to its end on a manual runtime. The Linux test points PATH at its own folder, first empty
 * and then holding notify-send, and reads the outcome from a simulated launcher.
 */
#include "platform/system/user_notifications.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/sim/sim_process_launcher.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

TEST(UserNotifications, ANewerRequestReplacesTheOneWithItsIdentifier) {
    ManualRuntime runtime;
    ScriptedUserNotificationCenter center;
    const auto add = [&](std::string identifier, std::string body) {
        testing::runToEnd(runtime, [&] { return center.add({identifier, {"Title", body}}); });
    };
    add("a", "first");
    add("b", "other");
    add("a", "second");
    // The second "a" went to the end, so "b" now comes first, while all three deliveries stay
    // recorded.
    ASSERT_EQ(center.shown().size(), 2u);
    EXPECT_EQ(center.shown()[0], (UNNotificationRequest{"b", {"Title", "other"}}));
    EXPECT_EQ(center.shown()[1], (UNNotificationRequest{"a", {"Title", "second"}}));
    EXPECT_EQ(center.deliveries().size(), 3u);
}

TEST(UserNotifications, OnLinuxANoticeGoesToNotifySendWhenItIsOnThePath) {
    ManualRuntime runtime;
    sim::SimProcessLauncher launcher;
    const fs::path folder = fs::temp_directory_path() / ("quillet-notify-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const char* previous = std::getenv("PATH");
    // A copy, because setenv may invalidate the pointer getenv gave.
    const std::string savedPath = previous ? previous : "";
    const auto center = UNUserNotificationCenter::current();
    EXPECT_EQ(testing::runToEnd(runtime, [&] { return center->authorizationStatus(); }),
              UNAuthorizationStatus::authorized);

    ::setenv("PATH", folder.c_str(), 1);
    testing::runToEnd(runtime, [&] { return center->add({"id", {"Title", "Body"}}); });
    EXPECT_TRUE(launcher.launched().empty()) << "nothing to run";

    std::ofstream(folder / "notify-send") << "#!/bin/sh\n";
    // The same centre finds the program now, since PATH is searched at each add.
    testing::runToEnd(runtime, [&] { return center->add({"id", {"Title", "Body"}}); });
    ::setenv("PATH", savedPath.c_str(), 1);
    // Cleared away before the ASSERTs, which leave the test at once when they fail.
    fs::remove_all(folder);
    ASSERT_EQ(launcher.launched().size(), 1u);
    const ProcessLaunchRequest request = launcher.launched()[0];
    EXPECT_EQ(request.executable, folder / "notify-send");
    // Guards the index size() - 2 below, which would wrap around with fewer than two arguments.
    ASSERT_GE(request.arguments.size(), 2u);
    EXPECT_EQ(request.arguments[request.arguments.size() - 2], "Title");
    EXPECT_EQ(request.arguments.back(), "Body");
}

}  // namespace
}  // namespace quillet
