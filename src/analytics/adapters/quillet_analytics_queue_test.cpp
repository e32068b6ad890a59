// The queue side of the product adapter: limits, diagnostics of the cuts, bounds by age and
// number, the switch, the store file and the tuning values.
#include <cmath>
#include <limits>
#include <string>

#include "analytics/adapters/quillet_analytics_test_support.h"
#include "analytics/analytics_os_version.h"
#include "analytics/analytics_preference_keys.h"
#include "foundation/text/unicode.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Flags = AnalyticsWrapper::Flags;

// Drives the adapter as the app would, by logging events, and then looks at the queue, the store
// file and the upload timer. The fixture starts an adapter before each of its tests, and the
// simulated clock moves only when a test moves it, so times can be compared exactly. Where a test
// needs an empty queue midway, it switches the adapter off and starts it again. The last test
// needs no adapter and reads tuning values straight from the preferences.
class QuilletAnalyticsQueueTest : public testing::QuilletAnalyticsFixture {
protected:
    void SetUp() override { adapter = started(localConfiguration()); }

    static std::string chars(std::size_t n, std::string_view unit = "a") {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    }
    // The event must have attributes, as the optional is read untested. The reference lasts as
    // long as the event does.
    const JSONValue& attribute(const Event& e, const std::string& key) { return e.attributes->at(key); }

    std::shared_ptr<Adapter> adapter;
};

TEST_F(QuilletAnalyticsQueueTest, NamesOverTheLimitAreCutAndReported) {
    struct Case {
        std::size_t length;
        bool cut;
    };
    // The limit is 100 characters: a name of exactly 100 passes whole and 101 is the first length
    // to be cut.
    for (const Case c : {Case{100, false}, Case{101, true}}) {
        // Switching off empties the queue and start lets events in again, so each round counts its
        // own events from zero.
        adapter->setEnabled(false);
        adapter->start(std::nullopt);
        // Characters as people see them: each "é" here is two scalars, one character.
        const std::string name = chars(c.length - 1, "e\u0301") + "x";
        adapter->logEvent(name, std::nullopt, Flags{});
        const auto events = adapter->queuedEvents();
        if (!c.cut) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].name, name);
            EXPECT_FALSE(events[0].attributes);
            continue;
        }
        // The cut event itself and the diagnostic that follows it.
        ASSERT_EQ(events.size(), 2u) << c.length;
        // The first 49 characters, an ellipsis and the last 49, where the closing "x" is one of
        // the last. 101 characters thus lose three and gain one, which makes 99.
        const std::string expected = chars(49, "e\u0301") + "\u2026" + chars(48, "e\u0301") + "x";
        EXPECT_EQ(events[0].name, expected);
        EXPECT_EQ(unicode::graphemeCount(events[0].name), 99u);
        // The event was logged without attributes, so the cut alone put both the full and the
        // short name there.
        EXPECT_EQ(attribute(events[0], "originalEventName"), JSONValue(name));
        EXPECT_EQ(attribute(events[0], "truncatedEventName"), JSONValue(expected));
        EXPECT_EQ(events[1].name, "AnalyticsWrapper.eventTruncated");
        EXPECT_EQ(attribute(events[1], "originalEventName"), JSONValue(name));
    }
}

TEST_F(QuilletAnalyticsQueueTest, KeysAndTextsOverTheirLimitsAndDotsInKeys) {
    // One over the key limit of 100. The texts below stand exactly at their limit of 1000 and one
    // past it.
    const std::string longKey = chars(101, "k");
    const std::string keptText = chars(1000, "v");
    const std::string longText = chars(1001, "w");
    adapter->logEvent("Limits.check",
                      AnalyticsAttributes{{"a.b.c", 1}, {longKey, "x"}, {"kept", keptText}, {"long", longText}},
                      Flags{});
    const auto events = adapter->queuedEvents();
    // The event and two diagnostics, for the long key and the long text. Replacing the dots in
    // "a.b.c" is not reported, and neither is the text of exactly 1000.
    ASSERT_EQ(events.size(), 3u);
    const Event& e = events[0];
    EXPECT_EQ(attribute(e, "a_b_c"), JSONValue(1));
    const std::string cutKey = chars(49, "k") + "\u2026" + chars(49, "k");
    EXPECT_EQ(attribute(e, cutKey), JSONValue("x"));
    EXPECT_EQ(attribute(e, "kept"), JSONValue(keptText));
    // Texts are cut like names, with wider ends: 499 + 1 + 499 makes 999 characters.
    EXPECT_EQ(*attribute(e, "long").stringValue(), chars(499, "w") + "\u2026" + chars(499, "w"));
    // Diagnostics follow in the order the keys were visited, with the uncut texts.
    EXPECT_EQ(events[1].name, "AnalyticsWrapper.keyTruncated");
    EXPECT_EQ(attribute(events[1], "originalKey"), JSONValue(longKey));
    EXPECT_EQ(attribute(events[1], "truncatedKey"), JSONValue(cutKey));
    EXPECT_EQ(attribute(events[1], "originalEventName"), JSONValue("Limits.check"));
    EXPECT_EQ(events[2].name, "AnalyticsWrapper.valueTruncated");
    EXPECT_EQ(attribute(events[2], "originalValue"), JSONValue(longText));
}

TEST_F(QuilletAnalyticsQueueTest, IntegersBeyondTwoToTheFiftySecondGoAsText) {
    // 4503599627370496, which still goes as a number on both sides of zero; one step further out
    // it becomes text.
    const std::int64_t limit = std::int64_t{1} << 52;
    struct Case {
        std::int64_t value;
        bool stringified;
    };
    // The smallest 64-bit value has no positive counterpart, so a bound check that negates it
    // would overflow; the case guards against that.
    const Case cases[] = {{limit, false},
                          {-limit, false},
                          {limit + 1, true},
                          {-limit - 1, true},
                          {std::numeric_limits<std::int64_t>::min(), true},
                          {std::numeric_limits<std::int64_t>::max(), true}};
    for (const Case& c : cases) {
        adapter->setEnabled(false);
        adapter->start(std::nullopt);
        // The double travels in the same event to show that the bound applies to integers alone.
        adapter->logEvent("Numbers.check", AnalyticsAttributes{{"n", c.value}, {"d", 1e300}}, Flags{});
        const auto events = adapter->queuedEvents();
        ASSERT_EQ(events.size(), c.stringified ? 2u : 1u) << c.value;
        EXPECT_EQ(attribute(events[0], "d"), JSONValue(1e300)) << "doubles pass whatever their size";
        if (!c.stringified) {
            EXPECT_EQ(attribute(events[0], "n"), JSONValue(c.value));
            continue;
        }
        EXPECT_EQ(attribute(events[0], "n"), JSONValue(std::to_string(c.value)));
        EXPECT_EQ(events[1].name, "AnalyticsWrapper.integerStringified");
        // The diagnostic keeps the original as a number. It is not turned into text in its turn,
        // or the queue would hold more than two events.
        EXPECT_EQ(attribute(events[1], "originalValue"), JSONValue(c.value));
        EXPECT_EQ(attribute(events[1], "stringifiedValue"), JSONValue(std::to_string(c.value)));
    }
}

TEST_F(QuilletAnalyticsQueueTest, ThreeEventsOfOneCallKeepTheirOrderAndMetadata) {
    // Berlin is one hour ahead of UTC in winter, hence the 3600 seconds expected below.
    sim.system().setTimeZone("Europe/Berlin");
    // Name and key are both over 100 characters, so this single call queues three events: its own,
    // then the diagnostic for the name, then the one for the key. The next call adds the fourth.
    adapter->logEvent(chars(120, "n"), AnalyticsAttributes{{chars(150, "k"), true}}, Flags{});
    adapter->logEvent("Empty.attributes", AnalyticsAttributes{}, Flags{});
    const auto events = adapter->queuedEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(names(events)[1], "AnalyticsWrapper.eventTruncated");
    EXPECT_EQ(names(events)[2], "AnalyticsWrapper.keyTruncated");
    EXPECT_FALSE(events[3].attributes) << "an empty dictionary is queued without attributes";
    for (const Event& e : events) {
        EXPECT_EQ(e.timezoneOffset, 3600) << "Berlin in January";
        // Exact equality works because the clock is not moved between logging and this check.
        EXPECT_EQ(e.timestamp, Date::now());
        EXPECT_EQ(e.metadata, adapter->metadata());
        EXPECT_FALSE(e.userID);
    }
    // A diagnostic is an event of its own and gets its own identifier.
    EXPECT_NE(events[0].uuid, events[1].uuid);
    const auto& m = adapter->metadata();
    EXPECT_EQ(m.osType, "macOS");
    EXPECT_EQ(m.osVersion, analyticsOSVersion());
    EXPECT_EQ(m.bundleID, "app.quillet.Quillet");
    EXPECT_EQ(m.environment, "prod");
    EXPECT_FALSE(m.isDebug);
}

TEST_F(QuilletAnalyticsQueueTest, TextsThatAreNotUTF8OrNumbersJSONCannotSpellStillSeal) {
    // The bytes FF and FE never occur in UTF-8, and C3 opens a sequence that is not finished. Each
    // is expected to become one U+FFFD.
    adapter->logEvent("Bad.\xff", AnalyticsAttributes{{"k\xfe", "v\xc3"}}, Flags{});
    adapter->logEvent("Odd.numbers",
                      AnalyticsAttributes{{"nan", std::nan("")},
                                          {"inf", std::numeric_limits<double>::infinity()},
                                          {"huge", std::numeric_limits<std::uint64_t>::max()},
                                          {"nested", JSONValue::object({{"t\xff", JSONValue("\xff")}})}},
                      Flags{});
    const auto events = adapter->queuedEvents();
    // The unsigned number also becomes text, yet no integerStringified event follows it, unlike
    // the signed integers of the test before.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "Bad.\uFFFD");
    EXPECT_EQ(attribute(events[0], "k\uFFFD"), JSONValue("v\uFFFD"));
    // JSON has no spelling for NaN or infinity. Only the change to text is checked, not the
    // wording.
    EXPECT_TRUE(attribute(events[1], "nan").stringValue());
    EXPECT_TRUE(attribute(events[1], "inf").stringValue());
    // 2^64 - 1 lies beyond the signed 64-bit range as well.
    EXPECT_EQ(attribute(events[1], "huge"), JSONValue("18446744073709551615"));
    // A bad byte left anywhere, the nested key and value included, would make the JSON writer
    // throw and sealEvents return nullopt.
    const auto opened = Adapter::openEvents(*Adapter::sealEvents(events, key()), key());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 2u);
}

TEST_F(QuilletAnalyticsQueueTest, NothingIsQueuedOrStoredWhileSwitchedOff) {
    adapter->logEvent("Before.off", std::nullopt, Flags{});
    adapter->persistEvents();
    // The file has to exist first, or its absence after switching off would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(storePath()));
    adapter->setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(storePath()));
    EXPECT_TRUE(adapter->queuedEvents().empty());
    EXPECT_FALSE(adapter->hasUploadTimer());
    adapter->logEvent("While.off", std::nullopt, Flags{});
    adapter->persistEvents();
    EXPECT_TRUE(adapter->queuedEvents().empty());
    EXPECT_FALSE(std::filesystem::exists(storePath()));

    // Switching off deletes a file even when the queue is already empty.
    ASSERT_FALSE(atomicWrite(storePath(), std::string("left over")));
    adapter->setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(storePath()));

    // On again, the start brings an empty queue back and a timer.
    adapter->setEnabled(true);
    adapter->start(std::nullopt);
    EXPECT_TRUE(adapter->hasUploadTimer());
    adapter->logEvent("After.on", std::nullopt, Flags{});
    // Neither the event queued before the switch nor the one logged while off may come back.
    EXPECT_EQ(names(adapter->queuedEvents()), std::vector<std::string>{"After.on"});
}

TEST_F(QuilletAnalyticsQueueTest, PersistingWritesAFileThatOpensBackAndAnEmptyQueueDeletesIt) {
    adapter->logEvent("B.second", AnalyticsAttributes{{"n", 2}}, Flags{});
    // Sets the two events apart in time, with time order opposite to name order, so the checks
    // below can tell which sorting took place.
    runtime.advance(1500ms);
    adapter->logEvent("A.first", AnalyticsAttributes{{"when", Date{1741064767.89}}}, Flags{});
    adapter->persistEvents();
    const auto stored = storedEvents();
    ASSERT_TRUE(stored);
    EXPECT_EQ(names(*stored), (std::vector<std::string>{"A.first", "B.second"})) << "sealed by name";
    const std::filesystem::perms perms = std::filesystem::status(storePath()).permissions();
    // Exactly read and write for the owner; a single bit for group or others fails the test.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The .89 of a second is dropped, not rounded up to 08, in dates that are attribute values.
    EXPECT_EQ(attribute((*stored)[0], "when"), JSONValue("2025-03-04T05:06:07Z")) << "dates as UTC text";

    // A new adapter over the same file starts with these events, in time order again.
    auto again = started(localConfiguration());
    EXPECT_EQ(names(again->queuedEvents()), (std::vector<std::string>{"B.second", "A.first"}));

    adapter->setEnabled(false);  // deletes the file and empties the first adapter
    adapter->setEnabled(true);
    // Persisting an empty queue must not write a file that holds an empty list.
    adapter->persistEvents();
    EXPECT_FALSE(std::filesystem::exists(storePath()));
}

TEST_F(QuilletAnalyticsQueueTest, PruningByAgeEitherSideOfNowAndByNumber) {
    const Date start = Date::now();
    // The wall clock is moved before each call so that the events carry these times. With an age
    // limit of seven days, eight days away is out on either side of now and six days ago stays.
    runtime.setWallClock(start.addingTimeInterval(-8 * 86400));
    adapter->logEvent("Eight.days.ago", std::nullopt, Flags{});
    runtime.setWallClock(start.addingTimeInterval(8 * 86400));
    adapter->logEvent("Eight.days.ahead", std::nullopt, Flags{});
    runtime.setWallClock(start.addingTimeInterval(-6 * 86400));
    adapter->logEvent("Six.days.ago", std::nullopt, Flags{});
    runtime.setWallClock(start);
    // Prunes against the restored time, so only the event of six days ago reaches the file.
    adapter->persistEvents();
    // The start prunes right after loading, as the write did.
    auto reloaded = started(localConfiguration());
    EXPECT_EQ(names(reloaded->queuedEvents()), std::vector<std::string>{"Six.days.ago"});

    // Exactly the age limit away counts as too old.
    std::vector<Event> edge(2);
    // 604800 seconds are seven days, exactly the limit, and the event goes; the other is a
    // millisecond younger and stays.
    edge[0].timestamp = start.addingTimeInterval(-604800);
    edge[1].timestamp = start.addingTimeInterval(-604799.999);
    Adapter::pruneEvents(edge, start, Adapter::Tuning{});
    EXPECT_EQ(edge.size(), 1u);
}

TEST_F(QuilletAnalyticsQueueTest, TheHundredthEventPrunesAndAQueueOf1100IsCutToTheNewest1000) {
    const Date start = Date::now();
    runtime.setWallClock(start.addingTimeInterval(-10 * 86400));
    for (int i = 0; i < 50; ++i) adapter->logEvent("Old", std::nullopt, Flags{});
    runtime.setWallClock(start);
    for (int i = 0; i < 49; ++i) adapter->logEvent("New", std::nullopt, Flags{});
    // 50 old and 49 new events: the old ones are past the age limit but stay, as logging prunes
    // only when the count reaches a multiple of 100.
    EXPECT_EQ(adapter->queuedEvents().size(), 99u) << "no prune before a multiple of 100";
    adapter->logEvent("Hundredth", std::nullopt, Flags{});
    // The hundredth event sets off the prune: the 50 old ones leave, and 49 new ones and this one
    // remain.
    EXPECT_EQ(adapter->queuedEvents().size(), 50u) << "the old ones went";

    // A call that queues two events can step over the multiple: the prune waits for the next.
    adapter->setEnabled(false);
    adapter->start(std::nullopt);
    for (int i = 0; i < 1100; ++i) {
        // One millisecond between events gives each its own time, so which ones are newest is
        // never in doubt.
        runtime.advance(1ms);
        adapter->logEvent("E" + std::to_string(i), std::nullopt, Flags{});
    }
    const auto events = adapter->queuedEvents();
    // Prunes at 100 to 1000 remove nothing. The one at 1100 drops the oldest hundred, E0 to E99,
    // and leaves E100 to E1099.
    ASSERT_EQ(events.size(), 1000u);
    EXPECT_EQ(events.front().name, "E100");
    EXPECT_EQ(events.back().name, "E1099");
}

TEST(QuilletAnalyticsTuning, StoredValuesThatAreNotFiniteNumbersAboveZeroCountAsNotStored) {
    sim::SimPlatform sim;
    auto& preferences = MainAppPreferences::sharedInstance();
    using Keys = AnalyticsPreferenceKeys;
    // Gives the expected fallbacks, so most checks need not repeat the default numbers.
    const QuilletAnalyticsAdapter::Tuning defaults;
    struct Case {
        double stored;
        bool kept;
    };
    const Case cases[] = {{45, true},
                          {0.5, true},
                          {0, false},
                          {-1, false},
                          {std::nan(""), false},
                          {std::numeric_limits<double>::infinity(), false},
                          {-std::numeric_limits<double>::infinity(), false}};
    for (const Case& c : cases) {
        // All five keys get the same value in each round, so every field is checked against every
        // case.
        for (auto key : {Keys::maxEventAge, Keys::initialUploadDelay, Keys::uploadInterval, Keys::minimumRetryDelay,
                         Keys::maximumRetryDelay}) {
            (void)preferences.setDouble(c.stored, key);
        }
        const auto tuning = QuilletAnalyticsAdapter::Tuning::fromPreferences(preferences);
        EXPECT_EQ(tuning.maxEventAge, c.kept ? c.stored : defaults.maxEventAge) << c.stored;
        EXPECT_EQ(tuning.initialUploadDelay, c.kept ? c.stored : defaults.initialUploadDelay) << c.stored;
        EXPECT_EQ(tuning.uploadInterval, c.kept ? c.stored : defaults.uploadInterval) << c.stored;
        EXPECT_EQ(tuning.minimumRetryDelay, c.kept ? c.stored : defaults.minimumRetryDelay) << c.stored;
        EXPECT_EQ(tuning.maximumRetryDelay, c.kept ? c.stored : defaults.maximumRetryDelay) << c.stored;
    }
    // The count is stored as an integer and has its own check in fromPreferences, so it is tested
    // apart from the doubles.
    for (std::int64_t count : {std::int64_t{-5}, std::int64_t{0}}) {
        (void)preferences.setInt(count, Keys::maxEventCount);
        EXPECT_EQ(QuilletAnalyticsAdapter::Tuning::fromPreferences(preferences).maxEventCount, 1000) << count;
    }
    (void)preferences.setInt(7, Keys::maxEventCount);
    EXPECT_EQ(QuilletAnalyticsAdapter::Tuning::fromPreferences(preferences).maxEventCount, 7);
    (void)preferences.setString("soon", Keys::uploadInterval);
    // A text that is no number counts as not stored, which leaves the default of 120 seconds.
    EXPECT_EQ(QuilletAnalyticsAdapter::Tuning::fromPreferences(preferences).uploadInterval, 120);
}

}  // namespace
}  // namespace quillet
