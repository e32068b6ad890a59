/*
 * Drives the telemetry start with recording adapters and counters in place of the real parts, on a
 * simulated clock that moves only when a test advances it. The start's flags and the analytics
 * wrapper live as long as the process, so the fixture resets both around each test. Resetting the
 * flags alone, with the preferences left in place, stands for a new process on the same machine.
 */
#include "app/start_telemetry.h"

#include <gtest/gtest.h>

#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_test_support.h"
#include "analytics/device_identifier.h"
#include "analytics/retention_heartbeat.h"
#include "app/shell_preferences.h"
#include "foundation/codecs/hex.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::RecordingAnalyticsAdapter;

// Counts the callbacks and records what the adapters receive; the lambdas in the parts point back
// at the fixture, so they must not run after it is gone.
class StartTelemetryTest : public sim::SimTest {
protected:
    // Reset here as well as in the destructor, so a test does not depend on what ran earlier in
    // the same process.
    StartTelemetryTest() {
        AnalyticsWrapper::resetForTesting();
        resetTelemetryForTesting();
    }
    ~StartTelemetryTest() override {
        AnalyticsWrapper::resetForTesting();
        resetTelemetryForTesting();
    }

    // The same product adapter fills both roles, as in the standard parts: second in the list and
    // the one that is restarted.
    TelemetryParts parts() {
        return TelemetryParts{
            {crash, product}, product, [this] { ++heartbeatStarts; }, [this] { ++statisticsReports; }};
    }
    static bool crashOnExceptionsWritten() {
        return MainAppPreferences::sharedInstance().storedBool("NSApplicationCrashOnExceptions") == true;
    }

    std::shared_ptr<RecordingAnalyticsAdapter> crash = std::make_shared<RecordingAnalyticsAdapter>("sentry");
    std::shared_ptr<RecordingAnalyticsAdapter> product = std::make_shared<RecordingAnalyticsAdapter>("quillet");
    int heartbeatStarts = 0;
    int statisticsReports = 0;
};

TEST_F(StartTelemetryTest, TheFirstCallAddsBothAdaptersInOrderAndStartsTheHeartbeatFiveSecondsLater) {
    const auto& identifier = deviceIdentifier();
    const std::optional<std::string> guid = identifier ? std::optional(hexString(*identifier)) : std::nullopt;

    startTelemetry(parts());
    EXPECT_TRUE(crashOnExceptionsWritten());
    EXPECT_TRUE(telemetryHasStarted());
    EXPECT_EQ(AnalyticsWrapper::deviceGUID(), guid);
    EXPECT_EQ(crash->starts(), std::vector<std::optional<std::string>>{guid});
    EXPECT_EQ(product->starts(), std::vector<std::optional<std::string>>{guid});
    AnalyticsWrapper::logEvent("Scenario.event");
    EXPECT_EQ(crash->eventNames(), std::vector<std::string>{"Scenario.event"});
    EXPECT_EQ(product->eventNames(), std::vector<std::string>{"Scenario.event"});

    // The edges are checked to the millisecond: at 2999 ms nothing has run, at 3000 ms the
    // statistics, at 4999 ms still no heartbeat, at 5000 ms the heartbeat.
    runtime.advance(2999ms);
    EXPECT_EQ(statisticsReports, 0);
    runtime.advance(1ms);
    EXPECT_EQ(statisticsReports, 1);
    runtime.advance(1999ms);
    EXPECT_EQ(heartbeatStarts, 0);
    runtime.advance(1ms);
    EXPECT_EQ(heartbeatStarts, 1);

    // A later call (the analytics switch turned on again) restarts the product adapter only.
    startTelemetry(parts());
    // Ten seconds is past both delays, so a callback queued a second time would show in the
    // counts.
    runtime.advance(10s);
    EXPECT_EQ(heartbeatStarts, 1);
    EXPECT_EQ(statisticsReports, 1);
    EXPECT_EQ(crash->starts().size(), 1u);
    EXPECT_EQ(product->starts(), (std::vector<std::optional<std::string>>{guid, guid}));
    // One entry for two calls: only the repeat call goes through setEnabled.
    EXPECT_EQ(product->enabledCalls(), std::vector<bool>{true});
}

// Uses a real heartbeat of its own instead of the counter, to see its events arrive at an adapter;
// the statistics callback is null and is not queued.
TEST_F(StartTelemetryTest, OverASimulatedDayTheHeartbeatEventsReachTheAdaptersInOrder) {
    RetentionHeartbeat heartbeat;
    startTelemetry(TelemetryParts{{product}, product, [&] { heartbeat.start(); }, nullptr});
    // Brings the clock exactly to the heartbeat's start, so the 24 hours that follow are measured
    // from there.
    runtime.advance(5s);
    runtime.advance(24h);
    std::vector<std::string> expected{"Retention.Launch"};
    // Beats at 0, 4, 8, 12, 16, 20 and 24 hours make seven, the last one falling right on the end
    // of the advance.
    for (int i = 0; i < 7; ++i) expected.push_back("Retention.Heartbeat");  // at start and every four hours
    EXPECT_EQ(product->eventNames(), expected);
}

// An opted-out call must leave the flags untouched: the second half of the test opts in and
// expects a full first start, with its delays counted from the opt-in.
TEST_F(StartTelemetryTest, WithAnalyticsDisabledItOnlyWritesTheKey) {
    MainAppPreferences::sharedInstance().setBool(true, AnalyticsPreferenceKeys::analyticsDisabled);
    startTelemetry(parts());
    runtime.advance(10s);
    EXPECT_TRUE(crashOnExceptionsWritten());
    EXPECT_FALSE(telemetryHasStarted());
    EXPECT_TRUE(crash->starts().empty());
    EXPECT_TRUE(product->starts().empty());
    EXPECT_EQ(heartbeatStarts, 0);
    EXPECT_EQ(statisticsReports, 0);
    // The start date is noted all the same, once.
    const auto started = MainAppPreferences::sharedInstance().storedDate(ShellPreferences::analyticsStartDate);
    ASSERT_TRUE(started);
    // Writing nullopt takes the stored value away, so the observer is back at its default, false.
    MainAppPreferences::sharedInstance().setBool(std::nullopt, AnalyticsPreferenceKeys::analyticsDisabled);

    // Opted in again in the same process: all of it then, from that moment.
    startTelemetry(parts());
    EXPECT_EQ(crash->starts().size(), 1u);
    runtime.advance(3s);
    EXPECT_EQ(statisticsReports, 1);
    runtime.advance(2s);
    EXPECT_EQ(heartbeatStarts, 1);
    startTelemetry(parts());
    runtime.advance(10s);
    EXPECT_EQ(crash->starts().size(), 1u) << "no adapter is added twice";
    EXPECT_EQ(AnalyticsWrapper::adapters().size(), 2u);
    EXPECT_EQ(statisticsReports, 1);
    // More than ten simulated seconds have passed since the first call, so a rewritten start date
    // would differ here.
    EXPECT_EQ(MainAppPreferences::sharedInstance().storedDate(ShellPreferences::analyticsStartDate), started);
}

// Walks through four simulated processes: first version seen, same version, new version, same new
// version. Only the third may write a date.
TEST_F(StartTelemetryTest, AChangeOfTheOperatingSystemsVersionIsDatedOnceAtTheFirstStartAfterIt) {
    const auto& preferences = MainAppPreferences::sharedInstance();
    sim.system().setOperatingSystemVersionString("Linux 6.1");
    startTelemetry(parts());
    EXPECT_EQ(preferences.storedString(ShellPreferences::lastOperatingSystemVersion), "Linux 6.1");
    EXPECT_FALSE(lastOperatingSystemChange()) << "the first version seen is no change";

    // The next process, on the same system: nothing changes.
    resetTelemetryForTesting();
    startTelemetry(parts());
    EXPECT_FALSE(lastOperatingSystemChange());

    // Moves the clock on, so that the date of the change cannot be mistaken for that of an earlier
    // start.
    runtime.advance(1h);
    sim.system().setOperatingSystemVersionString("Linux 6.12");
    // Without this the call would take the restart branch, which does not look at the version.
    resetTelemetryForTesting();
    startTelemetry(parts());
    const auto changed = lastOperatingSystemChange();
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, Date::now());
    EXPECT_EQ(preferences.storedString(ShellPreferences::lastOperatingSystemVersion), "Linux 6.12");
    // After another hour a change dated a second time would no longer equal the first date.
    runtime.advance(1h);
    resetTelemetryForTesting();
    startTelemetry(parts());
    EXPECT_EQ(lastOperatingSystemChange(), changed);
}

// The key is written only when nothing is stored under it, so an explicit false must survive the
// start.
TEST_F(StartTelemetryTest, AnExistingCrashOnExceptionsValueIsKept) {
    MainAppPreferences::sharedInstance().setBool(false, "NSApplicationCrashOnExceptions");
    startTelemetry(parts());
    EXPECT_EQ(MainAppPreferences::sharedInstance().storedBool("NSApplicationCrashOnExceptions"), false);
}

TEST_F(StartTelemetryTest, TheShellsObserversHaveTheirDefaults) {
    EXPECT_FALSE(AnalyticsPreferenceKeys::analyticsDisabledObserver().value());
    EXPECT_TRUE(ModelRepository::statusItemVisibleSetting().value());
}

}  // namespace
}  // namespace quillet
