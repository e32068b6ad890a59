/*
 * Drives OSSignposter against a RecordingSignpostSink and compares the records it leaves. The
 * fixture installs a fresh sink with recording off, so a test that expects records must turn it on
 * first. Much of the attention goes to the open flag of an interval: when an end consumes it,
 * which copies share it, and what a second end emits.
 */
#include "platform/system/os_signposter.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "foundation/installed.h"

namespace quillet {
namespace {

using Type = OSSignpostType;

class OSSignposterTest : public ::testing::Test {
protected:
    // Declared before scope_, which is initialised from it. Members are destroyed in reverse
    // order, so the scope ends while this reference still holds the sink.
    std::shared_ptr<RecordingSignpostSink> sink_ = std::make_shared<RecordingSignpostSink>();
    ScopedInstall<std::shared_ptr<SignpostSink>> scope_{&OSSignposter::install, sink_};
    OSSignposter signposter_{"app.quillet.Quillet", "pipeline"};
};

TEST_F(OSSignposterTest, NothingIsEmittedUntilATestTurnsRecordingOn) {
    EXPECT_FALSE(signposter_.isEnabled());
    signposter_.emitEvent("s", OSSignpostID::exclusive(), "m");
    // Begun while recording is off, yet the state is a tracked, open one, because this signposter
    // is not the disabled one.
    auto state = signposter_.beginInterval("s", OSSignpostID::exclusive(), "m");
    signposter_.endInterval("s", state);
    EXPECT_TRUE(sink_->records().empty());
    // The unrecorded end left the interval open.
    EXPECT_TRUE(state.isOpen());

    sink_->setRecording(true);
    EXPECT_TRUE(signposter_.isEnabled());
}

TEST_F(OSSignposterTest, WithoutASinkNothingRecords) {
    // Nested inside the fixture's own scope: as a local it ends before scope_ does, so the two
    // installs unwind in order.
    const ScopedInstall none(&OSSignposter::install, nullptr);
    EXPECT_FALSE(signposter_.isEnabled());
    signposter_.emitEvent("s", OSSignpostID::exclusive(), "m");
}

TEST_F(OSSignposterTest, RecordsEventsAndIntervalsWithTheirFormats) {
    sink_->setRecording(true);
    const OSSignpostID id = signposter_.makeSignpostID();

    // An empty message is still an argument: the expected record has "%s" and "", unlike the plain
    // begin below, which has an empty format and no argument.
    signposter_.emitEvent("s", OSSignpostID::exclusive(), "");
    auto plain = signposter_.beginInterval("s", id);
    signposter_.endInterval("s", plain);
    auto withMessage = signposter_.beginInterval("s", id, " gen:3");
    signposter_.endInterval("s", withMessage, "4 5");

    const std::string sub = "app.quillet.Quillet", cat = "pipeline";
    const std::vector<SignpostRecord> expected{
        {sub, cat, Type::event, "s", OSSignpostID::exclusive(), "%s", ""},
        {sub, cat, Type::intervalBegin, "s", id, "", std::nullopt},
        {sub, cat, Type::intervalEnd, "s", id, "", std::nullopt},
        {sub, cat, Type::intervalBegin, "s", id, "%s", " gen:3"},
        {sub, cat, Type::intervalEnd, "s", id, "%s", "4 5"},
    };
    // Compares whole records in order of emission, so an extra, missing or reordered signpost
    // fails too.
    EXPECT_EQ(sink_->records(), expected);
}

TEST_F(OSSignposterTest, ASecondRecordedEndReportsTheDoubleEnd) {
    sink_->setRecording(true);
    auto state = signposter_.beginInterval("s", OSSignpostID::exclusive());
    const auto copy = state;  // copies share the open flag
    signposter_.endInterval("s", state);
    EXPECT_FALSE(copy.isOpen());
    // The flag was already consumed through the original, so this end emits the error format and
    // loses its message.
    signposter_.endInterval("s", copy, "ignored");

    const auto records = sink_->records();
    // Begin, clean end and reported double end. Fatal on failure, since records[2] is read below.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].type, Type::intervalEnd);
    EXPECT_EQ(records[2].format, "[Error] Interval already ended");
    EXPECT_EQ(records[2].argument, std::nullopt);
}

TEST_F(OSSignposterTest, AnEndThatIsNotRecordedLeavesTheStateOpenForALaterOne) {
    auto state = signposter_.beginInterval("s", OSSignpostID::exclusive());
    signposter_.endInterval("s", state);
    // Repeating the end while nothing records is no double end, because end returns before it
    // touches the flag.
    signposter_.endInterval("s", state);
    EXPECT_TRUE(state.isOpen());

    sink_->setRecording(true);
    signposter_.endInterval("s", state);
    // The begin was made with recording off and is not made up for later, so the single record is
    // the end. Its empty format shows that this end was the first to consume the state.
    ASSERT_EQ(sink_->records().size(), 1u);
    EXPECT_EQ(sink_->records()[0].format, "");
}

TEST_F(OSSignposterTest, TheDisabledSignposterNeverEmitsAndItsStatesAreUntracked) {
    sink_->setRecording(true);
    const OSSignposter disabled = OSSignposter::disabled();
    EXPECT_FALSE(disabled.isEnabled());
    disabled.emitEvent("s", OSSignpostID::exclusive(), "m");
    // The sink is recording here, so the silence comes from the signposter's own disabled flag.
    auto state = disabled.beginInterval("s", OSSignpostID::exclusive(), "m");
    disabled.endInterval("s", state);
    EXPECT_TRUE(sink_->records().empty());

    // Ended on the real signposter, an untracked state ends once; the second end is reported.
    const auto copy = state;
    // The first end flips the state's in-place flag and is clean, the second finds it false and
    // reports the error, and the copy still has its own true flag, so its end is clean again.
    signposter_.endInterval("s", state);
    signposter_.endInterval("s", state);
    signposter_.endInterval("s", copy);  // taken before the first end: a flag of its own
    const auto records = sink_->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].format, "");
    EXPECT_EQ(records[1].format, OSSignposter::kAlreadyEndedFormat);
    EXPECT_EQ(records[2].format, "");
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(state.signpostID(), OSSignpostID::exclusive());
}

TEST_F(OSSignposterTest, ConcurrentEndsConsumeTheStateExactlyOnce) {
    sink_->setRecording(true);
    auto state = signposter_.beginInterval("s", OSSignpostID::exclusive());
    std::vector<std::thread> threads;
    // The lambda captures by reference, so all eight threads end the same state object and compete
    // for one flag.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { signposter_.endInterval("s", state); });
    for (auto& t : threads) t.join();

    int clean = 0, doubled = 0;
    for (const auto& record : sink_->records()) {
        // Skips the begin, which also has an empty format and would be counted as a clean end.
        if (record.type != Type::intervalEnd) continue;
        (record.format.empty() ? clean : doubled) += 1;
    }
    EXPECT_EQ(clean, 1);
    // Eight ends less the one that consumed the flag leaves seven reports.
    EXPECT_EQ(doubled, 7);
}

TEST_F(OSSignposterTest, IdsAreUniqueAndAvoidTheReservedValues) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto id = signposter_.makeSignpostID().rawValue;
        EXPECT_NE(id, OSSignpostID::kNull);
        EXPECT_NE(id, OSSignpostID::kInvalid);
        EXPECT_NE(id, OSSignpostID::kExclusive);
        seen.insert(id);
    }
    // The set merges duplicates, so a full 1000 means that no ID came twice.
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace quillet
