/*
 * Runs the report three times against a recorder and compares the event names in order: a first
 * run, a repeat with the same modules, and a run with one module more. The digest kept in
 * preferences carries over from run to run, which is what makes the second list of events shorter.
 * The runtime is run until idle before each check, because the report leaves a spawned task
 * behind.
 */
#include "app/launch_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "app/shell_preferences.h"
#include "diagnostics/systemfacts/loaded_modules.h"
#include "diagnostics/systemfacts/system_facts_test_support.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

class LaunchStatisticsTest : public testing::SystemFactsTest {
protected:
    ~LaunchStatisticsTest() override {
        // The digest would otherwise stay in the shared preferences and make a later test's first
        // report look like a repeat.
        MainAppPreferences::sharedInstance().removeValue(ShellPreferences::lastReportedModulesDigest);
    }

    static LoadedModules modules(const std::vector<std::string>& paths) {
        std::vector<std::optional<std::string>> list(paths.begin(), paths.end());
        // With /opt/Quillet given as the application's folder, /opt/Quillet/quillet is listed as
        // $APP/quillet, while /usr/lib/libc.so.6 keeps its full path.
        return LoadedModules(list, "/opt/Quillet", "/home/ada");
    }

    testing::RecordedAnalytics analytics;
};

TEST_F(LaunchStatisticsTest, TheEventsComeInOrderAndTheModulesOnlyWhenTheirDigestChanged) {
    const std::vector<std::string> everyTime = {"LaunchStatistics.systemProperties", "LaunchStatistics.userSettings",
                                                "LaunchStatistics.keyboardAndShortcuts"};
    const LoadedModules first = modules({"/opt/Quillet/quillet", "/usr/lib/libc.so.6"});
    reportLaunchStatistics(first);
    runtime.runUntilIdle();
    std::vector<std::string> expected = everyTime;
    expected.push_back("LaunchStatistics.loadedModules");
    EXPECT_EQ(analytics.recorder().eventNames(), expected) << "typing history off: no count";
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].attributes->at(std::string(LaunchStatisticsKeys::modulesDigest)),
              AnalyticsValue(first.digest()));
    // The list is at index 3 because it is logged after the three events that go out each time.
    const AnalyticsAttributes& listed = *events[3].attributes;
    EXPECT_EQ(listed.at(std::string(LaunchStatisticsKeys::modulesList)),
              AnalyticsValue("$APP/quillet\n/usr/lib/libc.so.6"));
    EXPECT_EQ(listed.at(std::string(LaunchStatisticsKeys::moduleCount)), AnalyticsValue(std::int64_t{2}));
    EXPECT_EQ(events[3].flags, AnalyticsWrapper::Flags());

    // The next launch with the same modules sends no list; a changed set does.
    analytics.recorder().clear();
    reportLaunchStatistics(first);
    runtime.runUntilIdle();
    EXPECT_EQ(analytics.recorder().eventNames(), everyTime);
    analytics.recorder().clear();
    // The third path changes the digest, so the stored one no longer matches and all four names
    // are expected again.
    reportLaunchStatistics(modules({"/opt/Quillet/quillet", "/usr/lib/libc.so.6", "/home/ada/lib/extra.so"}));
    runtime.runUntilIdle();
    EXPECT_EQ(analytics.recorder().eventNames(), expected);
}

}  // namespace
}  // namespace quillet
