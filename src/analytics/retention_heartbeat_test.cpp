/*
 * Drives a private heartbeat object on a simulated clock and run loop and reads the events from a
 * recorder. The fixture swaps in fake sources for each test and puts the earlier ones back. The
 * first tests cover start, timing and the stored interval, the next two the event-tap report, and
 * the last two the attribute rows. Time moves only when a test advances it or simulates a sleep,
 * so event counts can be checked exactly one second before and at a due time.
 */
#include "analytics/retention_heartbeat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_test_support.h"
#include "platform/concurrency/run_loop.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Keys = RetentionHeartbeat::Keys;

class RetentionHeartbeatTest : public sim::SimTest {
protected:
    // The installed sources are process-wide, so they are saved here and restored in the
    // destructor; otherwise the fakes would leak into later tests.
    RetentionHeartbeatTest() { previous = RetentionHeartbeat::installSources(fakeSources()); }
    ~RetentionHeartbeatTest() override { RetentionHeartbeat::installSources(std::move(previous)); }

    static RetentionHeartbeat::Sources fakeSources() {
        RetentionHeartbeat::Sources s;
        s.trainingDataEnabled = [] { return true; };
        s.usePreviousInputs = [] { return false; };
        s.showStatusItem = [] { return true; };
        s.personalizationStrength = [] { return std::int64_t{30}; };
        s.defaultModel = [] {
            return RetentionHeartbeat::Sources::DefaultModel{"Qwen3-1.7B-Base", "i1-Q4_K_M",
                                                             "Qwen3-1.7B-Base.i1-Q4_K_M", std::int64_t{1107409248}};
        };
        // Differs from the fake default model's key on purpose, so the comparison row is true.
        s.recommendedModelKey = [] { return std::string("Qwen3-4B-Base.i1-Q4_K_M"); };
        s.last30DaysStats = [] {
            // In field order: 120 completions, 900 words, 300 words above the length threshold,
            // 5000 characters, 7 active days, a median of 110.
            return std::optional(RetentionHeartbeat::Sources::Last30DaysStats{120, 900, 300, 5000, 7, 110.0});
        };
        return s;
    }

    MainAppPreferences& preferences() { return MainAppPreferences::sharedInstance(); }
    std::vector<std::string> names() { return analytics.recorder().eventNames(); }

    RetentionHeartbeat::Sources previous;
    testing::RecordedAnalytics analytics;
    // Declared last and so destroyed first: its destructor invalidates the timer while the
    // recorder and the simulation still exist.
    RetentionHeartbeat heartbeat;
};

TEST_F(RetentionHeartbeatTest, FirstStartRecordsTheDateAndSendsLaunchThenHeartbeatOnce) {
    // Fixes the clock, so that the recorded date can be compared exactly.
    runtime.setWallClock(Date{1750000000});
    heartbeat.start();
    EXPECT_TRUE(names().empty()) << "the events are tasks that run after the current work";
    runtime.runUntilIdle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Retention.Launch", "Retention.Heartbeat"}));
    EXPECT_EQ(preferences().storedDate(PreferenceKeys::firstLaunchDate), Date{1750000000});
    // A copy of the shared pointer, kept to show that the second start does not replace the timer.
    const auto timer = heartbeat.heartbeatTimer();

    heartbeat.start();
    runtime.runUntilIdle();
    EXPECT_EQ(names().size(), 2u);
    EXPECT_EQ(heartbeat.heartbeatTimer(), timer) << "no second timer";
}

TEST_F(RetentionHeartbeatTest, AStoredFirstLaunchDateIsKept) {
    // Earlier than the simulated now, so an overwritten date would show.
    preferences().setDate(Date{1600000000}, PreferenceKeys::firstLaunchDate);
    runtime.setWallClock(Date{1750000000});
    heartbeat.start();
    runtime.runUntilIdle();
    EXPECT_EQ(preferences().storedDate(PreferenceKeys::firstLaunchDate), Date{1600000000});
}

TEST_F(RetentionHeartbeatTest, FiresEveryIntervalAlsoInsideAModalPanel) {
    heartbeat.start();
    runtime.runUntilIdle();
    // One second short of the default interval of 14400 seconds; the names are still the two from
    // start.
    runtime.advance(14399s);
    EXPECT_EQ(names().size(), 2u);
    {
        // Crosses the due time while the run loop is in modal panel mode. A timer scheduled for
        // the default mode alone would not fire here.
        RunLoopModeScope modal(NSModalPanelRunLoopMode);
        runtime.advance(1s);
        runtime.runUntilIdle();
    }
    EXPECT_EQ(names().size(), 3u);
    EXPECT_EQ(names().back(), "Retention.Heartbeat");
    // A second full interval shows that the firing in the modal mode armed the timer again.
    runtime.advance(14400s);
    EXPECT_EQ(names().size(), 4u);
}

TEST_F(RetentionHeartbeatTest, AfterASleepOneHeartbeatNotASeries) {
    heartbeat.start();
    runtime.runUntilIdle();
    // The sleep lasts 43260 seconds and passes three due times, yet one event follows, since the
    // timer is armed again only when it fires.
    runtime.simulateSleep(3 * 14400s + 60s);
    runtime.runUntilIdle();
    EXPECT_EQ(names().size(), 3u);
    // The due times before the sleep no longer matter: 14399 seconds after the late firing nothing
    // has come, one second later the next event does.
    runtime.advance(14399s);
    EXPECT_EQ(names().size(), 3u) << "the next one lies a full interval after the late one";
    runtime.advance(1s);
    EXPECT_EQ(names().size(), 4u);
}

TEST_F(RetentionHeartbeatTest, AnIntervalThatIsNotAPositiveNumberCountsAsNotStored) {
    const struct {
        const char* name;
        std::optional<double> stored;
        double interval;
    } cases[] = {
        {"nothing", std::nullopt, 14400},
        {"60", 60.0, 60},
        {"0", 0.0, 14400},
        {"-5", -5.0, 14400},
        {"infinity", std::numeric_limits<double>::infinity(), 14400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences().setDouble(c.stored, AnalyticsPreferenceKeys::heartbeatInterval);
        // A new object for each case, because an object keeps the interval it read first.
        EXPECT_EQ(RetentionHeartbeat().heartbeatInterval(), c.interval);
    }
    // Text is not converted: a stored string "60" counts as no number, and the default applies.
    preferences().setString(std::string("60"), AnalyticsPreferenceKeys::heartbeatInterval);
    EXPECT_EQ(RetentionHeartbeat().heartbeatInterval(), 14400);
}

// One application holds 80 enabled and 30 disabled taps, 110 together and over the limit of 100;
// the other holds 99 and must not appear.
TEST_F(RetentionHeartbeatTest, LeakingEventTapsAreReportedAtEachFiring) {
    auto& leaker = sim.desktop().launch({.bundleIdentifier = "com.example.Leaker", .name = "Leaker"});
    auto& quiet = sim.desktop().launch({.bundleIdentifier = "com.example.Quiet", .name = "Quiet"});
    // Neither group reaches 100 alone, so the report depends on enabled and disabled taps being
    // added up.
    for (int i = 0; i < 80; ++i) sim.desktop().input().addForeignTap({.tappingProcess = leaker.pid(), .enabled = true});
    for (int i = 0; i < 30; ++i)
        sim.desktop().input().addForeignTap({.tappingProcess = leaker.pid(), .enabled = false});
    for (int i = 0; i < 99; ++i) sim.desktop().input().addForeignTap({.tappingProcess = quiet.pid(), .enabled = true});

    heartbeat.start();
    runtime.runUntilIdle();
    EXPECT_EQ(names().size(), 2u) << "no check at start";
    // The first firing queues the heartbeat before the leak check, which fixes the order expected
    // below.
    runtime.advance(14400s);
    ASSERT_EQ(names(), (std::vector<std::string>{"Retention.Launch", "Retention.Heartbeat", "Retention.Heartbeat",
                                                 "Diagnostics.EventTapLeak"}));
    // The leak report is the last event so far. Its attributes are optional, and value() throws if
    // there are none.
    const auto leak = analytics.recorder().events().back().attributes.value();
    EXPECT_EQ(leak.at(std::string(Keys::tapTotals)).jsonValue(),
              AnalyticsValue(std::map<std::string, std::int64_t>{{"com.example.Leaker", 110}}).jsonValue());
    EXPECT_EQ(leak.at(std::string(Keys::disabledTaps)).jsonValue(),
              AnalyticsValue(std::map<std::string, std::int64_t>{{"com.example.Leaker", 30}}).jsonValue());
    // The limit travels with the report, so the totals can be read against it.
    EXPECT_EQ(leak.at(std::string(Keys::threshold)).jsonValue(), AnalyticsValue(std::int64_t{100}).jsonValue());
    EXPECT_EQ(leak.at(std::string(Keys::applicationCount)).jsonValue(), AnalyticsValue(std::int64_t{1}).jsonValue());
    // Nothing changed in the simulated taps, so the next firing reports them again.
    runtime.advance(14400s);
    EXPECT_EQ(names().back(), "Diagnostics.EventTapLeak") << "repeated while the condition holds";
}

TEST_F(RetentionHeartbeatTest, NoLeakEventBelowTheThreshold) {
    auto& quiet = sim.desktop().launch({.bundleIdentifier = "com.example.Quiet", .name = "Quiet"});
    // 99 taps, one below the limit: the nearest total that must stay silent.
    for (int i = 0; i < 99; ++i) sim.desktop().input().addForeignTap({.tappingProcess = quiet.pid(), .enabled = true});
    heartbeat.start();
    runtime.runUntilIdle();
    runtime.advance(14400s);
    EXPECT_EQ(names().back(), "Retention.Heartbeat");
    // Two events from start and one from the firing, with no report after them.
    EXPECT_EQ(names().size(), 3u);
}

// A missing row becomes "<absent>", so a failed comparison tells it apart from a row that holds
// "(nil)".
JSONValue value(const AnalyticsAttributes& attributes, std::string_view key) {
    const auto found = attributes.find(std::string(key));
    return found == attributes.end() ? JSONValue(std::string("<absent>")) : found->second.jsonValue();
}

TEST_F(RetentionHeartbeatTest, AttributeRowsFromTheSources) {
    // Checked before the date is stored; the fake sources are already installed and still add no
    // row.
    EXPECT_TRUE(heartbeat.collectEnvironmentAttributes().empty()) << "no first-launch date, no attributes";
    preferences().setDate(Date{1600000000}, PreferenceKeys::firstLaunchDate);
    const auto a = heartbeat.collectEnvironmentAttributes();
    // Expected values go through the same rounding functions as the code under test. The test
    // therefore pins which number reaches which row, not how the rounding works.
    const auto log = [](double x) { return JSONValue(AnalyticsWrapper::roundNumberToLogScale(x)); };
    const auto count = [](std::int64_t n) { return AnalyticsValue(AnalyticsWrapper::roundedCount(n)).jsonValue(); };
    const std::pair<std::string_view, JSONValue> rows[] = {
        {Keys::trainingDataEnabled, JSONValue(true)},
        {Keys::usePreviousInputs, JSONValue(false)},
        {Keys::showStatusItem, JSONValue(true)},
        {Keys::personalizationStrength, AnalyticsValue(std::int64_t{30}).jsonValue()},
        {Keys::modelIdentifier, JSONValue("Qwen3-1.7B-Base")},
        {Keys::modelQuantization, JSONValue("i1-Q4_K_M")},
        {Keys::modelKey, JSONValue("Qwen3-1.7B-Base.i1-Q4_K_M")},
        {Keys::modelDiffersFromRecommendation, JSONValue(true)},
        {Keys::modelSizeMiB, AnalyticsValue(std::int64_t{1100}).jsonValue()},  // 1056.1 MiB
        {Keys::completionsLog, log(120)},
        {Keys::wordsLog, log(900)},
        {Keys::longWordsLog, log(300)},
        {Keys::charactersLog, log(5000)},
        {Keys::wordsPerActiveDayLog, log(128)},  // 900 / 7 in whole numbers
        {Keys::medianDailyWordsLog, log(110)},
        {Keys::completions, count(120)},
        {Keys::wordsPerActiveDay, count(128)},
        {Keys::medianDailyWords, count(110)},
        {Keys::activeDays, AnalyticsValue(std::int64_t{7}).jsonValue()},
    };
    // The key is printed with a failure, since all rows share this one line.
    for (const auto& [key, expected] : rows) EXPECT_EQ(value(a, key), expected) << key;
    // These values depend on the simulated machine, so only their presence is checked.
    EXPECT_TRUE(a.contains(std::string(Keys::firstLaunchDate)));
    EXPECT_TRUE(a.contains(std::string(Keys::timeZone)));
    EXPECT_TRUE(a.contains(std::string(Keys::memorySize)));
}

TEST_F(RetentionHeartbeatTest, UnsetSourcesLeaveTheirRowsOut) {
    preferences().setDate(Date{1600000000}, PreferenceKeys::firstLaunchDate);
    // The fixture's destructor still restores the sources saved at construction, so nothing needs
    // to be put back here.
    RetentionHeartbeat::installSources({});
    const auto a = heartbeat.collectEnvironmentAttributes();
    for (auto key :
         {Keys::trainingDataEnabled, Keys::usePreviousInputs, Keys::showStatusItem, Keys::personalizationStrength,
          Keys::modelDiffersFromRecommendation, Keys::modelSizeMiB, Keys::completionsLog, Keys::activeDays}) {
        EXPECT_FALSE(a.contains(std::string(key))) << key;
    }
    // The three text rows of the model stay in the map with the placeholder, unlike the rows
    // above.
    for (auto key : {Keys::modelIdentifier, Keys::modelQuantization, Keys::modelKey}) {
        EXPECT_EQ(value(a, key), JSONValue("(nil)")) << key;
    }

    auto sources = fakeSources();
    // A source that is set but returns none must act like an unset one for the statistics rows.
    sources.last30DaysStats = [] { return std::optional<RetentionHeartbeat::Sources::Last30DaysStats>(); };
    sources.defaultModel = [] {
        // The key equals the recommended one, so the comparison row is present and false;
        // quantization and size are both missing.
        return RetentionHeartbeat::Sources::DefaultModel{"m", std::nullopt, "Qwen3-4B-Base.i1-Q4_K_M", std::nullopt};
    };
    RetentionHeartbeat::installSources(sources);
    const auto b = heartbeat.collectEnvironmentAttributes();
    EXPECT_FALSE(b.contains(std::string(Keys::activeDays))) << "no statistics repository";
    EXPECT_FALSE(b.contains(std::string(Keys::modelSizeMiB)));
    EXPECT_EQ(value(b, Keys::modelQuantization), JSONValue("(nil)"));
    EXPECT_EQ(value(b, Keys::modelDiffersFromRecommendation), JSONValue(false));

    sources.last30DaysStats = [] {
        // 40 words but no active day: the average must come out as 0, not as a division by zero.
        return std::optional(RetentionHeartbeat::Sources::Last30DaysStats{3, 40, 0, 200, 0, 0});
    };
    RetentionHeartbeat::installSources(sources);
    const auto c = heartbeat.collectEnvironmentAttributes();
    EXPECT_EQ(value(c, Keys::wordsPerActiveDayLog), JSONValue(0.0)) << "no active day";
    EXPECT_EQ(value(c, Keys::wordsPerActiveDay), AnalyticsValue(AnalyticsWrapper::roundedCount(0)).jsonValue());
}

}  // namespace
}  // namespace quillet
