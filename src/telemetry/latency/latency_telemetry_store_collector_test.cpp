// The process's latency collector on the manual runtime: the gate and the envelope, the
// delayed save and its retries, the sealed file and its unreadable forms, the day key, the
// maintenance passes across days and sleep, the model-load event and the flush at quit.
#include "telemetry/latency/latency_telemetry_store_collector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_test_support.h"
#include "completion/manager/keyboard_test_support.h"
#include "foundation/codecs/sealed_data.h"
#include "platform/appkit/ns_application.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/preferences_holder.h"
#include "telemetry/latency/latency_telemetry_keys.h"
#include "telemetry/latency/latency_telemetry_store_key.h"
#include "telemetry/latency/model_load_record.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using namespace LatencyTelemetry;
using Collector = LatencyTelemetryStoreCollector;

// 2025-01-06 10:00 in Berlin, where the manual runtime's wall clock starts.
constexpr double kStart = ManualRuntime::kInitialSecondsSince1970;
constexpr double kDay = 86400;

// Each key is 32 bytes, an AES-256 length. The two differ, so a file sealed under one must fail to
// open under the other.
const Bytes kKey(32, 0x42);
const Bytes kOtherKey(32, 0x17);

// A copy of what the event sink received, kept so that a test can look at it after the collector
// has moved on.
struct SentEvent {
    std::string name;
    JSONValue::Object attributes;
};

// Runs a real collector against a temporary file, with the gate, the sink and the key source
// supplied by the test. The lambdas handed to the collector hold the fixture by pointer, so a
// collector must not outlive its test; the tests keep theirs in locals for that reason.
class LatencyTelemetryCollectorStoreTest : public sim::SimTest {
protected:
    // The zone is set before a collector exists because day keys are formatted in local time: with
    // Berlin, the starting clock falls on 2025-01-06. The folder is made here because a save into
    // a missing folder fails.
    void SetUp() override {
        sim.system().setTimeZone("Europe/Berlin");
        folder = sim.home() / "telemetry";
        std::filesystem::create_directories(folder);
        file = folder / std::string(Keys::storeFileName);
    }

    // The key is captured by value, so this source gives the same answer for the collector's whole
    // life. A test whose key turns up later has to build its own source. The path is copied too,
    // so a change to file must come before this call.
    std::shared_ptr<Collector> make(bool maintenance = false, std::optional<Bytes> key = kKey) {
        auto collector = Collector::make(
            file, maintenance, [this] { return gateOpen; },
            [this](const std::string& name, const JSONValue::Object& attributes) {
                sent.push_back({name, attributes});
            },
            [this, key] {
                ++keyLookups;
                return key;
            });
        return collector;
    }
    // Calls with the same chip give equal envelopes and so the same configuration hash; another
    // chip stands for a changed configuration.
    static Envelope envelope(std::string chip = "M2 pro") {
        return Envelope{.chip = std::move(chip), .ramTier = "16GB"};
    }
    // Only queues the sample: it reaches the store once the collector's executor runs. The parts
    // are joined with a bar, so the default bucket is found later as "native|fresh", and each call
    // adds 1 to its counter "n".
    static void recordOne(Collector& collector, const std::string& bucket = "fresh") {
        collector.record(Family::cycle, {"native", bucket}, [](BucketAggregate& b) { b.addCounter(1, "n"); });
    }
    // Reads the disk without going through the collector, so it shows what a save really wrote. No
    // file and a file that does not open with the key both give none; text that opens but does not
    // parse throws and fails the test.
    std::optional<Store> fileStore(const Bytes& key = kKey) const {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        const Bytes sealed{std::istreambuf_iterator<char>(in), {}};
        const auto opened = aesOpen(key, sealed);
        if (!opened) return std::nullopt;
        return Store::parse(std::string(opened->begin(), opened->end()));
    }
    // Replaces whatever the file held. The sealed result is used without a check, so the key must
    // have a valid AES length.
    void writeSealed(const std::string& text, const Bytes& key) const {
        const auto sealed = aesSeal(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(sealed->data()), static_cast<std::streamsize>(sealed->size()));
    }
    // Sums the counter over all configurations of the day, so a sample is found whichever envelope
    // it was filed under. The day itself must exist, or at() throws; a context without the family
    // or the bucket adds nothing.
    static std::int64_t counter(const Store& store, const std::string& day, const std::string& bucket) {
        const DayAggregate& d = store.days.at(day);
        std::int64_t total = 0;
        for (const auto& [hash, context] : d.contexts) {
            const auto family = context.families.find(Family::cycle);
            if (family == context.families.end()) continue;
            const auto found = family->second.buckets.find(bucket);
            if (found != family->second.buckets.end()) total += found->second.counters.at("n");
        }
        return total;
    }

    // Read through the fixture each time the gate is asked, so a test can close it after the
    // collector is made.
    bool gateOpen = true;
    int keyLookups = 0;
    // Model-load events and daily reports both land here, in the order they were sent.
    std::vector<SentEvent> sent;
    std::filesystem::path folder;
    std::filesystem::path file;
};

// A sample that meets a closed gate or no envelope is dropped, not held back: after three records,
// only the last one is counted. Dropping also leaves the store clean and schedules no save.
TEST_F(LatencyTelemetryCollectorStoreTest, NothingIsRecordedBeforeAnEnvelopeOrWithTheGateClosed) {
    const auto collector = make();
    recordOne(*collector);
    runtime.runUntilIdle();
    EXPECT_TRUE(collector->storeSnapshot().days.empty());
    EXPECT_FALSE(collector->isDirty());

    collector->updateEnvelope(envelope());
    gateOpen = false;
    recordOne(*collector);
    // Two minutes is well past the 60 s save delay, so the absent file shows that no save was
    // scheduled.
    runtime.advance(2min);
    EXPECT_TRUE(collector->storeSnapshot().days.empty());
    EXPECT_FALSE(collector->isDirty());
    EXPECT_FALSE(std::filesystem::exists(file));

    gateOpen = true;
    recordOne(*collector);
    runtime.runUntilIdle();
    EXPECT_EQ(counter(collector->storeSnapshot(), "2025-01-06", "native|fresh"), 1);
    EXPECT_TRUE(collector->isDirty());
}

// Contexts are keyed by the hash of the envelope. Setting an equal envelope again therefore
// continues the same context, which ends with a count of 2, and only the changed chip opens a
// second one.
TEST_F(LatencyTelemetryCollectorStoreTest, AnotherEnvelopeFilesLaterSamplesUnderANewContext) {
    const auto collector = make();
    // A record reads the configuration when it runs on the collector's executor.
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    runtime.runUntilIdle();
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    runtime.runUntilIdle();
    collector->updateEnvelope(envelope("M3"));
    recordOne(*collector);
    runtime.runUntilIdle();
    const Store store = collector->storeSnapshot();
    const DayAggregate& day = store.days.at("2025-01-06");
    ASSERT_EQ(day.contexts.size(), 2u);
    EXPECT_EQ(day.contexts.at(configHash(envelope())).envelope, envelope());
    EXPECT_EQ(
        day.contexts.at(configHash(envelope())).families.at(Family::cycle).buckets.at("native|fresh").counters.at("n"),
        2);
    EXPECT_EQ(day.contexts.at(configHash(envelope("M3"))).envelope, envelope("M3"));
}

// The first change starts the minute and later ones join it. The record at 10 s finds a save
// already scheduled and does not push it back, so the file is still absent at 59 s and appears at
// 60 s with both samples.
TEST_F(LatencyTelemetryCollectorStoreTest, TwoRecordsTenSecondsApartGiveOneWriteAMinuteAfterTheFirst) {
    const auto collector = make();
    collector->updateEnvelope(envelope());
    recordOne(*collector, "a");
    runtime.advance(10s);
    recordOne(*collector, "b");
    runtime.advance(49s);
    EXPECT_FALSE(std::filesystem::exists(file));
    runtime.advance(1s);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::optional<Store> written = fileStore();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, collector->storeSnapshot());
    EXPECT_FALSE(collector->isDirty());
    // No second write: the file stays as it is until the next change.
    std::filesystem::remove(file);
    runtime.advance(5min);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A failed save leaves the store dirty and schedules the next attempt itself. The attempts at 60 s
// and 120 s fail and the one at 180 s succeeds, with both samples still in memory to be written.
TEST_F(LatencyTelemetryCollectorStoreTest, AFailedSaveIsLoggedAndRetriedEveryMinuteKeepingEverything) {
    testing_support::LogLines log{LogLevel::info};
    // Changed before the collector is made, which copies the path. The parent folder does not
    // exist, so the write fails with a system error, and such an error is logged at each attempt,
    // unlike a missing key.
    file = folder / "missing" / "store.bin";
    const auto collector = make();
    collector->updateEnvelope(envelope());
    recordOne(*collector, "a");
    runtime.advance(60s);
    EXPECT_EQ(log.containing("Failed to save latency telemetry: ").size(), 1u);
    // A retry is already scheduled by now, so this record adds no save of its own: the log gains
    // one line in the next minute, not two.
    recordOne(*collector, "b");
    runtime.advance(60s);
    EXPECT_EQ(log.containing("Failed to save latency telemetry: ").size(), 2u);
    std::filesystem::create_directories(file.parent_path());
    runtime.advance(60s);
    EXPECT_EQ(log.containing("Failed to save latency telemetry: ").size(), 2u);
    const std::optional<Store> written = fileStore();
    ASSERT_TRUE(written);
    EXPECT_EQ(counter(*written, "2025-01-06", "native|a"), 1);
    EXPECT_EQ(counter(*written, "2025-01-06", "native|b"), 1);
    // The key is the byte 0x42 repeated, so a hex dump of it in a message would contain "42".
    for (const std::string& line : log.containing("Failed to save latency telemetry: ")) {
        EXPECT_EQ(line.find("42"), std::string::npos) << "no key bytes: " << line;
    }
}

// An existing file that no key can open is marked unread at the load, and each save then stops
// before it writes. The store stays dirty, so nothing recorded is given up.
TEST_F(LatencyTelemetryCollectorStoreTest, WithoutAKeyLoadingIsEmptyAndSavingFailsAsEncryption) {
    testing_support::LogLines log{LogLevel::info};
    writeSealed(R"({"days":{}})", kKey);
    const auto collector = make(false, std::nullopt);
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    runtime.advance(60s);
    const std::vector<std::string> lines = log.containing("Failed to save latency telemetry: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("encryptionFailed"), std::string::npos) << lines[0];
    EXPECT_TRUE(collector->isDirty());
    // Tried every minute, said once: the missing key is reported elsewhere.
    runtime.advance(5min);
    // Five more attempts have failed alike by now. The flag that silences the repeats is cleared
    // by a successful save, so a later loss of the key would be logged again.
    EXPECT_EQ(log.containing("Failed to save latency telemetry: ").size(), 1u);
    EXPECT_TRUE(collector->isDirty());
}

// A weight no JSON can hold (a hand-edited setting) makes its own context unwritable, never
// the store: the other configurations of the day are saved on time and at the quit.
TEST_F(LatencyTelemetryCollectorStoreTest, AContextThatCannotBeEncodedStopsNoSaveOfTheOthers) {
    // The log is captured because leaving a context out is not a failed save: it is logged with
    // other words, and the checks below expect no failure line.
    testing_support::LogLines log{LogLevel::info};
    const auto collector = make(true);
    collector->updateEnvelope(envelope());
    recordOne(*collector, "good");
    // A record reads the configuration when it runs on the collector's executor.
    runtime.runUntilIdle();
    Envelope unwritable = envelope("M3");
    // JSON has no number for infinity. The serialization leaves this context out and counts it,
    // while the store in memory keeps it.
    unwritable.enhanceWeight = std::numeric_limits<double>::infinity();
    collector->updateEnvelope(unwritable);
    recordOne(*collector, "unwritable");
    // With maintenance on, the first pass saves at 15 s. The delayed save at 60 s then finds
    // nothing unsaved and returns, so the file read below is the one the pass wrote.
    runtime.advance(60s);
    std::optional<Store> written = fileStore();
    ASSERT_TRUE(written);
    EXPECT_EQ(counter(*written, "2025-01-06", "native|good"), 1);
    EXPECT_EQ(written->days.at("2025-01-06").contexts.size(), 1u);
    EXPECT_TRUE(log.containing("Failed to save latency telemetry: ").empty());

    runtime.runUntilIdle();
    collector->updateEnvelope(envelope());
    // Makes the store dirty again, without which the flush would have nothing to write. The record
    // is still queued when the notification is posted and runs ahead of the save on the serial
    // executor.
    recordOne(*collector, "later");
    NSNotificationCenter::defaultCenter().post(NSApplicationWillTerminateNotification);
    written = fileStore();
    ASSERT_TRUE(written);
    EXPECT_EQ(counter(*written, "2025-01-06", "native|later"), 1) << "the quit's flush";
}

// The secret store may answer only after the load: the file that could not be read then is
// read and merged before anything replaces it, and never replaced while no key answers.
TEST_F(LatencyTelemetryCollectorStoreTest, AFileLeftUnreadForLackOfAKeyIsMergedBeforeTheFirstSave) {
    // Builds the file of an earlier run: 3 samples on a finished day and 2 today, under the hash
    // the collector will use itself, so that the merge has to add to a bucket and not merely place
    // two side by side.
    Store earlier;
    earlier.days["2025-01-05"].contexts[configHash(envelope())] = ConfigContext{.envelope = envelope(), .families = {}};
    earlier.days["2025-01-05"].contexts[configHash(envelope())].updateFamily(
        Family::cycle, "native|fresh", [](BucketAggregate& b) { b.addCounter(3, "n"); });
    earlier.days["2025-01-06"].contexts[configHash(envelope())].envelope = envelope();
    earlier.days["2025-01-06"].contexts[configHash(envelope())].updateFamily(
        Family::cycle, "native|fresh", [](BucketAggregate& b) { b.addCounter(2, "n"); });
    writeSealed(earlier.serialized(), kKey);

    // Captured by reference, so assigning it later acts as a secret store that begins to answer.
    // It is declared before the collector and so outlives it.
    std::optional<Bytes> answer;
    const auto collector = Collector::make(
        file, false, [] { return true; }, [](const std::string&, const JSONValue::Object&) {},
        [&answer] { return answer; });
    EXPECT_TRUE(collector->storeSnapshot().days.empty()) << "no key at the load";
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    runtime.advance(60s);
    // The failed save must leave the old content whole: writing now would replace both earlier
    // days with the single new sample.
    EXPECT_EQ(fileStore(), earlier) << "no key, no write over the unread file";

    answer = kKey;
    // The retry at 120 s finds the key, reads the file left unread, merges what was recorded since
    // into it and only then writes. Today becomes 2 + 1 = 3, and the finished day keeps its 3
    // because this collector runs no maintenance that would report and remove it.
    runtime.advance(60s);
    const std::optional<Store> written = fileStore();
    ASSERT_TRUE(written);
    EXPECT_EQ(counter(*written, "2025-01-05", "native|fresh"), 3) << "the finished day survives";
    EXPECT_EQ(counter(*written, "2025-01-06", "native|fresh"), 3) << "today's counts add up";
    EXPECT_EQ(*written, collector->storeSnapshot());
}

// A file that cannot be used must not block telemetry: with a key at hand it counts as an empty
// store and the next save replaces it. That differs from a file met without a key, which is kept.
TEST_F(LatencyTelemetryCollectorStoreTest, AnUnreadableFileLoadsEmptyAndIsReplaced) {
    Store kept;
    // A day other than today, so that anything wrongly loaded from the file would show up as a
    // second day after the save.
    kept.days["2025-01-05"];
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    // The forms fail at different steps. Another key, a cut file and plain text are stopped when
    // the bytes are opened; the two sealed under the right key open properly, so the parse has to
    // turn them away.
    const std::vector<Case> cases = {
        {"sealed under another key", [&] { writeSealed(kept.serialized(), kOtherKey); }},
        {"cut short",
         [&] {
             writeSealed(kept.serialized(), kKey);
             std::filesystem::resize_file(file, 20);
         }},
        {"not a store", [&] { writeSealed(R"({"days":{"x":{}}})", kKey); }},
        {"not JSON", [&] { writeSealed("{", kKey); }},
        {"plain text", [&] { std::ofstream(file) << kept.serialized(); }},
    };
    // Each round overwrites the file and makes a new collector. The previous one is released at
    // the end of its round, and its delayed work holds it weakly, so it cannot write into the next
    // case.
    for (const Case& c : cases) {
        c.write();
        const auto collector = make();
        EXPECT_TRUE(collector->storeSnapshot().days.empty()) << c.what;
        collector->updateEnvelope(envelope());
        recordOne(*collector);
        runtime.advance(60s);
        const std::optional<Store> written = fileStore();
        ASSERT_TRUE(written) << c.what;
        EXPECT_EQ(written->days.size(), 1u) << c.what;
        EXPECT_TRUE(written->days.contains("2025-01-06")) << c.what;
    }
    // A good file is read back.
    writeSealed(kept.serialized(), kKey);
    // The load happens inside make, so the snapshot is right without running the clock.
    EXPECT_EQ(make()->storeSnapshot(), kept);
}

// Opening authenticates the key: the wrong one gives no result at all, not garbled text that would
// fail only at the parse.
TEST_F(LatencyTelemetryCollectorStoreTest, TheFileOpensOnlyWithItsKey) {
    const auto collector = make();
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    runtime.advance(60s);
    EXPECT_TRUE(fileStore(kKey));
    EXPECT_FALSE(fileStore(kOtherKey));
}

// Caching trades a little accuracy at midnight for less formatting: a sample may be filed under
// the old day for up to a minute after it ends.
TEST_F(LatencyTelemetryCollectorStoreTest, TheDayKeyIsCachedForAMinute) {
    const auto collector = make();
    collector->updateEnvelope(envelope());
    // 2025-01-06 23:59:50 in Berlin.
    const double beforeMidnight = kStart + 14 * 3600 - 10;
    // The key is computed at 23:59:50. At 00:00:10 it is 20 s old and still used, so the second
    // sample counts for the 6th; at 00:01:00 it is 70 s old and formatted anew, which gives the
    // 7th. The executor runs after each record because the day is read when the sample is filed,
    // not when it is queued.
    runtime.setWallClock(beforeMidnight);
    recordOne(*collector);
    runtime.runUntilIdle();
    runtime.setWallClock(beforeMidnight + 20);
    recordOne(*collector);
    runtime.runUntilIdle();
    runtime.setWallClock(beforeMidnight + 70);
    recordOne(*collector);
    runtime.runUntilIdle();
    const Store store = collector->storeSnapshot();
    EXPECT_EQ(counter(store, "2025-01-06", "native|fresh"), 2) << "the cached key lasts 60 s";
    EXPECT_EQ(counter(store, "2025-01-07", "native|fresh"), 1);
}

// A model load is held back until the first generation supplies its figures, then sent once and
// forgotten. The calls are made directly on the base's operations, so no executor has to run
// before the checks.
TEST_F(LatencyTelemetryCollectorStoreTest, TheModelLoadEventWaitsForTheFirstGeneration) {
    const auto collector = make();
    collector->emitPendingModelLoad(10, 5.0);
    EXPECT_TRUE(sent.empty()) << "nothing pending";

    collector->recordModelLoad({"m", "fam", "load", 120.7, 100.2, false, 20.9, false});
    EXPECT_TRUE(sent.empty());
    collector->emitPendingModelLoad(300, 45.9);
    ASSERT_EQ(sent.size(), 1u);
    using A = LatencyTelemetry::ModelLoadAttributes;
    EXPECT_EQ(sent[0].name, LatencyTelemetry::kModelLoadEvent);
    EXPECT_EQ(sent[0].attributes.at(A::promptTokens), JSONValue(300));
    // Fractions are cut off, not rounded: 45.9 ms is sent as 45.
    EXPECT_EQ(sent[0].attributes.at(A::firstGenerationMs), JSONValue(45));
    EXPECT_EQ(sent[0].attributes.at(A::modelLoadMs), JSONValue(100));
    EXPECT_FALSE(collector->pendingModelLoad());
    // The first emit cleared the pending record, so a second one with the same figures has nothing
    // to send.
    collector->emitPendingModelLoad(300, 45.9);
    EXPECT_EQ(sent.size(), 1u) << "sent once";

    // A count-only first generation adds neither figure; the gate is not asked again.
    collector->recordModelLoad({"m", "fam", "reload", 10, 0, true, 10, true});
    gateOpen = false;
    // The same call that recordPromptLoad makes for a cancelled first generation. The event still
    // goes out, without the two figures.
    collector->emitPendingModelLoad(std::nullopt, std::nullopt);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].attributes.contains(A::promptTokens));
    EXPECT_FALSE(sent[1].attributes.contains(A::firstGenerationMs));
    EXPECT_FALSE(sent[1].attributes.contains(A::modelLoadMs));
}

// A day is reported by the first pass that runs after it has ended, and the same pass removes it
// from the store and saves, so that a later pass does not report it twice.
TEST_F(LatencyTelemetryCollectorStoreTest, PassesReportFinishedDaysAtFifteenSecondsAndEveryHalfHour) {
    // 23:59:00, so the first day ends between the first and the second pass.
    runtime.setWallClock(kStart + 14 * 3600 - 60);
    const auto collector = make(true);
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    runtime.advance(15s);  // first pass: nothing finished yet
    EXPECT_TRUE(sent.empty());
    ASSERT_TRUE(fileStore()) << "the pass saves";
    // Now 00:01:15. The pass at 23:59:15 cached the 6th as the day, and the two minutes let that
    // key expire, so the next sample is filed under the 7th.
    runtime.advance(2min);  // past midnight, and past the cached key's minute
    recordOne(*collector);
    // The second pass is due 1800 s after the first. Two minutes have gone, so this stops one
    // second short of it, at 00:29:14.
    runtime.advance(1800s - 2min - 1s);
    EXPECT_TRUE(sent.empty());
    runtime.advance(1s);  // second pass, on the second day
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, Keys::dailyEvent);
    EXPECT_EQ(sent[0].attributes.at(std::string(Keys::Report::day)), JSONValue("2025-01-06"));
    const std::optional<Store> written = fileStore();
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->days.contains("2025-01-06")) << "the finished day leaves the file";
    EXPECT_TRUE(written->days.contains("2025-01-07"));

    // Asleep for a day: the pass due meanwhile runs at the wake.
    runtime.simulateSleep(std::chrono::hours(24));
    runtime.runUntilIdle();
    // One pass runs at the wake, not the 48 that fit into a day, because the next is scheduled
    // only after the previous one has finished. By then it is the 8th, so the 7th is complete and
    // reported.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].attributes.at(std::string(Keys::Report::day)), JSONValue("2025-01-07"));
}

// The executor's tasks hold the collector weakly and the destructor removes the quit observer, so
// once the last owner lets go, neither the passes nor the quit notification can touch the file.
TEST_F(LatencyTelemetryCollectorStoreTest, AReleasedCollectorRunsNoFurtherPass) {
    // A finished day that any pass would report and remove.
    Store finished;
    finished.days["2025-01-05"].contexts["0"].updateFamily(Family::cycle, "x",
                                                           [](BucketAggregate& b) { b.addCounter(1, "n"); });
    writeSealed(finished.serialized(), kKey);
    std::shared_ptr<Collector> collector = make(true);
    // Released at 5 s, before the first pass at 15 s, so the finished day is still in the file.
    // The hour that follows covers the times of that pass and the next one.
    runtime.advance(5s);
    collector.reset();
    runtime.advance(1h);
    NSNotificationCenter::defaultCenter().post(NSApplicationWillTerminateNotification);
    runtime.runUntilIdle();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(fileStore(), finished);
}

// Needs maintenance on, since only then does the collector observe the quit notification. The
// runtime is deliberately not run between the records and the post: both samples are still queued,
// and the flush puts its save behind them and waits.
TEST_F(LatencyTelemetryCollectorStoreTest, TheFlushAtQuitWritesBeforeTheNotificationReturns) {
    const auto collector = make(true);
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    recordOne(*collector, "other");
    NSNotificationCenter::defaultCenter().post(NSApplicationWillTerminateNotification);
    const std::optional<Store> written = fileStore();
    ASSERT_TRUE(written);
    EXPECT_EQ(counter(*written, "2025-01-06", "native|other"), 1);
}

// The key source is left at its default, which prefers a key set for the build and otherwise takes
// the installation's own. The checks below therefore expect a build without
// QUILLET_TELEMETRY_STORE_KEY.
TEST_F(LatencyTelemetryCollectorStoreTest, TheFileOnDiskOpensWithThisInstallationsKeyAndNoOther) {
    const auto collector = Collector::make(
        file, false, [] { return true; }, [](const std::string&, const JSONValue::Object&) {});
    collector->updateEnvelope(envelope());
    recordOne(*collector);
    runtime.advance(60s);
    const std::optional<Bytes> installation = LatencyTelemetryStoreKey::installationKey();
    ASSERT_TRUE(installation);
    EXPECT_EQ(installation->size(), 32u);
    const std::optional<Store> written = fileStore(*installation);
    ASSERT_TRUE(written);
    EXPECT_EQ(counter(*written, "2025-01-06", "native|fresh"), 1);
    EXPECT_FALSE(fileStore(kOtherKey));
    EXPECT_FALSE(fileStore(kKey));
}

// The gate opens when collection is on and the person has not opted out. An unset collection
// setting counts as on and an unset opt-out as not opted out; an opt-out closes the gate whatever
// the collection setting says.
TEST_F(LatencyTelemetryCollectorStoreTest, TheDefaultGateFollowsTheCollectionSettingAndTheOptOut) {
    PreferencesHolder& store = MainAppPreferences::sharedInstance();
    struct Case {
        std::optional<bool> collection;
        std::optional<bool> optedOut;
        bool open;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt, true}, Case{false, std::nullopt, false},
                          Case{std::nullopt, true, false}, Case{true, false, true}, Case{false, true, false}}) {
        store.setBool(c.collection, Keys::collectionEnabled);
        store.setBool(c.optedOut, AnalyticsPreferenceKeys::analyticsDisabled);
        // The gate reads preference observers, not the preferences themselves, so pending work is
        // run before it is asked.
        runtime.runUntilIdle();
        EXPECT_EQ(Collector::defaultCollectionGate(), c.open)
            << c.collection.value_or(true) << " " << c.optedOut.value_or(false);
    }
    // The preferences are a shared instance, so both settings are put back to unset and do not
    // carry over.
    store.setBool(std::nullopt, Keys::collectionEnabled);
    store.setBool(std::nullopt, AnalyticsPreferenceKeys::analyticsDisabled);
    runtime.runUntilIdle();
}

// Two hex digits make a byte, so 32, 48 and 64 digits give the AES lengths of 16, 24 and 32 bytes.
// Thirty digits are valid hex but make 15 bytes, 31 leave half a byte, and the last text has the
// right length but ends in a letter that is not hex.
TEST(LatencyTelemetryStoreKeyTest, TheBuildKeyIsHexOfAnAESKeyLength) {
    struct Case {
        std::string text;
        std::optional<std::size_t> length;
    };
    for (const Case& c : {
             Case{"", std::nullopt},
             Case{std::string(32, 'a'), 16},
             Case{std::string(48, '0'), 24},
             Case{std::string(64, 'F'), 32},
             Case{std::string(30, 'a'), std::nullopt},
             Case{std::string(31, 'a'), std::nullopt},
             Case{std::string(31, 'a') + "g", std::nullopt},
         }) {
        const auto key = LatencyTelemetryStoreKey::fromBuildSetting(c.text);
        EXPECT_EQ(key ? std::optional<std::size_t>(key->size()) : std::nullopt, c.length) << c.text;
    }
}

}  // namespace
}  // namespace quillet
