// The daily roll-up and its report events, over store values without the collector.
#include "telemetry/latency/latency_telemetry_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_test.h"
#include "telemetry/latency/latency_telemetry_keys.h"

namespace quillet::LatencyTelemetry {
namespace {

using Report = Keys::Report;
using Member = Keys::BucketMember;

// 2024-03-02 12:00 UTC, and whole days from there.
constexpr double kMarch2Noon = 1709380800;
// Adding multiples of this steps whole calendar days only in a zone without clock changes, such as
// the UTC set in `SetUp`.
constexpr double kDay = 86400;

// The smallest update that leaves a trace in a bucket; the tests that use it care that the bucket
// exists, not what it counts.
const BucketUpdate countOnce = [](BucketAggregate& b) { b.addCounter(1, "n"); };

// One context, one family and one bucket, so `dailyEvents` makes exactly one event from it and
// each reported day shows up once in `sent`.
DayAggregate dayWithBucket(const std::string& hash = "00000000000000aa") {
    DayAggregate day;
    ConfigContext& context = day.contexts[hash];
    context.envelope = Envelope{.chip = "M2", .ramTier = "16GB"};
    context.updateFamily(Family::cycle, "native|fresh", countOnce);
    return day;
}

// What the sink received, cut down to the two values that identify an event here.
struct Sent {
    std::string name;
    std::string day;
};

// Drives `rollUp` on hand-built stores, with a sink that notes the day of each event in the order
// of arrival.
class LatencyTelemetryRollUpTest : public sim::SimTest {
protected:
    // The cut-off key depends on the current zone, so a fixed one keeps the expected days the same
    // on any machine.
    void SetUp() override { sim.system().setTimeZone("UTC"); }

    // This member hides the free function of the same name, hence the qualified call inside. The
    // gate is a constant, and the sink reads the day back from the attributes, so `sent` reflects
    // the event's content and not the store key.
    RollUpResult rollUp(Store& store, const std::string& today, Date now, bool enabled) {
        return LatencyTelemetry::rollUp(
            store, today, now, [enabled] { return enabled; },
            [this](const std::string& name, const JSONValue::Object& attributes) {
                sent.push_back({name, *attributes.at(std::string(Report::day)).stringValue()});
            });
    }
    std::vector<std::string> sentDays() const {
        std::vector<std::string> days;
        for (const Sent& s : sent) days.push_back(s.day);
        return days;
    }
    static std::vector<std::string> keys(const Store& store) {
        std::vector<std::string> out;
        for (const auto& [key, day] : store.days) out.push_back(key);
        return out;
    }

    // Grows over several passes within a test; a test that looks at one pass alone has to clear it
    // first.
    std::vector<Sent> sent;
};

TEST_F(LatencyTelemetryRollUpTest, FinishedDaysAreReportedOldestFirstAndRemoved) {
    Store store;
    // Inserted out of order on purpose: the expected order comes from the map's keys, not from
    // insertion.
    for (const char* key : {"2024-02-27", "2024-02-25", "2024-02-26", "2024-03-02", "2024-03-05"})
        store.days[key] = dayWithBucket();
    // Indexing creates the day with no contexts. It yields no event but is still a finished day,
    // so it appears in `removedDays` and not in `sentDays()`.
    store.days["2024-02-28"];  // no bucket at all
    const RollUpResult result = rollUp(store, "2024-03-02", Date{kMarch2Noon}, true);
    EXPECT_EQ(sentDays(), (std::vector<std::string>{"2024-02-25", "2024-02-26", "2024-02-27"}));
    EXPECT_EQ(result.removedDays, (std::vector<std::string>{"2024-02-25", "2024-02-26", "2024-02-27", "2024-02-28"}));
    EXPECT_TRUE(result.isDirty);
    EXPECT_EQ(keys(store), (std::vector<std::string>{"2024-03-02", "2024-03-05"})) << "today and later stay";
    // Later days keep their contents too, not just their keys.
    EXPECT_EQ(store.days.at("2024-03-05"), dayWithBucket());

    sent.clear();
    // With nothing left before today, a second pass must send nothing and leave the dirty flag
    // unset.
    const RollUpResult again = rollUp(store, "2024-03-02", Date{kMarch2Noon}, true);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(again.removedDays.empty());
    EXPECT_FALSE(again.isDirty);
}

TEST_F(LatencyTelemetryRollUpTest, WithTheGateClosedOnlyDaysBeyondFourteenCalendarDaysGo) {
    Store store;
    for (const char* key : {"2024-03-05", "2024-03-06", "2024-03-19"}) store.days[key] = dayWithBucket();
    // 2024-03-02 plus 18 days is 2024-03-20 at noon, which puts the cut-off at 2024-03-06.
    const Date march20{kMarch2Noon + 18 * kDay};
    const RollUpResult closed = rollUp(store, "2024-03-20", march20, false);
    EXPECT_TRUE(sent.empty());
    // The 5th is before the cut-off and goes unreported. The 6th equals it and stays, because the
    // comparison is strict.
    EXPECT_EQ(closed.removedDays, (std::vector<std::string>{"2024-03-05"}));
    EXPECT_EQ(keys(store), (std::vector<std::string>{"2024-03-06", "2024-03-19"}));

    // Opened on the next pass, the days kept are reported after all.
    rollUp(store, "2024-03-20", march20, true);
    // The 5th is missing here because the age sweep dropped it while the gate was closed.
    EXPECT_EQ(sentDays(), (std::vector<std::string>{"2024-03-06", "2024-03-19"}));
    EXPECT_TRUE(store.days.empty());
}

TEST_F(LatencyTelemetryRollUpTest, TheCutOffStepsCalendarDaysAcrossADaylightSavingChange) {
    // Berlin moves to summer time on 2024-03-31. 2024-04-08 00:30 there is 2024-04-07 22:30
    // UTC; 14 calendar days back is 2024-03-25 00:30, while 14 x 86,400 s back is 2024-03-24
    // 23:30, which would keep the 24th.
    sim.system().setTimeZone("Europe/Berlin");
    Store store;
    for (const char* key : {"2024-03-24", "2024-03-25"}) store.days[key] = dayWithBucket();
    // The gate is closed, so a removal can come from the age sweep alone.
    const RollUpResult result = rollUp(store, "2024-04-08", Date{1712529000}, false);
    EXPECT_EQ(result.removedDays, (std::vector<std::string>{"2024-03-24"}));
    EXPECT_EQ(keys(store), (std::vector<std::string>{"2024-03-25"}));
}

class LatencyTelemetryReportTest : public sim::SimTest {
protected:
    void SetUp() override { sim.system().setTimeZone("UTC"); }
};

// Checks the order of the events, their names and their fixed set of attributes with two contexts
// and four families, one of them without buckets.
TEST_F(LatencyTelemetryReportTest, OneEventPerContextAndFamilyWithBuckets) {
    DayAggregate day;
    // The context with the higher hash is added first, so the expected order can't come from
    // insertion.
    ConfigContext& later = day.contexts["ffff000000000000"];
    later.envelope = Envelope{.chip = "M3", .ramTier = "8GB"};
    later.updateFamily(Family::generation, "all", countOnce);
    ConfigContext& first = day.contexts["0000ffff00000000"];
    first.envelope = Envelope{.chip = "M2", .ramTier = "16GB", .adapter = "style"};
    first.updateFamily(Family::acceptance, "native|word", countOnce);
    first.updateFamily(Family::cycle, "native|fresh", countOnce);
    // Indexing creates the family with an empty bucket map, which `dailyEvents` skips.
    first.families[Family::reuse];  // no bucket: no event

    const std::vector<DailyEvent> events = dailyEvents("2024-03-01", day, Date{kMarch2Noon});
    struct Expected {
        std::string_view name;
        std::string hash;
        std::string family;
    };
    // The third column is the family's raw code: cycle is `a`, generation `b` and acceptance `h`.
    // Within the first context that puts cycle before acceptance, although acceptance was added
    // first.
    const std::vector<Expected> expected = {
        {Keys::dailyEvent, "0000ffff00000000", "a"},
        {Keys::acceptanceDailyEvent, "0000ffff00000000", "h"},
        {Keys::dailyEvent, "ffff000000000000", "b"},
    };
    // Asserted, not just expected, because the loop below indexes `expected` by the position in
    // `events`.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const JSONValue::Object& a = events[i].attributes;
        EXPECT_EQ(events[i].name, expected[i].name) << i;
        // One for each `put` in `dailyEvents`. Since `emplace` ignores a name already present,
        // nine also proves that the names differ.
        EXPECT_EQ(a.size(), 9u);
        EXPECT_EQ(a.at(std::string(Report::configHash)), JSONValue(expected[i].hash)) << i;
        EXPECT_EQ(a.at(std::string(Report::family)), JSONValue(expected[i].family)) << i;
        EXPECT_EQ(a.at(std::string(Report::day)), JSONValue("2024-03-01"));
        EXPECT_EQ(a.at(std::string(Report::version)), JSONValue(1));
        EXPECT_EQ(a.at(std::string(Report::schema)), JSONValue(1));
        EXPECT_EQ(a.at(std::string(Report::overflow)), JSONValue(0)) << "sent even when 0";
        EXPECT_EQ(a.at(std::string(Report::zoneOffsetMinutes)), JSONValue(0));
    }
    EXPECT_EQ(events[0].attributes.at(std::string(Report::envelope)), JSONValue(first.envelope.reportObject()));
    // The adapter is set in the first context and unset in the other, so its member must show up
    // in one envelope and be absent from the other.
    EXPECT_TRUE(events[0].attributes.at(std::string(Report::envelope)).objectValue()->contains("ad"));
    EXPECT_FALSE(events[2].attributes.at(std::string(Report::envelope)).objectValue()->contains("ad"));
    EXPECT_NE(Keys::acceptanceDailyEvent, Keys::dailyEvent);
}

TEST_F(LatencyTelemetryReportTest, BucketsAreSentInKeyOrderWithTheirBinsAsStored) {
    DayAggregate day;
    // Filled directly, not through `updateFamily`, so the test controls the exact stored values.
    FamilyAggregate& family = day.contexts["0"].families[Family::cycle];
    // The scale and the total of 4 have no counterpart in the expected JSON; just the bins are
    // sent, and the negative index becomes the name "-1".
    family.buckets["native|fresh"].histograms["k2d"] =
        Histogram{.scale = HistogramScale::milliseconds, .bins = {{-1, 3}, {7, 1}}, .totalCount = 4};
    family.buckets["native|fresh"].sums["s"] = 5;
    family.buckets["__overflow"].counters["n"] = 2;
    // Two buckets without contents, sent as a key alone. They also pin the byte order of keys:
    // capitals, then the underscore, then small letters.
    family.buckets["zz"];
    family.buckets["AA"];
    // Reported from this field as it stands, not worked out from the `__overflow` bucket.
    family.bucketOverflowCount = 2;

    const std::vector<DailyEvent> events = dailyEvents("2024-03-01", day, Date{kMarch2Noon});
    ASSERT_EQ(events.size(), 1u);
    const JSONValue& buckets = events[0].attributes.at(std::string(Report::buckets));
    const JSONValue expected = JSONValue::array({
        JSONValue::object({{std::string(Member::key), "AA"}}),
        JSONValue::object(
            {{std::string(Member::key), "__overflow"}, {std::string(Member::counters), JSONValue::object({{"n", 2}})}}),
        JSONValue::object(
            {{std::string(Member::key), "native|fresh"},
             {std::string(Member::histograms), JSONValue::object({{"k2d", JSONValue::object({{"-1", 3}, {"7", 1}})}})},
             {std::string(Member::sums), JSONValue::object({{"s", 5}})}}),
        JSONValue::object({{std::string(Member::key), "zz"}}),
    });
    // Arrays compare element by element, so a change in bucket order fails here as well.
    EXPECT_EQ(buckets, expected) << buckets.debugDescription();
    EXPECT_EQ(events[0].attributes.at(std::string(Report::overflow)), JSONValue(2));
}

TEST_F(LatencyTelemetryReportTest, TheZoneOffsetInWholeMinutes) {
    struct Case {
        const char* zone;
        std::int64_t minutes;
    };
    // Zones off the full hour show that minutes are sent, with their sign: three and a half hours
    // behind is -12,600 s / 60 = -210, and 5 h 45 min ahead is 20,700 s / 60 = 345.
    for (const Case& c : {Case{"America/St_Johns", -210}, Case{"Asia/Kathmandu", 345}, Case{"UTC", 0}}) {
        sim.system().setTimeZone(c.zone);
        // 2024-01-15 12:00 UTC: no summer time in Newfoundland.
        const std::vector<DailyEvent> events = dailyEvents("2024-01-14", dayWithBucket(), Date{1705320000});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].attributes.at(std::string(Report::zoneOffsetMinutes)), JSONValue(c.minutes)) << c.zone;
    }
}

}  // namespace
}  // namespace quillet::LatencyTelemetry
