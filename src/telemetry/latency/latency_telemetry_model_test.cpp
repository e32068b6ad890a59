// The latency store's model: binning, the update operations, the bucket cap, saturation and the
// JSON form with its lenient and its strict readings.
#include "telemetry/latency/latency_telemetry_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/json/coding_error.h"

namespace quillet::LatencyTelemetry {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The values sit in pairs around the edges: 0.999 and 1 for the lowest bin, 32767 and 32768 for
// the top one in milliseconds, 4095 and 4096 for counts. The same 100 shows the two factors: log2
// is about 6.64, giving 19.9 and bin 19 in milliseconds, but 13.3 and bin 13 for counts.
TEST(LatencyTelemetryModelTest, BinsOfBothScales) {
    struct Case {
        HistogramScale scale;
        double value;
        int bin;
    };
    const double nan = std::nan("");
    // Each element names its type because a range-for over a braced list must deduce a single
    // element type.
    for (const Case& c : {
             Case{HistogramScale::milliseconds, 0.5, -1},
             Case{HistogramScale::milliseconds, 0.999, -1},
             Case{HistogramScale::milliseconds, 0, -1},
             Case{HistogramScale::milliseconds, -3, -1},
             Case{HistogramScale::milliseconds, nan, -1},
             Case{HistogramScale::milliseconds, 1, 0},
             Case{HistogramScale::milliseconds, 1.5, 1},
             Case{HistogramScale::milliseconds, 2, 3},
             Case{HistogramScale::milliseconds, 10, 9},
             Case{HistogramScale::milliseconds, 100, 19},
             Case{HistogramScale::milliseconds, 1000, 29},
             Case{HistogramScale::milliseconds, 32767, 44},
             Case{HistogramScale::milliseconds, 32768, 45},
             Case{HistogramScale::milliseconds, 1e300, 45},
             Case{HistogramScale::milliseconds, kInf, 45},
             Case{HistogramScale::count, 0, -1},
             Case{HistogramScale::count, nan, -1},
             Case{HistogramScale::count, 1, 0},
             Case{HistogramScale::count, 2, 2},
             Case{HistogramScale::count, 3, 3},
             Case{HistogramScale::count, 5, 4},
             Case{HistogramScale::count, 100, 13},
             Case{HistogramScale::count, 4095, 23},
             Case{HistogramScale::count, 4096, 24},
             Case{HistogramScale::count, kInf, 24},
         }) {
        // The streamed scale and value tell the cases apart, since every failure in this loop
        // reports the same source line.
        EXPECT_EQ(bin(c.scale, c.value), c.bin) << rawValue(c.scale) << " " << c.value;
    }
}

TEST(LatencyTelemetryModelTest, RecordingCountsEveryValueAndAHistogramKeepsItsScale) {
    BucketAggregate bucket;
    bucket.recordMilliseconds(std::nan(""), "h");
    bucket.recordMilliseconds(2, "h");
    // A count into the millisecond histogram is binned in milliseconds: 2 ms is bin 3, a
    // count of 2 would be bin 2.
    bucket.recordCount(2, "h");
    // The reverse order: the count comes first and fixes the scale, so the later 2 ms also goes to
    // bin 2 instead of bin 3.
    bucket.recordCount(2, "n");
    bucket.recordMilliseconds(2, "n");
    const Histogram& ms = bucket.histograms.at("h");
    EXPECT_EQ(ms.scale, HistogramScale::milliseconds);
    EXPECT_EQ(ms.bins, (std::map<std::int64_t, std::int64_t>{{-1, 1}, {3, 2}}));
    // The NaN is part of the total: one value in bin -1 and two in bin 3.
    EXPECT_EQ(ms.totalCount, 3);
    const Histogram& n = bucket.histograms.at("n");
    EXPECT_EQ(n.scale, HistogramScale::count);
    EXPECT_EQ(n.bins, (std::map<std::int64_t, std::int64_t>{{2, 2}}));
}

TEST(LatencyTelemetryModelTest, FiguresStopAtTheLargestValue) {
    BucketAggregate bucket;
    bucket.sums["s"] = kMax - 1;
    bucket.counters["c"] = kMax;
    // Adding 5 to kMax - 1 stops at kMax and the excess is forgotten, so the later -3 starts from
    // kMax and gives kMax - 3, not kMax + 1.
    bucket.addSum(5, "s");
    bucket.addCounter(1, "c");
    bucket.addSum(-3, "s");
    EXPECT_EQ(bucket.sums["s"], kMax - 3);
    EXPECT_EQ(bucket.counters["c"], kMax);
    // The name is new, so the first addition is 0 plus the minimum, which fits exactly; only the
    // following -1 has to be held at the limit.
    bucket.addSum(std::numeric_limits<std::int64_t>::min(), "low");
    bucket.addSum(-1, "low");
    EXPECT_EQ(bucket.sums["low"], std::numeric_limits<std::int64_t>::min());

    // The bin and the total both start full because record adds to each separately; a value of 1
    // falls into bin 0, the one prepared here.
    Histogram histogram{.scale = HistogramScale::count, .bins = {{0, kMax}}, .totalCount = kMax};
    histogram.record(1);
    EXPECT_EQ(histogram.bins[0], kMax);
    EXPECT_EQ(histogram.totalCount, kMax);
}

TEST(LatencyTelemetryModelTest, TheBucketCapRedirectsNewKeysToTheOverflowBucket) {
    FamilyAggregate family;
    const BucketUpdate one = [](BucketAggregate& b) { b.addCounter(1, "n"); };
    // Exactly fills the family: the size is compared before inserting, so the 256th key still sees
    // 255 buckets and gets its own.
    for (int i = 0; i < 256; ++i) family.updateBucket("k" + std::to_string(i), one);
    EXPECT_EQ(family.bucketOverflowCount, 0);
    family.updateBucket("new1", one);
    family.updateBucket("new2", one);
    // k7 exists, so it is found before the cap is considered and the overflow count stays at 2.
    family.updateBucket("k7", one);
    EXPECT_EQ(family.bucketOverflowCount, 2) << "redirected updates, not distinct keys";
    // The 256 ordinary buckets plus the overflow bucket, which new1 created and new2 reused.
    EXPECT_EQ(family.buckets.size(), 257u);
    EXPECT_EQ(family.buckets.at("__overflow").counters.at("n"), 2);
    EXPECT_EQ(family.buckets.at("k7").counters.at("n"), 2) << "an existing key is still reached";
    EXPECT_FALSE(family.buckets.contains("new1"));
    // The overflow bucket itself is no new key once it exists.
    family.updateBucket("__overflow", one);
    EXPECT_EQ(family.bucketOverflowCount, 2);
}

// Both sides of each limit are covered, 15 and 16, then 255 and 256. The 3 tokens with a cold
// rebuild show that the kind of reuse outweighs a small size.
TEST(LatencyTelemetryModelTest, AFreshDecodeByItsPromptLoad) {
    struct Case {
        std::int64_t tokens;
        ReuseKind reuse;
        CycleOutcome outcome;
    };
    for (const Case& c : {
             Case{15, ReuseKind::lcpAppend, CycleOutcome::displayedFresh},
             Case{0, ReuseKind::fullyCached, CycleOutcome::displayedFresh},
             Case{16, ReuseKind::lcpAppend, CycleOutcome::displayedFreshMedium},
             Case{255, ReuseKind::regrouped, CycleOutcome::displayedFreshMedium},
             Case{256, ReuseKind::lcpAppend, CycleOutcome::displayedFreshLoad},
             Case{3, ReuseKind::coldRebuild, CycleOutcome::displayedFreshLoad},
         }) {
        EXPECT_EQ(forFreshDecode(c.tokens, c.reuse), c.outcome) << c.tokens;
    }
}

TEST(LatencyTelemetryModelTest, CodesOfTheEnumerations) {
    std::string families;
    for (const Family family : allFamilies) {
        families += rawValue(family);
        EXPECT_EQ(familyFromRaw(rawValue(family)), family);
    }
    // The joined string pins the order of allFamilies as well as the codes, which a round trip of
    // each family alone would not notice.
    EXPECT_EQ(families, "abcdefgh");
    // "i" is one past the last code and "A" differs only in case; the match must be exact.
    EXPECT_FALSE(familyFromRaw("i"));
    EXPECT_FALSE(familyFromRaw("A"));
    EXPECT_EQ(rawValue(ReuseKind::regrouped), "splice");
    EXPECT_EQ(rawValue(ExtractionPath::terminalLastPage), "termPage");
    EXPECT_EQ(rawValue(ExtractionPath::stringForRange), "strRange");
    EXPECT_EQ(scaleFromRaw("ms"), HistogramScale::milliseconds);
    EXPECT_EQ(scaleFromRaw("n"), HistogramScale::count);
    EXPECT_FALSE(scaleFromRaw("s"));
}

// Several tests build on these figures, and the one for faulty stores replaces exact fragments of
// the serialized text, such as the sum 7 and the counter 2. Changing a value here means changing
// those fragments too.
Store sampleStore() {
    Store store;
    ConfigContext& context = store.days["2024-03-01"].contexts["0123456789abcdef"];
    context.envelope = Envelope{.chip = "M2 pro", .ramTier = "16GB", .model = "m", .modelFamily = "f"};
    context.envelope.flags = {{"x", true}};
    context.updateFamily(Family::cycle, "native|fresh", [](BucketAggregate& b) {
        // Below 1, so it goes to bin -1; the 12 ms go to bin 10, as log2 of 12 is about 3.58 and
        // times 3 gives 10.75.
        b.recordMilliseconds(0.5, "k2d");
        b.recordMilliseconds(12, "k2d");
        b.recordCount(300, "tokens");
        b.addSum(7, "s");
        b.addCounter(2, "c");
    });
    context.updateFamily(Family::reuse, "all", [](BucketAggregate& b) { b.addCounter(1, "c"); });
    // The bare subscript creates a day without contexts, so the tests also show that an empty day
    // is kept.
    store.days["2024-03-02"];
    return store;
}

TEST(LatencyTelemetryModelTest, TheStoreRoundTripsThroughItsJSON) {
    const Store store = sampleStore();
    const std::string text = store.serialized();
    // Equality covers totalCount, which the text does not contain, so this also proves that the
    // total is rebuilt from the bins.
    EXPECT_EQ(Store::parse(text), store);
    EXPECT_EQ(Store().serialized(), R"({"days":{}})");
    // The spacing checks hold only while no string in the sample contains a colon or comma
    // followed by a space, or a line break.
    EXPECT_EQ(text.find(": "), std::string::npos) << "compact: " << text;
    EXPECT_EQ(text.find(", "), std::string::npos) << "compact: " << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact: " << text;
    EXPECT_EQ(text.find("totalCount"), std::string::npos);

    // Families are an array alternating the code and the aggregate.
    const JSONValue json = JSONValue::parse(text);
    // These references point into `json`, so the parsed value has to stay a named variable for the
    // rest of the test.
    const JSONValue& context =
        json.objectValue()->at("days").objectValue()->at("2024-03-01").objectValue()->at("contexts");
    const JSONValue::Array& families =
        *context.objectValue()->at("0123456789abcdef").objectValue()->at("families").arrayValue();
    // ASSERT stops the test here, as the lines below would index past the end of a shorter array.
    // Two families make four elements.
    ASSERT_EQ(families.size(), 4u);
    EXPECT_EQ(families[0], JSONValue("a"));
    EXPECT_EQ(families[2], JSONValue("c"));
    EXPECT_TRUE(families[1].objectValue());
    EXPECT_TRUE(families[3].objectValue());
}

TEST(LatencyTelemetryModelTest, AContextJSONCannotHoldIsLeftOutAndTheRestIsWritten) {
    Store store = sampleStore();
    // Put into the same day as the good context, so the test shows that a neighbour within one day
    // survives too.
    ConfigContext& unwritable = store.days["2024-03-01"].contexts["0"];
    unwritable.envelope.enhanceWeight = std::numeric_limits<double>::infinity();
    unwritable.updateFamily(Family::cycle, "x", [](BucketAggregate& b) { b.addCounter(1, "c"); });
    std::size_t leftOut = 0;
    const Store written = Store::parse(store.serialized(&leftOut));
    EXPECT_EQ(leftOut, 1u);
    // Comparing with a fresh sample shows that only the context with the infinite weight is gone,
    // its cycle figures included.
    EXPECT_EQ(written, sampleStore());
}

TEST(LatencyTelemetryModelTest, MergingAddsTheFiguresOfTheSameContextAndTakesOverTheRest) {
    Store earlier = sampleStore();
    earlier.days["2024-02-28"].contexts["aa"].updateFamily(Family::preload, "all",
                                                           [](BucketAggregate& b) { b.addCounter(4, "c"); });
    Store later;
    ConfigContext& same = later.days["2024-03-01"].contexts["0123456789abcdef"];
    // The envelope differs on purpose while the hash is the same, to show which side's envelope is
    // kept.
    same.envelope = Envelope{.chip = "other", .ramTier = ""};
    same.updateFamily(Family::cycle, "native|fresh", [](BucketAggregate& b) {
        b.recordMilliseconds(12, "k2d");
        b.addSum(3, "s");
        b.addCounter(std::numeric_limits<std::int64_t>::max(), "c");
    });
    later.merge(earlier);
    // The shared day, the one only `earlier` has figures for, and the empty day of the sample.
    EXPECT_EQ(later.days.size(), 3u);
    EXPECT_EQ(later.days.at("2024-02-28"), earlier.days.at("2024-02-28"));
    const ConfigContext& merged = later.days.at("2024-03-01").contexts.at("0123456789abcdef");
    EXPECT_EQ(merged.envelope.chip, "other") << "a context keeps its own envelope";
    const BucketAggregate& bucket = merged.families.at(Family::cycle).buckets.at("native|fresh");
    // 3 from the later store plus 7 from the sample. The counter on the next line starts at the
    // maximum, so adding the sample's 2 leaves it there.
    EXPECT_EQ(bucket.sums.at("s"), 10);
    EXPECT_EQ(bucket.counters.at("c"), std::numeric_limits<std::int64_t>::max());
    // One 12 ms record of its own plus the sample's two, 0.5 and 12 ms.
    EXPECT_EQ(bucket.histograms.at("k2d").totalCount, 3);
    EXPECT_EQ(bucket.histograms.at("tokens"), earlier.days.at("2024-03-01")
                                                  .contexts.at("0123456789abcdef")
                                                  .families.at(Family::cycle)
                                                  .buckets.at("native|fresh")
                                                  .histograms.at("tokens"));
    EXPECT_TRUE(merged.families.contains(Family::reuse));
}

TEST(LatencyTelemetryModelTest, BinKeysAreReadLeniently) {
    const Histogram histogram = histogramFromJSON(
        JSONValue::parse(R"({"scale":"ms","bins":{"7":2,"+8":1,"-1":3,"x":5,"":4,"9x":1,"99999999999999999999":1}})"));
    // "+8" is read as 8. "x", the empty key, "9x" and the twenty-digit key, which exceeds 64 bits,
    // are dropped with their counts, so the total is 2 + 1 + 3 = 6.
    EXPECT_EQ(histogram.bins, (std::map<std::int64_t, std::int64_t>{{-1, 3}, {7, 2}, {8, 1}}));
    EXPECT_EQ(histogram.totalCount, 6);
    EXPECT_EQ(histogram.scale, HistogramScale::milliseconds);
}

TEST(LatencyTelemetryModelTest, AnyOtherFaultFailsTheWholeRead) {
    const std::string good = sampleStore().serialized();
    // Swaps only the first occurrence, so each case differs from a good store in one place. The
    // EXPECT_NE names a fragment that no longer occurs in the sample; without a match, replace
    // itself throws std::out_of_range.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // The fragments depend on compact text with sorted keys: "bucketOverflowCount" comes before
    // "buckets", hence its trailing comma. The two large counters are 2^64 and 2^63, the latter
    // just one above the signed maximum. The odd list has five elements instead of four, so it
    // fails on its size before any pair is read.
    for (const Case& c : {
             Case{"unknown scale", replaced(R"("scale":"ms")", R"("scale":"s")")},
             Case{"unknown family", replaced(R"(["a",)", R"(["z",)")},
             Case{"missing overflow count", replaced(R"("bucketOverflowCount":0,)", "")},
             Case{"missing sums", replaced(R"("sums":{"s":7})", R"("sumz":{})")},
             Case{"counter beyond 64 bits", replaced(R"("c":2)", R"("c":18446744073709551616)")},
             Case{"counter beyond the signed range", replaced(R"("c":2)", R"("c":9223372036854775808)")},
             Case{"counter not whole", replaced(R"("c":2)", R"("c":2.5)")},
             Case{"odd family list", replaced(R"(["a",)", R"(["a","c",)")},
             Case{"missing envelope field", replaced(R"("c":"M2 pro",)", "")},
             Case{"missing days", std::string(R"({"dayz":{}})")},
             Case{"not JSON", good.substr(0, good.size() / 2)},
             Case{"nested beyond the bound", std::string(600, '[') + std::string(600, ']')},
         }) {
        // The exception type matters: a fault that surfaced as any other exception would fail the
        // case.
        EXPECT_THROW(Store::parse(c.text), DecodingError) << c.what;
    }
}

}  // namespace
}  // namespace quillet::LatencyTelemetry
