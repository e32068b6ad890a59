/*
 * Runs intervals from begin to end against a recorded signpost stream, a recorded system log and a
 * clock that the tests advance by hand, so times and lines can be compared exactly. The fixture
 * resets the cycle bookkeeping; a test then sets the switches, begins and ends intervals and reads
 * back the records. Several cases change the switches between begin and end, because the signpost
 * and timeline parts look at them at different moments.
 */
#include "diagnostics/signposts/signpost_intervals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "diagnostics/signposts/signpost_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Type = OSSignpostType;

// Adds to the shared fixture a reset of the two process-wide atomics that timed begins write.
class SignpostIntervalTest : public testing::SignpostTest {
protected:
    // Without the reset, a test that left lastIntervalCycle at 0 would make the next test's first
    // begin in cycle 0 keep the old start time.
    void SetUp() override {
        SignpostTest::SetUp();
        // Launch state of the cycle bookkeeping.
        Signposts::lastIntervalCycle.store(std::numeric_limits<std::uint64_t>::max());
        Signposts::cycleStartTime.store(0.0);
    }

    // The timeline line an interval's end writes now.
    static std::string endLine(std::uint64_t cycle, std::string_view text) {
        // Takes the time at the call, so it matches a logged line only if the clock has not been
        // advanced since the end.
        return Log::timelineText(Clock::secondsSince1970(), cycle, text);
    }
};

TEST_F(SignpostIntervalTest, BothSwitchesOffGiveTheExclusiveIdAndAnUntimedInterval) {
    EXPECT_EQ(Signposts::makeID(), OSSignpostID::exclusive());
    // Neither 77 nor 3 is used: the gate returns a default Interval, and the end below stops at
    // its own gate because the start time is 0 and the signpost switch is off.
    const auto interval = Signposts::beginGenerationInterval(OSSignpostID{77}, 3);
    EXPECT_EQ(interval.state.signpostID(), OSSignpostID::exclusive());
    EXPECT_EQ(interval.startTime, 0.0);
    EXPECT_EQ(interval.message, "");
    EXPECT_EQ(interval.cycle, 0u);
    Signposts::endInterval(interval);
    EXPECT_TRUE(signposts_->records().empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SignpostIntervalTest, MadeIdsAreFreshWhileASwitchIsOn) {
    // Either switch is enough for makeID to ask the signposter, so the timeline alone already
    // gives new IDs.
    setSwitches(false, true);
    const auto a = Signposts::makeID();
    const auto b = Signposts::makeID();
    EXPECT_NE(a, OSSignpostID::exclusive());
    EXPECT_NE(a, b);
}

TEST_F(SignpostIntervalTest, TheFirstTimedBeginSetsTheCycleStartEvenAtCycleZero) {
    setSwitches(false, true);
    // The clock stands still between this reading and the begin, which is why the start times can
    // be compared for equality.
    const double start = CACurrentMediaTime();
    const auto first = Signposts::beginInterval(OSSignpostID::exclusive());
    EXPECT_EQ(Signposts::lastIntervalCycle.load(), 0u);
    EXPECT_EQ(Signposts::cycleStartTime.load(), start);
    EXPECT_EQ(first.startTime, start);
    EXPECT_EQ(first.cycle, 0u);

    // A second begin in the same cycle keeps the start...
    runtime_.advance(100ms);
    const auto second = Signposts::beginInterval(OSSignpostID::exclusive());
    EXPECT_EQ(Signposts::cycleStartTime.load(), start);

    // ...and the end line measures both spans: its own and since the cycle's first begin.
    runtime_.advance(150ms);
    // The second interval began at 100 ms and ends at 250 ms, so its own span is 150 and the span
    // since the first begin is 250.
    Signposts::endInterval(second);
    EXPECT_EQ(logLines(), std::vector<std::string>{endLine(0, "interval 150 250")});

    // The next cycle's first begin moves the start.
    ++Signposts::cycleCounter;
    const auto third = Signposts::beginGenerationInterval(Signposts::makeID(), 1);
    // The 0.25 seconds are the 100 ms and 150 ms advanced above.
    EXPECT_EQ(Signposts::cycleStartTime.load(), start + 0.25);
    EXPECT_EQ(Signposts::lastIntervalCycle.load(), 1u);
    EXPECT_EQ(third.message, " gen:1");
    EXPECT_EQ(third.cycle, 1u);
}

TEST_F(SignpostIntervalTest, TheTimelineSwitchCountsAtTheBeginOnly) {
    // Begun with the switches off, this interval keeps a start time of 0, and that alone makes its
    // end skip the line although the timeline is on by then.
    const auto untimed = Signposts::beginInterval(OSSignpostID::exclusive());
    setSwitches(false, true);
    Signposts::endInterval(untimed);
    EXPECT_TRUE(logLines().empty());

    ++Signposts::cycleCounter;
    const auto timed = Signposts::beginGenerationInterval(OSSignpostID::exclusive(), 9);
    // With both switches off, the nonzero start time is what still carries the end past its gate.
    setSwitches(false, false);
    ++Signposts::cycleCounter;  // the line keeps the begin's cycle
    runtime_.advance(20ms);
    Signposts::endInterval(timed);
    // Both figures are 20 because this begin was the first timed one in cycle 1 and set the cycle
    // start itself; the counter already stands at 2 when the line is written.
    EXPECT_EQ(logLines(), std::vector<std::string>{endLine(1, "interval gen:9 20 20")});
}

TEST_F(SignpostIntervalTest, BeginMessagesGoToTheSignpostStream) {
    setSwitches(true, false);
    Signposts::cycleCounter.store(42);
    const auto id = Signposts::makeID();
    // An accept interval takes no generation from the caller: it reads the cycle counter, hence "
    // gen:42" below.
    const auto accept = Signposts::beginAcceptInterval(id);
    const auto plain = Signposts::beginInterval(OSSignpostID::exclusive());
    const auto records = signposts_->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, Type::intervalBegin);
    EXPECT_EQ(records[0].id, id);
    EXPECT_EQ(records[0].format, "%s");
    EXPECT_EQ(records[0].argument, " gen:42");
    // A begin passes its message even when there is nothing to say, so the argument is an empty
    // string and not absent.
    EXPECT_EQ(records[1].argument, "");
    // The message is kept for the timeline only.
    EXPECT_EQ(accept.message, "");
    EXPECT_EQ(accept.state.signpostID(), id);
    EXPECT_EQ(plain.startTime, 0.0);
}

TEST_F(SignpostIntervalTest, EndMessagesAreTheNoteOrValue) {
    setSwitches(true, false);
    const auto a = Signposts::beginInterval(OSSignpostID::exclusive());
    const auto b = Signposts::beginInterval(OSSignpostID::exclusive());
    const auto c = Signposts::beginInterval(OSSignpostID::exclusive());
    Signposts::endIntervalWithNote(a, 12, -3);
    Signposts::endIntervalWithValue(b, 7);
    Signposts::endIntervalSimple(c);

    const auto records = signposts_->records();
    // Records 0 to 2 are the begins, so the ends follow at 3 to 5 in the order of the calls.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[3].format, "%s");
    EXPECT_EQ(records[3].argument, "12 -3");
    EXPECT_EQ(records[4].argument, "7");
    // An empty note takes the endInterval call without a message, which leaves the format empty
    // and the argument absent.
    EXPECT_EQ(records[5].format, "");
    EXPECT_EQ(records[5].argument, std::nullopt);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SignpostIntervalTest, AnIntervalBegunWithTheSignpostSwitchOffEndsWithTheExclusiveId) {
    const auto interval = Signposts::beginGenerationInterval(OSSignpostID{1234}, 5);
    setSwitches(true, false);
    Signposts::endInterval(interval);
    const auto records = signposts_->records();
    // The begin left no record, and its ID 1234 was never stored; the end is recorded because only
    // the present switch decides that.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, Type::intervalEnd);
    EXPECT_EQ(records[0].id, OSSignpostID::exclusive());
    EXPECT_EQ(records[0].format, "");
}

TEST_F(SignpostIntervalTest, ADoubleEndIsReportedOnlyWhileAToolRecords) {
    setSwitches(true, true);
    const auto interval = Signposts::beginInterval(OSSignpostID::exclusive());

    signposts_->setRecording(false);
    // Ends made while no tool records leave the state open, so the first end after recording
    // resumes still counts as the first.
    Signposts::endInterval(interval);
    Signposts::endInterval(interval);
    EXPECT_TRUE(interval.state.isOpen());
    EXPECT_EQ(signpostArguments(Type::intervalEnd).size(), 0u);

    signposts_->setRecording(true);
    Signposts::endInterval(interval);
    // The copy shares the open flag of this tracked state, so ending it after the original is a
    // second end.
    const auto copy = interval;
    Signposts::endInterval(copy);
    const auto ends = signposts_->records();
    ASSERT_EQ(ends.size(), 3u);  // the begin, then the two ends
    EXPECT_EQ(ends[1].format, "");
    EXPECT_EQ(ends[2].format, "[Error] Interval already ended");
    // Every end of a timed interval writes its line, the double ones too.
    EXPECT_EQ(logLines().size(), 4u);
}

// Begun with both switches off (no state is made then), ended twice once a tool records.
TEST_F(SignpostIntervalTest, AnIntervalBegunWithTheSwitchesOffStillReportsASecondEnd) {
    const auto interval = Signposts::beginInterval(OSSignpostID::exclusive());
    setSwitches(true, false);
    Signposts::endInterval(interval);
    Signposts::endIntervalWithValue(interval, 3);
    const auto ends = signposts_->records();
    // Only the ends are here, since the begin came before the switch was turned on.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].format, "");
    EXPECT_EQ(ends[1].format, "[Error] Interval already ended");
    // The error takes the place of the end message, so the value 3 does not appear.
    EXPECT_EQ(ends[1].argument, std::nullopt);
    EXPECT_FALSE(interval.state.isOpen());
}

}  // namespace
}  // namespace quillet
