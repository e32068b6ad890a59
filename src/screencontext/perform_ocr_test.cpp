/*
 * Drives performOCR against a simulated clock and a scripted text recogniser, so time-outs of
 * seconds pass without real waiting. A test scripts the recogniser's results, delay or error,
 * starts a recognition on the main queue and runs the simulation until nothing is left to do. The
 * slot count, the skip flag, the stored settings and the diagnostic capture outlive a single test,
 * so the fixture resets the flag before each test, and afterwards restores the settings, stops the
 * capture and checks that no slot is still held.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "platform/concurrency/continuation.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "screencontext/screen_context_preference_keys.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Capture = TextFieldContextCapture;
using Keys = ScreenContextPreferenceKeys;
using Result = std::optional<std::string>;

// One line of text with confidence 1, well above the minimum of 0.1. Coordinates are fractions of
// the image with y growing upwards, so the lower corners lie at top - 0.05.
VNRecognizedTextObservation observed(std::string text, double left = 0.1, double right = 0.9, double top = 0.9) {
    return VNRecognizedTextObservation({{std::move(text), 1.0f}}, {left, top}, {right, top}, {left, top - 0.05},
                                       {right, top - 0.05});
}

class PerformOCRTest : public sim::SimTest {
protected:
    void SetUp() override {
        // The flag stays set for the life of the process; without this reset only the first test
        // with a refusal would see the analytics event.
        Capture::ocrSkipReported().withLock([](bool& reported) { reported = false; });
    }
    void TearDown() override {
        for (std::string_view key : {Keys::ocrTimeout, Keys::maxConcurrentOCRRequests}) {
            MainAppPreferences::sharedInstance().removeValue(key);
        }
        // The observers are reloaded after the stored values are gone, so that the next test
        // starts from the defaults.
        Capture::ocrTimeout().reload();
        Capture::maxConcurrentOCRRequests().reload();
        DLS::shared().stopAfterSupportRequest();
        // Work still queued must finish before the count is read, or a recognition under way would
        // look like a slot that was lost.
        runtime.runUntilIdle();
        EXPECT_EQ(Capture::ocrInFlightCount().withLock([](auto n) { return n; }), 0) << "every slot given back";
    }

    // Starts a recognition from the main queue; the handle says when the caller was resumed.
    struct Started {
        TaskHandle<Result> task;
        // Shared because the coroutine writes it after start has returned. It stays empty until
        // the caller is resumed, and then holds the simulated time in seconds.
        std::shared_ptr<std::optional<double>> resumedAt;
    };
    Started start(std::optional<TextFieldXRange> range = std::nullopt) {
        auto resumedAt = std::make_shared<std::optional<double>>();
        auto task = Task<Result>::spawn(mainQueue(), [this, range, resumedAt]() -> Task<Result> {
            // Arguments that sit in a co_await operand are destroyed twice by GCC 12.
            auto recognition = Capture::performOCR(image, range);
            Result text = co_await std::move(recognition);
            *resumedAt = toSeconds(Clock::now().time_since_epoch());
            co_return text;
        });
        return {task, resumedAt};
    }
    // Runs to the end and returns the text. A caller that was never resumed shows up as a failed
    // expectation and none, not as a hanging test.
    Result recognise(std::optional<TextFieldXRange> range = std::nullopt) {
        auto started = start(range);
        runtime.runUntilIdle();
        EXPECT_TRUE(started.task.isFinished());
        return started.task.isFinished() ? started.task.get() : std::nullopt;
    }
    static double now() { return toSeconds(Clock::now().time_since_epoch()); }
    static std::int64_t inFlight() {
        return Capture::ocrInFlightCount().withLock([](auto n) { return n; });
    }

    testing::RecordedAnalytics analytics;
    // 40 by 20 pixels at 4 bytes each, so 160 bytes a row. The recogniser's answers are scripted,
    // so the pixel values play no part.
    CGImage image = *CGImage::make(40, 20, 160, Bytes(40 * 20 * 4, 255));
};

TEST_F(PerformOCRTest, TheTranscriptOfTheRecognisedLines) {
    sim.textRecognizer().scriptResults({observed("Meeting moved to room 12 10:42 AM")});
    // The time of day at the end of the line is expected to go, while the 12 that belongs to the
    // sentence stays.
    EXPECT_EQ(recognise(), "Meeting moved to room 12");

    // Asked as the capture asks: accurate, lines from 0.4 % of the height, languages detected,
    // corrected by the read-once setting.
    const auto requests = sim.textRecognizer().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].width, 40u);
    EXPECT_EQ(requests[0].recognitionLevel, VNRequestTextRecognitionLevel::accurate);
    EXPECT_FLOAT_EQ(requests[0].minimumTextHeight, 0.004f);
    EXPECT_TRUE(requests[0].automaticallyDetectsLanguage);
    EXPECT_EQ(requests[0].usesLanguageCorrection, Capture::ocrUsesLanguageCorrection());
}

// Both no lines at all and lines that are all filtered out must give none, not an empty string.
// "OK" has two letters, under the minimum word length of 3.
TEST_F(PerformOCRTest, NoTextAndFilteredTextGiveNone) {
    sim.textRecognizer().scriptResults({});
    EXPECT_EQ(recognise(), std::nullopt);
    sim.textRecognizer().scriptResults({observed("12:30"), observed("OK")});
    EXPECT_EQ(recognise(), std::nullopt);
}

// The field spans 0.3 to 0.7. The first line starts at 0.72, wholly to its right, and is dropped;
// the second runs from 0.2 to 0.69, overlaps the field and is kept.
TEST_F(PerformOCRTest, TheFieldRangeFiltersBesideTheField) {
    sim.textRecognizer().scriptResults(
        {observed("Beside the field", 0.72, 0.9, 0.9), observed("Over the field", 0.2, 0.69, 0.7)});
    EXPECT_EQ(recognise(TextFieldXRange{0.3, 0.7}), "Over the field");
}

TEST_F(PerformOCRTest, TheFifthRecognitionIsRefusedAndOnlyTheFirstRefusalIsReported) {
    // Takes the four default slots directly, so the limit is reached without any recognition
    // running.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Capture::tryAcquireOCRSlot()) << i;
    const double before = now();
    EXPECT_EQ(recognise(), std::nullopt);
    // The simulated clock has not moved, so a refused caller waits neither for a free slot nor for
    // the time-out.
    EXPECT_EQ(now(), before) << "at once";
    EXPECT_EQ(recognise(), std::nullopt);
    EXPECT_TRUE(sim.textRecognizer().requests().empty()) << "nothing recognised";
    EXPECT_EQ(analytics.recorder().eventNames(), std::vector<std::string>{std::string(Capture::kOCRSkippedEvent)});
    // The slots taken by hand must be given back here, both for the recognition below and for the
    // check in TearDown.
    for (int i = 0; i < 4; ++i) Capture::releaseOCRSlot();

    sim.textRecognizer().scriptResults({observed("Room for one more now")});
    EXPECT_EQ(recognise(), "Room for one more now");
}

// Both 0 and -3 are raised to 1, so the first slot is granted and the second refused.
TEST_F(PerformOCRTest, ALimitOfZeroOrBelowAdmitsOne) {
    for (std::int64_t limit : {0, -3}) {
        Capture::maxConcurrentOCRRequests().setValue(limit);
        ASSERT_TRUE(Capture::tryAcquireOCRSlot()) << limit;
        EXPECT_FALSE(Capture::tryAcquireOCRSlot()) << limit;
        EXPECT_EQ(recognise(), std::nullopt) << limit;
        Capture::releaseOCRSlot();
    }
    // There were two refused recognitions, one per limit, but the skip flag is not reset between
    // them. The direct tryAcquireOCRSlot calls report nothing.
    EXPECT_EQ(analytics.recorder().eventNames().size(), 1u);
}

TEST_F(PerformOCRTest, ALateResultIsDroppedAndTheSlotHeldUntilTheRecogniserReturns) {
    sim.textRecognizer().setLatency(5s);
    sim.textRecognizer().scriptResults({observed("Too late to be read")});
    // The counter is process-wide, so the test compares it with its earlier value and does not
    // expect 0.
    const auto ignoredBefore = continuationIgnoredResumeCount();
    auto started = start();
    runtime.runUntilIdle();
    // The recogniser blocked its thread for 5 s; its answer came after the 3 s limit.
    ASSERT_TRUE(started.task.isFinished());
    EXPECT_EQ(started.task.get(), std::nullopt);
    EXPECT_EQ(inFlight(), 0);
    // Goes well past the deadline, so that a time-out task left over would have had its chance to
    // resume the caller again.
    runtime.advance(10s);
    EXPECT_EQ(continuationIgnoredResumeCount(), ignoredBefore) << "the caller was resumed once";

    // 2.9 s is just inside the 3 s limit, so this answer is delivered.
    sim.textRecognizer().setLatency(2900ms);
    sim.textRecognizer().scriptResults({observed("Just in time to be read")});
    EXPECT_EQ(recognise(), "Just in time to be read");
}

TEST_F(PerformOCRTest, ARecognitionThatStartsAfterTheDeadlineGivesNone) {
    // The global executor is busy for longer than the time-out.
    sim.textRecognizer().scriptResults({observed("Never seen")});
    // Queued ahead of the recognition, which therefore starts after about 4 s, when its deadline
    // of 3 s has passed. Even an immediate answer is then dropped in deliver.
    globalExecutor().enqueue([] { blockFor(4s); });
    const double before = now();
    auto started = start();
    runtime.runUntilIdle();
    ASSERT_TRUE(started.task.isFinished());
    EXPECT_EQ(started.task.get(), std::nullopt);
    ASSERT_TRUE(*started.resumedAt);
    // Not earlier than the 3 s limit; how much later depends on when the busy executor gets round
    // to answering.
    EXPECT_GE(**started.resumedAt - before, 3.0);
}

TEST_F(PerformOCRTest, ANegativeOrNonFiniteTimeOutCountsAsZero) {
    // Even a recogniser that answers at once is too late for a limit of 0.
    for (double timeout :
         {-1.0, 0.0, std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // Each of these five values becomes a limit of 0, which puts the deadline at the moment of
        // the call.
        Capture::ocrTimeout().setValue(timeout);
        sim.textRecognizer().scriptResults({observed("Never waited for")});
        EXPECT_EQ(recognise(), std::nullopt) << timeout;
    }
    // 1e300 is cut to 86400 s, so an answer after 100 s is still in time and the deadline
    // arithmetic does not overflow.
    Capture::ocrTimeout().setValue(1e300);
    sim.textRecognizer().setLatency(100s);
    sim.textRecognizer().scriptResults({observed("Waited for as long as it took")});
    EXPECT_EQ(recognise(), "Waited for as long as it took") << "a huge limit is kept to a day";
}

TEST_F(PerformOCRTest, AFailureGivesNoneAndADiagnosticLine) {
    // The capture has to be running, as a failure is written to it only then. TearDown stops it
    // again.
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    sim.textRecognizer().scriptError(NSError(VNErrorDomain, 9, "engine stopped"));
    EXPECT_EQ(recognise(), std::nullopt);
    const auto lines = DLS::shared().state().entries;
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Text recognition failed: engine stopped"), std::string::npos) << lines.back();
}

// The null backend is installed for this scope only. The caller must still get an answer, and the
// slot check in TearDown covers this failure path as well.
TEST_F(PerformOCRTest, WithoutARecogniserEveryRecognitionFails) {
    const ScopedInstall<std::shared_ptr<TextRecognitionBackend>> none(&TextRecognitionBackend::install, nullptr);
    EXPECT_EQ(recognise(), std::nullopt);
}

}  // namespace
}  // namespace quillet
