/*
 * Checks the wrapper by sending it events and comparing what a recording adapter received, in
 * order, with an expected list. The fixture's tests share process-wide state, namely the adapter
 * list, the device GUID and the preferences, so TearDown clears it after each one. Sampling is
 * made repeatable either by a fixed draw or by a seeded source that only seeds a new thread's
 * generator. The text and rounding functions keep no state and are checked as tables without the
 * fixture.
 */
#include "analytics/analytics_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_test_support.h"
#include "analytics/console_analytics_adapter.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using testing::RecordedAnalytics;
using testing::RecordingAnalyticsAdapter;
using Event = RecordingAnalyticsAdapter::Event;
using Flags = AnalyticsWrapper::Flags;

// Every draw reads as the given double in [0, 1).
class FixedDraw final : public RandomSource {
public:
    // Puts the 53 bits of the fraction at the top of a 64-bit word: 0.25 becomes 2^51, then 2^62
    // after the shift. The argument has to stay below 1, because 1.0 would be shifted out entirely
    // and leave 0.
    explicit FixedDraw(double d) : bits_(static_cast<std::uint64_t>(std::ldexp(d, 53)) << 11) {}
    std::int32_t fill(std::span<std::uint8_t> out) override {
        // Lowest byte first, repeating after eight, so for 0.25 an eight-byte request gets seven
        // zero bytes and then 0x40.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(bits_ >> (8 * (i % 8)));
        return 0;
    }

private:
    std::uint64_t bits_;
};

// Counts the draws and answers them from a seeded stream.
class CountingSource final : public RandomSource {
public:
    explicit CountingSource(std::uint64_t seed) : seeded_(seed) {}
    std::int32_t fill(std::span<std::uint8_t> out) override {
        ++fills;
        return seeded_.fill(out);
    }
    std::atomic<int> fills{0};

private:
    SeededRandomSource seeded_;
};

class AnalyticsWrapperTest : public ::testing::Test {
protected:
    // The preferences live in a shared instance and would otherwise carry over, for example
    // keeping the adapter called "second" switched off in a later test. After the reset, the next
    // use builds the adapter list again from the cleared preferences.
    void TearDown() override {
        auto& prefs = MainAppPreferences::sharedInstance();
        prefs.removeValue(AnalyticsPreferenceKeys::consoleAdapterEnabled);
        prefs.removeValue(std::string(AnalyticsPreferenceKeys::adapterDisabledPrefix) + "recorder");
        prefs.removeValue(std::string(AnalyticsPreferenceKeys::adapterDisabledPrefix) + "second");
        AnalyticsWrapper::resetForTesting();
    }

    ManualRuntime runtime_;
};

TEST(AnalyticsWrapperAddresses, ReplacesPointerLikeRuns) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Eight digits is the threshold, so seven stay as they are and twelve are swallowed whole. A
    // run ends at the first character that is not hexadecimal, which is why the g survives, and an
    // upper-case 0X comes back in lower case. Text without a match gives nullopt rather than a
    // copy.
    const Case cases[] = {
        {"Foo.at0x1234abcd", "Foo.at0x..."},
        {"seven 0x1234abc", std::nullopt},
        {"upper 0X1234ABCD", "upper 0x..."},
        {"0x12345678 and 0xdeadbeef", "0x... and 0x..."},
        {"twelve 0x123456789abc", "twelve 0x..."},
        {"0x12345678g", "0x...g"},
        {"no address", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"\u00e9 0x0000000000000000 \u00e9", "\u00e9 0x... \u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AnalyticsWrapper::replacingAddresses(c.text), c.expected);
    }
}

TEST_F(AnalyticsWrapperTest, AnAddressInTheNameIsReplacedAndReportedAfterTheEvent) {
    RecordedAnalytics analytics;
    AnalyticsWrapper::logEvent("Foo.at0x1234abcd");
    // The report carries the already replaced name, so the address does not get out through the
    // diagnostic either.
    EXPECT_EQ(
        analytics.recorder().events(),
        (std::vector<Event>{
            {"Foo.at0x...", std::nullopt, Flags()},
            {"AW.logEvent.eventNameContainsAddress", AnalyticsAttributes{{"sanitizedName", "Foo.at0x..."}}, Flags()},
        }));
}

TEST_F(AnalyticsWrapperTest, KeysAndTextValuesAreSanitisedOtherValuesPassUnchanged) {
    RecordedAnalytics analytics;
    // The address inside the list must arrive untouched, since only names, keys and plain text
    // values are rewritten.
    const JSONValue listWithAddress = JSONValue::array({"0x12345678"});
    AnalyticsWrapper::logEvent(
        "X.Y",
        AnalyticsAttributes{
            {"ptr0x12345678", "at 0x123456789abc"}, {"count", std::int64_t{12345678901}}, {"list", listWithAddress}},
        Flags::uploadImmediately());
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0],
              (Event{"X.Y",
                     AnalyticsAttributes{
                         {"ptr0x...", "at 0x..."}, {"count", std::int64_t{12345678901}}, {"list", listWithAddress}},
                     Flags::uploadImmediately()}));
    // Diagnostics carry no flags.
    EXPECT_EQ(events[1], (Event{"AW.logEvent.keyContainsAddress",
                                AnalyticsAttributes{{"sanitizedNameAndKey", "X.Y->ptr0x..."}}, Flags()}));
    EXPECT_EQ(events[2],
              (Event{"AW.logEvent.valueContainsAddress",
                     AnalyticsAttributes{{"sanitizedNameAndKey", "X.Y->ptr0x..."}, {"sanitizedValue", "at 0x..."}},
                     Flags()}));
}

TEST_F(AnalyticsWrapperTest, KeysThatSanitiseAlikeKeepTheLaterOne) {
    RecordedAnalytics analytics;
    AnalyticsWrapper::logEvent("E", AnalyticsAttributes{{"k0x11111111", 1}, {"k0x22222222", 2}});
    const auto events = analytics.recorder().events();
    // Both keys turn into "k0x...", so the event holds a single entry, yet each original key still
    // gets its own report: 1 + 2 = 3.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].attributes, (AnalyticsAttributes{{"k0x...", 2}}));
}

TEST_F(AnalyticsWrapperTest, EmptyAttributesStayEmptyAndNoneStaysNone) {
    RecordedAnalytics analytics;
    AnalyticsWrapper::logEvent("A", AnalyticsAttributes{});
    AnalyticsWrapper::logEvent("B");
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events[0].attributes.has_value());
    EXPECT_TRUE(events[0].attributes->empty());
    EXPECT_FALSE(events[1].attributes.has_value());
}

TEST_F(AnalyticsWrapperTest, FlagsAndSampleRatesDecideWhatPasses) {
    struct Case {
        const char* name;
        std::int64_t flags;
        double rate;
        double draw;
        bool passes;
    };
    // An event passes when the draw is strictly below the rate, so 0.25 against 0.25 fails and a
    // rate of 0 drops even a draw of 0. The rows for flags 2 and 3 use rate 1 and draw 0, which
    // sampling would let through, so only the flag can account for the drop.
    const Case cases[] = {
        {"no flags, rate 1", 0, 1.0, 0.999999, true},
        {"flag 1 passes through", 1, 1.0, 0.5, true},
        {"flag 2 drops", 2, 1.0, 0.0, false},
        {"flags 3 drop", 3, 1.0, 0.0, false},
        {"rate 0 drops the lowest draw", 0, 0.0, 0.0, false},
        {"rate below 0", 0, -1.0, 0.0, false},
        {"draw below the rate", 0, 0.1, 0.09, true},
        {"draw equal to the rate", 0, 0.25, 0.25, false},
        {"draw above the rate", 0, 0.5, 0.75, false},
        {"not a number drops", 0, std::numeric_limits<double>::quiet_NaN(), 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedAnalytics analytics;
        const ScopedInstall draw(&AnalyticsWrapper::installSamplingSourceForTesting,
                                 std::make_shared<FixedDraw>(c.draw));
        AnalyticsWrapper::logEvent("Sampled.event", std::nullopt, Flags(c.flags), c.rate);
        const auto events = analytics.recorder().events();
        ASSERT_EQ(events.size(), c.passes ? 1u : 0u);
        if (c.passes) {
            EXPECT_EQ(events[0].flags, Flags(c.flags));
        }
    }
}

// A thread's first draw seeds its generator from the program's random source; later events
// draw nothing from it, and a seeded source makes the kept events repeat exactly.
TEST_F(AnalyticsWrapperTest, SamplingSeedsAGeneratorPerThreadOnceFromTheRandomSource) {
    // Returns the indices of the events that survived a rate of 0.5, in order of arrival. The
    // source goes in through RandomSource::install, not the sampling hook, because the hook is
    // read on every draw and would leave the seeding untested.
    auto keptPattern = [](const std::shared_ptr<CountingSource>& source) {
        RecordedAnalytics analytics;
        const ScopedInstall scoped(&RandomSource::install, source);
        // Each run needs a thread that has not drawn yet: seeding happens once per thread, so a
        // reused thread would ignore the new source. The join ensures that all 400 calls are done
        // before the recorder is read.
        std::thread([] {
            for (int i = 0; i < 400; ++i) {
                AnalyticsWrapper::logEvent("Sampled.event", AnalyticsAttributes{{"i", i}}, {}, 0.5);
            }
        }).join();
        std::vector<std::int64_t> kept;
        for (const auto& event : analytics.recorder().events()) kept.push_back(*event.attributes->at("i").integer());
        return kept;
    };
    auto first = std::make_shared<CountingSource>(11);
    const std::vector<std::int64_t> kept = keptPattern(first);
    EXPECT_GE(first->fills, 1);
    EXPECT_LE(first->fills, 2);  // the seed only
    // With 400 draws at 0.5 the mean is 200 and the standard deviation 10, so the limits lie six
    // deviations out on each side.
    EXPECT_GT(kept.size(), 140u);
    EXPECT_LT(kept.size(), 260u);
    EXPECT_EQ(keptPattern(std::make_shared<CountingSource>(11)), kept);
    EXPECT_NE(keptPattern(std::make_shared<CountingSource>(12)), kept);
}

// Only the Opaque value lacks an attribute form. Its report comes after the whole converted event
// has been logged, so it follows the address report for "p" although "a" sorts before it.
TEST_F(AnalyticsWrapperTest, UntypedValuesWithoutJSONFormArriveAsDescriptionsAndAreReportedLast) {
    struct Opaque {};
    RecordedAnalytics analytics;
    AnalyticsWrapper::logEventWithAnyAttributes("Any.event", AnalyticsWrapper::AnyAttributes{
                                                                 {"a", Opaque{}},
                                                                 {"n", 7},
                                                                 {"p", std::string("0x12345678")},
                                                                 {"d", 2.5},
                                                             });
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "Any.event");
    const AnalyticsAttributes& attributes = *events[0].attributes;
    const std::string* description = attributes.at("a").text();
    ASSERT_NE(description, nullptr);
    EXPECT_NE(description->find("Opaque"), std::string::npos);
    EXPECT_EQ(attributes.at("n"), AnalyticsValue(7));
    EXPECT_EQ(attributes.at("p"), AnalyticsValue("0x..."));
    EXPECT_EQ(attributes.at("d"), AnalyticsValue(2.5));
    EXPECT_EQ(events[1].name, "AW.logEvent.valueContainsAddress");
    EXPECT_EQ(events[2],
              (Event{"AW.logEvent.valueNotJSONValueConvertible",
                     AnalyticsAttributes{{"eventName", "Any.event"}, {"key", "a"}, {"value", *description}}, Flags()}));
}

TEST_F(AnalyticsWrapperTest, UntypedCallWithoutAttributesSendsNone) {
    RecordedAnalytics analytics;
    AnalyticsWrapper::logEventWithAnyAttributes("Any.none", std::nullopt);
    EXPECT_EQ(analytics.recorder().events(), (std::vector<Event>{{"Any.none", std::nullopt, Flags()}}));
}

TEST_F(AnalyticsWrapperTest, AddingAnAdapterStartsItWithTheDeviceGUIDUnlessSwitchedOff) {
    // The reset comes first because it also forgets the GUID. The GUID must then be in place
    // before addAdapter, which passes it to the adapter's start.
    AnalyticsWrapper::resetForTesting();
    AnalyticsWrapper::setDeviceGUID("81981e4d41e4f19f489a808b1e4a5b58b7dad4cf");
    auto first = std::make_shared<RecordingAnalyticsAdapter>("recorder");
    auto second = std::make_shared<RecordingAnalyticsAdapter>("second");
    // The key is the prefix plus the adapter's identifier, and it has to be set before addAdapter,
    // which consults it.
    MainAppPreferences::sharedInstance().setBool(
        true, std::string(AnalyticsPreferenceKeys::adapterDisabledPrefix) + "second");
    AnalyticsWrapper::addAdapter(first);
    AnalyticsWrapper::addAdapter(second);

    EXPECT_EQ(first->starts(), (std::vector<std::optional<std::string>>{"81981e4d41e4f19f489a808b1e4a5b58b7dad4cf"}));
    EXPECT_TRUE(second->starts().empty());
    ASSERT_EQ(AnalyticsWrapper::adapters().size(), 1u);

    // Switching off is passed on to the adapter, not applied by the wrapper: the later event still
    // reaches the recorder, which records it regardless.
    AnalyticsWrapper::setEnabled(false);
    AnalyticsWrapper::logEvent("After.add");
    EXPECT_EQ(first->enabledCalls(), std::vector<bool>{false});
    EXPECT_EQ(first->eventNames(), std::vector<std::string>{"After.add"});
    EXPECT_TRUE(second->events().empty());
}

TEST_F(AnalyticsWrapperTest, WithEveryAdapterOffAnEventReachesNothing) {
    MainAppPreferences::sharedInstance().setBool(
        true, std::string(AnalyticsPreferenceKeys::adapterDisabledPrefix) + "recorder");
    AnalyticsWrapper::resetForTesting();
    auto recorder = std::make_shared<RecordingAnalyticsAdapter>();
    AnalyticsWrapper::addAdapter(recorder);
    AnalyticsWrapper::logEvent("Nobody.listens");
    EXPECT_TRUE(AnalyticsWrapper::adapters().empty());
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(AnalyticsWrapperTest, AnEnabledConsoleAdapterComesFirst) {
    MainAppPreferences::sharedInstance().setBool(true, AnalyticsPreferenceKeys::consoleAdapterEnabled);
    // The list is made on first use, so the reset must follow the preference. The addAdapter call
    // is then that first use and puts the console adapter in before appending the recorder.
    AnalyticsWrapper::resetForTesting();
    AnalyticsWrapper::addAdapter(std::make_shared<RecordingAnalyticsAdapter>());
    const auto adapters = AnalyticsWrapper::adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0]->identifier(), "console");
    EXPECT_EQ(adapters[1]->identifier(), "recorder");

    // The preference is read once: switching it off later keeps the list.
    MainAppPreferences::sharedInstance().setBool(false, AnalyticsPreferenceKeys::consoleAdapterEnabled);
    EXPECT_EQ(AnalyticsWrapper::adapters().size(), 2u);
}

TEST(ConsoleAnalyticsAdapter, LineOfOneEvent) {
    struct Case {
        std::optional<AnalyticsAttributes> attributes;
        std::int64_t flags;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, 0, "AnalyticsEvent: Retention.Heartbeat"},
        {std::nullopt, 1, "AnalyticsEvent (flags: 1): Retention.Heartbeat"},
        {AnalyticsAttributes{}, 0, "AnalyticsEvent: Retention.Heartbeat"},
        {AnalyticsAttributes{{"count", 3}, {"name", "x"}}, 0,
         "AnalyticsEvent: Retention.Heartbeat:\u2029  [\"count\": 3, \"name\": \"x\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ConsoleAnalyticsAdapter::message("Retention.Heartbeat", c.attributes, Flags(c.flags)), c.expected);
    }
}

TEST(AnalyticsWrapperRounding, RoundedCount) {
    // The step depends on the size of the input: 195 is still rounded to tens and gives 200, 1949
    // to hundreds gives 1900, 2500 to thousands gives 3000. The two extremes would round to values
    // ending in 776000, just outside the 64-bit range, and so come back clamped to themselves.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0},
        {4, 0},
        {5, 10},
        {15, 20},
        {195, 200},
        {199, 200},
        {200, 200},
        {249, 200},
        {250, 300},
        {1949, 1900},
        {1950, 2000},
        {1999, 2000},
        {2000, 2000},
        {2499, 2000},
        {2500, 3000},
        {-5, -10},
        {-4, 0},
        {-15, -20},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [n, expected] : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(AnalyticsWrapper::roundedCount(n), expected);
    }
}

TEST(AnalyticsWrapperRounding, RoundNumberToLogScale) {
    // The exponent is rounded, not the number: log2 of 3 is about 1.58, giving 2 and so 4, while 5
    // has 2.32 and also ends at 4. The switch from 4 to 8 lies near 5.66, so 6 goes up. For 0.3
    // the exponent is about -1.74, giving -2 and so 0.25.
    const std::pair<double, double> cases[] = {
        {0, 0}, {1, 1}, {3, 4}, {5, 4}, {6, 8}, {0.3, 0.25}, {-3, -4}, {-0.3, -0.25}, {1024, 1024},
    };
    for (const auto& [x, expected] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(AnalyticsWrapper::roundNumberToLogScale(x), expected);
    }
    EXPECT_EQ(AnalyticsWrapper::roundNumberToLogScale(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace quillet
