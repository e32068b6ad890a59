/*
 * Drives the inspector against a simulated desktop whose tap table, running applications, process
 * names and process records each test sets up. The cases cover counting and ordering, the limits,
 * the chain of names, a table that cannot be read and the stored thresholds. The last test stands
 * outside the simulation because it ends a process.
 */
#include "diagnostics/systemfacts/event_tap_table_inspector.h"

#include <gtest/gtest.h>

#include "diagnostics/diagnostics_settings.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"

namespace quillet {
namespace {

using Counts = EventTapTableInspector::AppTapCounts;

class EventTapTableInspectorTest : public sim::SimTest {
protected:
    // Each call adds all its enabled taps before the disabled ones; taps of several processes
    // interleave only when a test adds them one by one.
    void addTaps(pid_t pid, int enabled, int disabled) {
        for (int i = 0; i < enabled; ++i) sim.desktop().input().addForeignTap({.tappingProcess = pid, .enabled = true});
        for (int i = 0; i < disabled; ++i) {
            sim.desktop().input().addForeignTap({.tappingProcess = pid, .enabled = false});
        }
    }
};

TEST_F(EventTapTableInspectorTest, NoTapsNoEntries) {
    EXPECT_TRUE(EventTapTableInspector::eventTaps().empty());
    EXPECT_TRUE(EventTapTableInspector::appTapCounts().empty());
    // A limit of 0 would let every entry through, so an empty result shows that there was none to
    // filter.
    EXPECT_TRUE(EventTapTableInspector::summary(0).empty());
}

TEST_F(EventTapTableInspectorTest, CountsPerProcessAgainstBothThresholds) {
    auto& leaker = sim.desktop().launch({.bundleIdentifier = "com.example.Leaker", .name = "Leaker"});
    auto& quiet = sim.desktop().launch({.bundleIdentifier = "com.example.Quiet", .name = "Quiet"});
    // The smaller holder enters the table first, so finding it second in the result proves the
    // sort by total.
    addTaps(quiet.pid(), 5, 0);
    addTaps(leaker.pid(), 120, 30);
    // 5 + 120 + 30: disabled taps stay in the table and count too.
    EXPECT_EQ(EventTapTableInspector::eventTaps().size(), 155u);

    const Counts leak{"com.example.Leaker", 120, 30};
    const Counts few{"com.example.Quiet", 5, 0};
    EXPECT_EQ(EventTapTableInspector::appTapCounts(), (std::vector<Counts>{leak, few}));  // largest first
    // The leaker's total of 150 reaches the default limit of 100; the other's 5 does not.
    EXPECT_EQ(EventTapTableInspector::summary(EventTapTableInspector::leakThreshold()), std::vector<Counts>{leak});
    // 5 also stays below the default report limit of 10, so the result is the same.
    EXPECT_EQ(EventTapTableInspector::summary(EventTapTableInspector::reportThreshold()), std::vector<Counts>{leak});
    // The limit is inclusive: a total of exactly 5 is kept.
    EXPECT_EQ(EventTapTableInspector::summary(5), (std::vector<Counts>{leak, few}));
    // One more than the largest total, 150, leaves nothing.
    EXPECT_EQ(EventTapTableInspector::summary(151), std::vector<Counts>{});
}

TEST_F(EventTapTableInspectorTest, EqualTotalsKeepTheOrderOfFirstAppearance) {
    sim.desktop().input().addForeignTap({.tappingProcess = 3001});
    sim.desktop().input().addForeignTap({.tappingProcess = 3002});
    sim.desktop().input().addForeignTap({.tappingProcess = 3003});
    // The second taps arrive with 3002 ahead of 3001, so the expected order can only come from the
    // first appearances. 3001, 3002 and 3003 end with two taps each, 3004 with one.
    sim.desktop().input().addForeignTap({.tappingProcess = 3002, .enabled = false});
    sim.desktop().input().addForeignTap({.tappingProcess = 3001, .enabled = false});
    sim.desktop().input().addForeignTap({.tappingProcess = 3003});
    sim.desktop().input().addForeignTap({.tappingProcess = 3004});
    std::vector<std::string> order;
    for (const auto& entry : EventTapTableInspector::appTapCounts()) order.push_back(entry.identifier);
    // These pids were never launched or given a name, so each falls through to its number.
    EXPECT_EQ(order, (std::vector<std::string>{"pid 3001", "pid 3002", "pid 3003", "pid 3004"}));
}

TEST_F(EventTapTableInspectorTest, ProcessesAreNamedDownToTheirNumber) {
    auto& bundled = sim.desktop().launch({.bundleIdentifier = "com.example.Bundled", .name = "Bundled"});
    // Has no bundle identifier, so the application's name is used.
    auto& named = sim.desktop().launch({.name = "Named Tool"});
    auto& nameless = sim.desktop().launch({.name = ""});
    auto& ended = sim.desktop().launch({.bundleIdentifier = "com.example.Ended", .name = "Ended"});
    // Once terminated, the process is no longer found as a running application. Its bundle
    // identifier is therefore out of reach, and the process record set below supplies the name.
    sim.desktop().terminate(ended);
    sim.system().setProcessName(nameless.pid(), "nameless-daemon");
    sim.system().setProcessRecord(ended.pid(), "ended-cmd");
    // The byte C3 announces a two-byte character, but the parenthesis cannot continue it. Only
    // that byte is replaced, by U+FFFD (EF BF BD in UTF-8), and the parenthesis stays.
    sim.system().setProcessName(4100, "bad\xc3(name");  // not UTF-8: repaired
    sim.system().setProcessName(4101, "");              // empty: the record is tried next
    sim.system().setProcessRecord(4101, "");            // empty too: no name
    // One tap each gives equal totals, so the names come back in the order of this list. 4102 has
    // neither a name nor a record.
    for (pid_t pid : {bundled.pid(), named.pid(), nameless.pid(), ended.pid(), 4100, 4101, 4102}) {
        sim.desktop().input().addForeignTap({.tappingProcess = pid});
    }
    std::vector<std::string> names;
    for (const auto& entry : EventTapTableInspector::appTapCounts()) names.push_back(entry.identifier);
    EXPECT_EQ(names, (std::vector<std::string>{"com.example.Bundled", "Named Tool", "nameless-daemon", "ended-cmd",
                                               "bad\xEF\xBF\xBD(name", "pid 4101", "pid 4102"}));
    // processName itself reports none; the "pid 4102" above is added by appTapCounts.
    EXPECT_EQ(EventTapTableInspector::processName(4102), std::nullopt);
}

// Entries are keyed by pid, not by identifier, so the same identifier may occur twice and must not
// be used as a unique key.
TEST_F(EventTapTableInspectorTest, TwoProcessesOfOneApplicationStayApart) {
    auto& first = sim.desktop().launch({.bundleIdentifier = "com.example.Twice", .name = "Twice"});
    auto& second = sim.desktop().launch({.bundleIdentifier = "com.example.Twice", .name = "Twice"});
    addTaps(first.pid(), 2, 0);
    addTaps(second.pid(), 3, 0);
    EXPECT_EQ(EventTapTableInspector::appTapCounts(),
              (std::vector<Counts>{{"com.example.Twice", 3, 0}, {"com.example.Twice", 2, 0}}));
}

TEST_F(EventTapTableInspectorTest, AnUnreadableTableIsAnEmptyOne) {
    addTaps(3001, 200, 0);
    // The taps are added before the failure is switched on: 200 of them would pass a limit of 1 if
    // the table could be read.
    sim.desktop().input().failTapList(CGError::failure);
    EXPECT_TRUE(EventTapTableInspector::eventTaps().empty());
    EXPECT_TRUE(EventTapTableInspector::summary(1).empty());
}

TEST_F(EventTapTableInspectorTest, ThresholdsAreReadAtEachCall) {
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(EventTapTableInspector::leakThreshold(), 100);
    EXPECT_EQ(EventTapTableInspector::reportThreshold(), 10);
    // No reset or reload lies between this write and the next read, so a threshold cached at first
    // use would fail here.
    defaults.setObject(std::int64_t{40}, DiagnosticsSettings::kEventTapLeakThresholdKey);
    defaults.setObject(std::int64_t{3}, DiagnosticsSettings::kEventTapReportThresholdKey);
    EXPECT_EQ(EventTapTableInspector::leakThreshold(), 40);
    EXPECT_EQ(EventTapTableInspector::reportThreshold(), 3);
    defaults.setObject(std::string("many"), DiagnosticsSettings::kEventTapLeakThresholdKey);  // wrong type: default
    EXPECT_EQ(EventTapTableInspector::leakThreshold(), 100);
}

TEST(EventTapTableInspectorDeathTest, AMethodNotImplementedStopsTheProcess) {
    // In this style the death test's child runs the test binary anew instead of continuing from a
    // bare fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The abort happens in a child process, so the test run itself goes on.
    EXPECT_DEATH(fatalMethodNotImplemented("OverlayView", "init(coder:)"), "");
}

}  // namespace
}  // namespace quillet
